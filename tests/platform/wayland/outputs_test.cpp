// The compositor's outputs as the display menu reads them, and a watch of their changes, on the
// session's sway (one output, HEADLESS-1). The binary runs without any leak suppression: what
// the watch and the listing bind is destroyed with their connection.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/wayland/wayland_outputs.h"
#include "wayland_test_support.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

TEST(WaylandOutputs, AWatchTellsOfAnOutputThatChangesAndLeavesNothingBehind) {
  test::requireWaylandSession();
  const x11::DisplayList before = wayland::outputList();
  ASSERT_EQ(before.names, std::vector<std::string>{"HEADLESS-1"});
  ASSERT_EQ(before.displays.size(), 1u);
  const int width = before.displays[0].width;
  const int height = before.displays[0].height;

  int changes = 0;
  std::shared_ptr<void> watch = wayland::watchOutputs([&] { ++changes; });
  const auto resize = [](int w, int h) {
    test::swaymsg({"output", "HEADLESS-1", "mode", QString("%1x%2").arg(w).arg(h)});
  };
  resize(width / 2, height / 2);
  EXPECT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return changes > 0;
  }));
  const x11::DisplayList during = wayland::outputList();
  ASSERT_EQ(during.displays.size(), 1u);
  EXPECT_EQ(during.displays[0].width, width / 2);
  EXPECT_EQ(during.displays[0].height, height / 2);

  // An output that comes: bound, and placed in the layout, on the watch's connection too.
  const int beforeAdded = changes;
  test::swaymsg({"create_output"});
  EXPECT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return changes > beforeAdded && wayland::outputList().displays.size() == 2;
  }));
  watch.reset();

  // Told no more once dropped.
  const int told = changes;
  resize(width, height);
  EXPECT_TRUE(test::waitUntil([&] { return wayland::outputList().displays.at(0).width == width; }));
  // Nothing the dropped watch had queued is told either.
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, told);
}

}  // namespace
}  // namespace korvane
