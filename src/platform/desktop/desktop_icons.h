#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/desktop_icon_hider.h"

namespace korvane {

// Runs a tool by its absolute path with an argument list (no shell), waits for it up to a few
// seconds, and gives its standard output when it exited with status 0.
std::optional<std::string> runTool(const std::string& tool, const std::vector<std::string>& arguments);

// Desktops whose file manager draws the icons and reads a GSettings switch for them: Nemo
// (Cinnamon) and Nautilus before GNOME 3.28. The schema and key are checked before use.
class GSettingsIconBackend : public DesktopIconBackend {
 public:
  struct Switch {
    std::string schema;
    std::string key;
  };
  static const std::vector<Switch>& knownSwitches();

  // `tool` is the gsettings program; the first known switch that is writable is used. None
  // when there is none (the schema is not installed).
  static std::unique_ptr<GSettingsIconBackend> find(const std::string& tool);

  GSettingsIconBackend(std::string tool, Switch which) : tool_(std::move(tool)), switch_(std::move(which)) {}
  std::string name() const override { return "gsettings"; }
  std::optional<std::string> hide() override;
  bool show(const std::string& restore) override;

 private:
  std::string tool_;
  Switch switch_;
};

// XFCE's desktop: xfdesktop's icon style in the "xfce4-desktop" channel (0 draws none).
class XfconfIconBackend : public DesktopIconBackend {
 public:
  explicit XfconfIconBackend(std::string tool) : tool_(std::move(tool)) {}
  std::string name() const override { return "xfconf"; }
  std::optional<std::string> hide() override;
  bool show(const std::string& restore) override;

 private:
  std::string tool_;
};

// A desktop that offers no way: hiding fails, and says so in the log.
class NoIconBackend : public DesktopIconBackend {
 public:
  std::string name() const override { return "none"; }
  bool canHide() const override { return false; }
  std::optional<std::string> hide() override;
  bool show(const std::string&) override { return true; }
};

// gsettings' switch looked for the first time the icons are hidden or shown, not before: the
// lookup runs the tool once per known schema, which a start of the program should not wait for.
// Until then it may hide; once it found no writable switch it hides nothing, as NoIconBackend.
class DeferredGSettingsIconBackend : public DesktopIconBackend {
 public:
  explicit DeferredGSettingsIconBackend(std::string tool) : tool_(std::move(tool)) {}
  std::string name() const override { return "gsettings"; }
  bool canHide() const override { return !looked_ || found_; }
  std::optional<std::string> hide() override;
  bool show(const std::string& restore) override;

 private:
  GSettingsIconBackend* found() const;

  std::string tool_;
  mutable bool looked_ = false;
  mutable std::unique_ptr<GSettingsIconBackend> found_;
};

// The backend for this desktop ($XDG_CURRENT_DESKTOP and the tools found on $PATH).
std::shared_ptr<DesktopIconBackend> desktopIconBackend();

}  // namespace korvane
