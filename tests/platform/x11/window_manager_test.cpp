#include "platform/x11/window_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

class FakeWindow : public AppWindow {
 public:
  explicit FakeWindow(std::int64_t number) : number(number) {}
  std::int64_t windowNumber() const override { return number; }
  std::int64_t number;
};

ShareableWindow windowOf(std::uint32_t id, std::optional<std::int64_t> pid = std::nullopt) {
  ShareableWindow window;
  window.windowID = id;
  window.ownerProcessID = pid;
  return window;
}

std::vector<std::uint32_t> idsOf(const std::vector<ShareableWindow>& windows) {
  std::vector<std::uint32_t> ids;
  for (const ShareableWindow& w : windows) ids.push_back(w.windowID);
  return ids;
}

constexpr std::int64_t kOurProcess = 4242;

TEST(WindowManager, RegistersOnlyWindowsOnScreenAndOnceEach) {
  WindowManager registry(kOurProcess);
  auto hidden = std::make_shared<FakeWindow>(0);
  auto shown = std::make_shared<FakeWindow>(7);
  registry.registerWindow(hidden);
  registry.registerWindow(shown);
  registry.windowBecameKey(shown);  // a window becoming key twice is stored once
  registry.windowBecameKey(shown);
  EXPECT_EQ(registry.entryCount(), 1u);
  EXPECT_EQ(registry.excludedWindowNumbers(), std::vector<std::int64_t>{7});
}

TEST(WindowManager, DropsWindowsThatAreGoneOrLostTheirNumber) {
  WindowManager registry(kOurProcess);
  auto closed = std::make_shared<FakeWindow>(5);
  auto destroyed = std::make_shared<FakeWindow>(6);
  auto alive = std::make_shared<FakeWindow>(9);
  registry.registerWindow(closed);
  registry.registerWindow(destroyed);
  registry.registerWindow(alive);
  closed->number = 0;
  destroyed.reset();
  EXPECT_EQ(registry.excludedWindowNumbers(), std::vector<std::int64_t>{9});
  EXPECT_EQ(registry.entryCount(), 1u);  // pruned

  registry.unregisterWindow(*alive);
  EXPECT_TRUE(registry.excludedWindowNumbers().empty());
}

TEST(WindowManager, ExcludesRegisteredAndOwnWindowsInTheGivenOrder) {
  WindowManager registry(kOurProcess);
  auto panel = std::make_shared<FakeWindow>(30);
  auto unmatched = std::make_shared<FakeWindow>(99);  // matches no shareable window: excludes nothing
  registry.registerWindow(panel);
  registry.registerWindow(unmatched);
  const std::vector<ShareableWindow> windows = {
      windowOf(10, 1), windowOf(20, kOurProcess),  // ours by process, never registered
      windowOf(30, 1),                             // registered, another owner on record
      windowOf(40),                                // no owner: only its number counts
      windowOf(50, kOurProcess)};
  EXPECT_EQ(idsOf(registry.excludedWindows(windows)), (std::vector<std::uint32_t>{20, 30, 50}));
}

}  // namespace
}  // namespace korvane
