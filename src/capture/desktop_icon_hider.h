#pragma once

#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace korvane {

// A desktop's own way of hiding its icons (see src/platform/desktop).
class DesktopIconBackend {
 public:
  virtual ~DesktopIconBackend() = default;
  // A short name for the log ("gsettings", "xfconf", "none").
  virtual std::string name() const = 0;
  // Whether this desktop has a way to hide its icons at all (a switch can still fail).
  virtual bool canHide() const { return true; }
  // Hides the icons. On success, what show() needs to put them back as they were (kept across
  // launches); none when they could not be hidden.
  virtual std::optional<std::string> hide() = 0;
  // Shows them again as `restore` (what hide() gave) says; false when that failed.
  virtual bool show(const std::string& restore) = 0;
};

// Hides the icons on the user's desktop during a recording and shows them again. The state
// changes only when the backend did what was asked. While the icons are hidden the fact is
// kept in the settings, so that when the application ended without showing them (a crash, a
// kill), the next launch shows them again. Main thread only.
class DesktopIconHider {
 public:
  // Settings keys.
  static constexpr const char* kHiddenKey = "desktopIcons/hidden";
  static constexpr const char* kRestoreKey = "desktopIcons/restore";
  static constexpr const char* kBackendKey = "desktopIcons/backend";

  // Shows the icons again when the settings say an earlier run left them hidden. `settings`
  // must outlive the hider.
  DesktopIconHider(std::shared_ptr<DesktopIconBackend> backend, QSettings& settings);

  // What this application last did to the icons (true: hidden).
  bool isHidden() const { return isHidden_; }
  // Whether the desktop has a way to hide them.
  bool canHide() const { return backend_->canHide(); }
  // Hides (true) or shows (false) the icons unless they already are so; returns whether the
  // icons now are as asked.
  bool setHidden(bool hidden);

 private:
  std::shared_ptr<DesktopIconBackend> backend_;
  QSettings& settings_;
  bool isHidden_ = false;
  std::string restore_;
};

}  // namespace korvane
