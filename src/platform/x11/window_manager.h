#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "capture/capture_platform.h"

namespace korvane {

// A window of this application as the window registry sees it. The user interface wraps
// its windows in this (the registry holds them weakly, so the wrapper's owner decides how
// long an entry can live).
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // The window's number on the window server (the X window of its top-level); 0 or less
  // while it is not on screen.
  virtual std::int64_t windowNumber() const = 0;
};

// The registry of the application's own windows, which display and area recordings leave
// out. Windows enter it when shown (registerWindow) and when they become the key window
// (windowBecameKey, which the user interface calls on every focus change). Main thread only.
class WindowManager {
 public:
  explicit WindowManager(std::int64_t ownProcessID);
  WindowManager();  // for this process

  static WindowManager& shared();

  // Stores the window under its number when the number is positive (replacing any entry
  // there); otherwise does nothing.
  void registerWindow(const std::shared_ptr<AppWindow>& window);
  // Removes the entry under the window's current number, if any.
  void unregisterWindow(const AppWindow& window);
  // The key-window observer's registration: the same as registerWindow.
  void windowBecameKey(const std::shared_ptr<AppWindow>& window) { registerWindow(window); }

  // The numbers of the registered windows still alive with a positive number; entries of
  // windows that are gone or lost their number are dropped.
  std::vector<std::int64_t> excludedWindowNumbers();
  // The windows among `windows` that belong to this application, in their order: those
  // registered, and those owned by this process.
  std::vector<ShareableWindow> excludedWindows(const std::vector<ShareableWindow>& windows);

  std::size_t entryCount() const { return windowRefs_.size(); }

 private:
  std::int64_t ownProcessID_;
  std::map<std::int64_t, std::weak_ptr<AppWindow>> windowRefs_;
};

}  // namespace korvane
