#include "ui/transcript/segment_player.h"

#include "editor/editor_state.h"

namespace korvane::ui {

EditorSegmentPlayer::EditorSegmentPlayer(EditorState& state, QObject* parent)
    : SegmentPlayer(parent), state_(state) {
  connect(&state_.clock(), &PlaybackClock::timeChanged, this, &SegmentPlayer::timeChanged);
  connect(&state_.clock(), &PlaybackClock::playingChanged, this, &SegmentPlayer::playingChanged);
}

double EditorSegmentPlayer::currentTime() const {
  return state_.clock().currentTime();
}

bool EditorSegmentPlayer::isPlaying() const {
  return state_.clock().isPlaying();
}

void EditorSegmentPlayer::seek(double seconds) {
  state_.seek(seconds);
}

void EditorSegmentPlayer::togglePlayPause() {
  state_.togglePlayPause();
}

}  // namespace korvane::ui
