#pragma once

#include "capture/capture_backend.h"

// The welcome window of the first run: the five capabilities the application uses, whether
// each is there, and for each missing one what to install or enable and a "Check Again"
// button (nothing can be granted from here on Linux: the button looks again); "Skip for Now"
// and "Continue" finish the onboarding for good. Closing the window counts as "Skip for Now".
// Projects opened before (a fresh settings store on a machine that has them) are listed, to
// be opened from here.

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace korvane {
class PermissionManager;
}

namespace korvane::app {

// One capability: its mark, name, "Optional" badge, line, and while it is missing the hint
// of what to install or enable and the button that checks again.
class PermissionRow : public QWidget {
  Q_OBJECT

 public:
  PermissionRow(const QString& title, const QString& description, const QString& hint, bool required,
                std::function<void()> onRequest, QWidget* parent = nullptr);
  void setGranted(bool granted);
  bool granted() const { return granted_; }

 private:
  QLabel* mark_ = nullptr;
  QLabel* hint_ = nullptr;
  QPushButton* grant_ = nullptr;
  bool granted_ = false;
};

class OnboardingWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 560;
  // The height when the rows with their hints fit in it, else the height they need.
  static constexpr int kHeight = 480;

  static constexpr int kMaxRecentProjects = 5;

  // `onComplete` runs once: on "Continue", on "Skip for Now" or when the window is closed.
  // When there are `recentProjects` (paths, newest first), the first few are listed; a click
  // on one completes the welcome and hands its path to `openRecent`.
  // On Wayland (`backend`), the rows say what the desktop's portal does and that clicks and
  // keystrokes cannot be recorded there, and a line explains the portal's question.
  OnboardingWindow(PermissionManager& permissions, std::function<void()> onComplete,
                   QStringList recentProjects = {}, std::function<void(const QString&)> openRecent = {},
                   QWidget* parent = nullptr, CaptureBackend backend = CaptureBackend::x11);

  PermissionRow* row(int index) const;  // 0 to 4, in the order shown

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void complete();
  void refreshRows();

  PermissionManager& permissions_;
  std::function<void()> onComplete_;
  std::vector<PermissionRow*> rows_;
  bool completed_ = false;
};

}  // namespace korvane::app
