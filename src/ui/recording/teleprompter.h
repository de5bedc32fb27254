#pragma once

// The teleprompter: a floating panel in which a script is typed, then scrolled upwards at a
// steady speed past a reading line, optionally mirrored for a mirror rig. It is kept out of
// recordings through the window registry where the desktop lets a program do so (X11).

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace korvane {
class WindowManager;
}

namespace korvane::ui::recording {

// The scroll position: while playing, each tick adds the time since the previous tick ×
// `speed` to `offset`. Time comes from a monotonic clock (nanoseconds), so changing the
// wall clock never makes the text jump, and a late tick is made up by a larger step.
class TeleprompterScrollModel : public QObject {
  Q_OBJECT

 public:
  using Clock = std::function<std::int64_t()>;   // nanoseconds, monotonic
  static constexpr int kTickMs = 33;             // about 30 ticks a second
  static constexpr double kDefaultSpeed = 30.0;  // points per second

  // `clock` none: the system's monotonic clock.
  explicit TeleprompterScrollModel(Clock clock = {}, QObject* parent = nullptr);

  double offset() const { return offset_; }
  void setOffset(double offset);
  double speed() const { return speed_; }
  void setSpeed(double speed);
  bool isPlaying() const { return isPlaying_; }

  // Both do nothing when already in that state; no second timer is ever made.
  void play();
  void pause();
  // One step of the running timer; nothing while paused.
  void tick();

  bool timerActive() const { return timer_.isActive(); }

 signals:
  void offsetChanged(double offset);
  void speedChanged(double speed);
  void isPlayingChanged(bool playing);

 private:
  Clock clock_;
  double offset_ = 0.0;
  double speed_ = kDefaultSpeed;
  bool isPlaying_ = false;
  std::optional<std::int64_t> lastTick_;
  QTimer timer_;
};

// The editor's font size for a chosen size: 0.6 of it, at least 14 points.
double teleprompterEditorFontSize(double fontSize);

// The scrolling display: the script centred, white, its top at half the height minus the
// offset, under a red reading line; mirrored left to right when asked.
class TeleprompterScrollingView : public QWidget {
  Q_OBJECT

 public:
  explicit TeleprompterScrollingView(QWidget* parent = nullptr);
  void setState(const QString& text, double offset, double fontSize, bool mirrored);
  bool isMirrored() const { return mirrored_; }
  double offset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  double offset_ = 0.0;
  double fontSize_ = 28.0;
  bool mirrored_ = false;
};

class TeleprompterView : public QWidget {
  Q_OBJECT

 public:
  // The script shown first. `recorded`: the desktop records Korvane's own windows (Wayland),
  // and the text says so instead of promising that the window stays out of recordings.
  static const QString& welcomeText(bool recorded = false);

  explicit TeleprompterView(const QString& initialText = {}, TeleprompterScrollModel::Clock clock = {},
                            QWidget* parent = nullptr);

  TeleprompterScrollModel& scroll() { return *scroll_; }
  QString text() const;
  void setText(const QString& text);
  double fontSize() const { return fontSize_; }
  void setFontSize(double size);
  bool mirrorHorizontal() const { return mirror_; }
  void setMirrorHorizontal(bool on);

  QPlainTextEdit* editor() const { return editor_; }
  TeleprompterScrollingView* scrollingView() const { return scrolling_; }
  QToolButton* playButton() const { return playButton_; }
  QToolButton* resetButton() const { return resetButton_; }
  QSlider* speedSlider() const { return speedSlider_; }
  QSlider* sizeSlider() const { return sizeSlider_; }
  QCheckBox* mirrorBox() const { return mirrorBox_; }

 private:
  void refresh();

  TeleprompterScrollModel* scroll_;
  double fontSize_ = 28.0;
  bool mirror_ = false;
  QPlainTextEdit* editor_ = nullptr;
  TeleprompterScrollingView* scrolling_ = nullptr;
  QStackedLayout* content_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QToolButton* resetButton_ = nullptr;
  QSlider* speedSlider_ = nullptr;
  QSlider* sizeSlider_ = nullptr;
  QCheckBox* mirrorBox_ = nullptr;
};

// The application's one teleprompter panel, built on first use and kept: later uses show
// the same panel in the state the user left it (closing only hides it).
class TeleprompterWindowController {
 public:
  // `recorded`: see TeleprompterView::welcomeText.
  explicit TeleprompterWindowController(WindowManager& registry, bool recorded = false);
  ~TeleprompterWindowController();
  void showTeleprompter();
  QWidget* panel() const { return panel_.get(); }
  TeleprompterView* view() const { return view_; }

 private:
  WindowManager& registry_;
  bool recorded_ = false;
  std::unique_ptr<QWidget> panel_;
  TeleprompterView* view_ = nullptr;
};

}  // namespace korvane::ui::recording
