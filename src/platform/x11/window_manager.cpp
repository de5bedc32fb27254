#include "platform/x11/window_manager.h"

#include <unistd.h>

#include <algorithm>

namespace korvane {

WindowManager::WindowManager(std::int64_t ownProcessID) : ownProcessID_(ownProcessID) {}

WindowManager::WindowManager() : WindowManager(static_cast<std::int64_t>(::getpid())) {}

WindowManager& WindowManager::shared() {
  static WindowManager instance;
  return instance;
}

void WindowManager::registerWindow(const std::shared_ptr<AppWindow>& window) {
  if (!window) return;
  const std::int64_t number = window->windowNumber();
  if (number > 0) windowRefs_[number] = window;
}

void WindowManager::unregisterWindow(const AppWindow& window) {
  windowRefs_.erase(window.windowNumber());
}

std::vector<std::int64_t> WindowManager::excludedWindowNumbers() {
  std::vector<std::int64_t> numbers;
  std::vector<std::int64_t> stale;
  for (const auto& [number, ref] : windowRefs_) {
    const std::shared_ptr<AppWindow> window = ref.lock();
    if (window && window->windowNumber() > 0)
      numbers.push_back(number);
    else
      stale.push_back(number);
  }
  for (const std::int64_t number : stale) windowRefs_.erase(number);
  return numbers;
}

std::vector<ShareableWindow> WindowManager::excludedWindows(const std::vector<ShareableWindow>& windows) {
  const std::vector<std::int64_t> numbers = excludedWindowNumbers();
  std::vector<ShareableWindow> ours;
  for (const ShareableWindow& window : windows) {
    const bool registered = std::find(numbers.begin(), numbers.end(),
                                      static_cast<std::int64_t>(window.windowID)) != numbers.end();
    const bool ownedByUs = window.ownerProcessID && *window.ownerProcessID == ownProcessID_;
    if (registered || ownedByUs) ours.push_back(window);
  }
  return ours;
}

}  // namespace korvane
