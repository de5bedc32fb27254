#include "platform/x11/display_manager.h"

#include <gtest/gtest.h>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdlib>

#include "platform/x11/display_list.h"
#include "platform/x11/x11_connection.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::TestClient;
using test::TestXServer;

// RandR monitors, as `xrandr --setmonitor` and `--delmonitor` make them.
class Monitors {
 public:
  explicit Monitors(TestClient& client) : client_(client) {
    xcb_connection_t* c = client_.get();
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, client_.root()), nullptr);
    output_ = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    std::free(resources);
  }

  // The monitor `name` at x, y of width × height; the first one given takes over the
  // screen's output (and so its EDID).
  void set(const std::string& name, int x, int y, int width, int height, bool primary, bool withOutput) {
    struct {
      xcb_randr_monitor_info_t info;
      xcb_randr_output_t output;
    } monitor{};
    monitor.info.name = client_.atom(name);
    monitor.info.primary = primary;
    monitor.info.nOutput = withOutput ? 1 : 0;
    monitor.info.x = static_cast<std::int16_t>(x);
    monitor.info.y = static_cast<std::int16_t>(y);
    monitor.info.width = static_cast<std::uint16_t>(width);
    monitor.info.height = static_cast<std::uint16_t>(height);
    monitor.info.width_in_millimeters = 300;
    monitor.info.height_in_millimeters = 200;
    monitor.output = output_;
    // Sent by hand: xcb_randr_set_monitor of libxcb 1.15 leaves one of its iovecs unset and
    // sends garbage lengths.
    xcb_randr_set_monitor_request_t header{};
    header.window = client_.root();
    iovec parts[4];
    parts[2] = iovec{&header, sizeof header};
    parts[3] = iovec{&monitor, withOutput ? sizeof monitor : sizeof monitor.info};
    const xcb_protocol_request_t request{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    const xcb_void_cookie_t cookie{xcb_send_request(client_.get(), XCB_REQUEST_CHECKED, parts + 2, &request)};
    ASSERT_TRUE(x11::succeeded(client_.get(), cookie));
  }
  void remove(const std::string& name) {
    ASSERT_TRUE(x11::succeeded(
        client_.get(), xcb_randr_delete_monitor_checked(client_.get(), client_.root(), client_.atom(name))));
  }
  void setEdid(const std::vector<std::uint8_t>& edid) {
    ASSERT_TRUE(x11::succeeded(
        client_.get(), xcb_randr_change_output_property_checked(
                           client_.get(), output_, client_.atom("EDID"), XCB_ATOM_INTEGER, 8,
                           XCB_PROP_MODE_REPLACE, static_cast<std::uint32_t>(edid.size()), edid.data())));
  }

 private:
  TestClient& client_;
  xcb_randr_output_t output_ = 0;
};

// A 128-byte EDID block whose second display descriptor names the monitor.
std::vector<std::uint8_t> edidNaming(const std::string& name) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  edid[54] = 0x01;  // a detailed timing first (non-zero pixel clock)
  std::uint8_t* descriptor = &edid[72];
  descriptor[3] = 0xFC;
  for (int i = 0; i < 13; ++i)
    descriptor[5 + i] = i < static_cast<int>(name.size())    ? name[i]
                        : i == static_cast<int>(name.size()) ? 0x0A
                                                             : 0x20;
  return edid;
}

