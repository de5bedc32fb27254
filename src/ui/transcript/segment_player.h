#pragma once

// What the transcript sheet plays segments with: the editor's playhead and transport.

#include <QObject>

namespace korvane {
class EditorState;
}

namespace korvane::ui {

class SegmentPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The playhead, in seconds.
  virtual double currentTime() const = 0;
  virtual bool isPlaying() const = 0;
  virtual void seek(double seconds) = 0;
  virtual void togglePlayPause() = 0;

 signals:
  // After the playhead moved (by playback or a seek).
  void timeChanged(double seconds);
  // After playback started or stopped, for any reason.
  void playingChanged(bool playing);
};

// The editor state's playhead and transport.
class EditorSegmentPlayer final : public SegmentPlayer {
  Q_OBJECT

 public:
  explicit EditorSegmentPlayer(EditorState& state, QObject* parent = nullptr);

  double currentTime() const override;
  bool isPlaying() const override;
  void seek(double seconds) override;
  void togglePlayPause() override;

 private:
  EditorState& state_;
};

}  // namespace korvane::ui
