#include "ui/transcript/segment_player.h"

#include "editor/editor_state.h"

namespace korvane::ui {

EditorSegmentPlayer::EditorSegmentPlayer(EditorState& state, QObject* parent)
    : SegmentPlayer(parent), state_(state), time_(state.currentTime()), playing_(state.isPlaying()) {
  connect(&state_, &EditorState::playbackChanged, this, &EditorSegmentPlayer::playbackChanged);
}

double EditorSegmentPlayer::currentTime() const {
  return state_.currentTime();
}

bool EditorSegmentPlayer::isPlaying() const {
  return state_.isPlaying();
}

void EditorSegmentPlayer::seek(double seconds) {
  state_.seek(seconds);
}

void EditorSegmentPlayer::togglePlayPause() {
  state_.togglePlayPause();
}

void EditorSegmentPlayer::playbackChanged() {
  // One notice for the playhead and the transport: tell what changed.
  const double time = state_.currentTime();
  const bool playing = state_.isPlaying();
  const bool moved = time != time_;
  const bool toggled = playing != playing_;
  time_ = time;
  playing_ = playing;
  if (moved) emit timeChanged(time);
  if (toggled) emit playingChanged(playing);
}

}  // namespace korvane::ui