bool processUntil(const std::function<bool()>& condition) {
  return test::waitUntil([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

TEST(EdidMonitorName, ReadsTheNameDescriptor) {
  EXPECT_EQ(x11::edidMonitorName(edidNaming("DELL U2720Q")), "DELL U2720Q");
  EXPECT_EQ(x11::edidMonitorName(edidNaming("ABCDEFGHIJKLM")),
            "ABCDEFGHIJKLM");  // 13 characters, no end mark
  std::vector<std::uint8_t> noName = edidNaming("X");
  noName[72 + 3] = 0xFE;  // unspecified text, not a name
  EXPECT_EQ(x11::edidMonitorName(noName), std::nullopt);
  std::vector<std::uint8_t> notEdid = edidNaming("X");
  notEdid[1] = 0;
  EXPECT_EQ(x11::edidMonitorName(notEdid), std::nullopt);
  EXPECT_EQ(x11::edidMonitorName(std::vector<std::uint8_t>(64, 0)), std::nullopt);
}

class DisplayManagerTest : public ::testing::Test {
 protected:
  TestXServer server{1280, 480};
  TestClient client{server.name()};
  Monitors monitors{client};
};

TEST_F(DisplayManagerTest, ListsTheMonitorsPrimaryFirstWithTheirNames) {
  monitors.set("LEFT", 0, 0, 640, 480, false, true);
  monitors.set("RIGHT", 640, 0, 640, 480, true, false);
  DisplayManager manager(server.name());
  manager.refreshDisplays();

  const std::vector<DisplayInfo> rows = manager.displayInfos();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "RIGHT");  // the primary display comes first and is chosen
  EXPECT_EQ(rows[0].frame, (RectD{640, 0, 640, 480}));
  EXPECT_TRUE(rows[0].isSelected);
  EXPECT_EQ(rows[1].name, "LEFT");
  EXPECT_EQ(rows[1].width, 640);
  EXPECT_EQ(rows[1].height, 480);
  EXPECT_FALSE(rows[1].isSelected);
  EXPECT_EQ(rows[0].displayID, client.atom("RIGHT"));
  EXPECT_EQ(manager.selectedDisplay()->displayID, rows[0].displayID);

  // A monitor whose output carries an EDID is named after the monitor in it.
  monitors.setEdid(edidNaming("KORVANE 27"));
  manager.refreshDisplays();
  EXPECT_EQ(manager.displayInfos()[1].name, "KORVANE 27");

  manager.setSelectedDisplay(std::nullopt);
  for (const DisplayInfo& row : manager.displayInfos()) EXPECT_FALSE(row.isSelected);
}

TEST_F(DisplayManagerTest, SelectionTakesTheNewRecordOfADisplayThatChangedSize) {
  monitors.set("LEFT", 0, 0, 640, 480, true, true);
  monitors.set("RIGHT", 640, 0, 640, 480, false, false);
  DisplayManager manager(server.name());
  manager.refreshDisplays();
  manager.setSelectedDisplay(manager.availableDisplays()[1]);

  monitors.remove("RIGHT");  // the X server replaces a monitor only this way
  monitors.set("RIGHT", 640, 0, 600, 400, false, false);
  QSignalSpy selectionChanges(&manager, &DisplayManager::selectedDisplayChanged);
  manager.refreshDisplays();
  ASSERT_TRUE(manager.selectedDisplay());
  EXPECT_EQ(manager.selectedDisplay()->displayID, client.atom("RIGHT"));
  EXPECT_EQ(manager.selectedDisplay()->width, 600);
  EXPECT_EQ(manager.displayInfos()[1].height, 400);
  EXPECT_TRUE(manager.displayInfos()[1].isSelected);
  EXPECT_EQ(selectionChanges.count(), 1);
}

TEST_F(DisplayManagerTest, SelectionFallsBackToTheFirstDisplayWhenItsDisplayGoes) {
  monitors.set("LEFT", 0, 0, 640, 480, true, true);
  monitors.set("RIGHT", 640, 0, 640, 480, false, false);
  DisplayManager manager(server.name());
  manager.startMonitoringDisplayChanges();
  manager.startMonitoringDisplayChanges();  // a second call installs nothing more
  manager.refreshDisplays();
  ASSERT_EQ(manager.availableDisplays().size(), 2u);
  manager.setSelectedDisplay(manager.availableDisplays()[1]);
  QSignalSpy selectionChanges(&manager, &DisplayManager::selectedDisplayChanged);

  const int refreshes = manager.refreshCount();
  monitors.remove("RIGHT");
  ASSERT_TRUE(processUntil([&] { return manager.availableDisplays().size() == 1; }));
  client.sync();
  QCoreApplication::processEvents();
  EXPECT_EQ(manager.refreshCount(), refreshes + 1);  // one change, one refresh
  ASSERT_TRUE(manager.selectedDisplay());
  EXPECT_EQ(manager.selectedDisplay()->displayID, client.atom("LEFT"));
  EXPECT_EQ(manager.displayInfos()[0].name, "LEFT");
  EXPECT_EQ(selectionChanges.count(), 1);
}

TEST(DisplayManager, KeepsItsListWhenTheServerCannotBeAsked) {
  std::optional<ShareableDisplay> before;
  std::string name;
  auto server = std::make_unique<TestXServer>(320, 200);
  DisplayManager manager(server->name());
  manager.refreshDisplays();
  ASSERT_EQ(manager.availableDisplays().size(), 1u);
  before = manager.selectedDisplay();
  server.reset();  // the X server goes away

  QSignalSpy changes(&manager, &DisplayManager::availableDisplaysChanged);
  manager.refreshDisplays();
  EXPECT_EQ(manager.availableDisplays().size(), 1u);
  EXPECT_EQ(manager.selectedDisplay(), before);
  EXPECT_EQ(changes.count(), 0);
}

TEST(DisplayManager, StartsEmptyWithNothingSelected) {
  DisplayManager manager(":9999");  // no such display
  manager.refreshDisplays();
  EXPECT_TRUE(manager.availableDisplays().empty());
  EXPECT_FALSE(manager.selectedDisplay());
  EXPECT_TRUE(manager.displayInfos().empty());
}

}  // namespace
}  // namespace korvane
