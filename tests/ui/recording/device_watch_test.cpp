// Devices plugged in and out while the panel is open: its menus follow PulseAudio's source
// events and the video device nodes that come and go, a chosen device that is gone shows as
// missing, and the remembered one is chosen again when it comes back.

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cstring>
#include <fstream>

#include "panel_rig.h"
#include "platform/camera/camera_check.h"
#include "pulse_test_support.h"

namespace korvane::ui::recording {
namespace {

namespace fs = std::filesystem;
using test::PanelRig;

constexpr int kWaitMs = 30000;

// Loads a module into the server, as plugging a device in makes its source; false when the
// server refused.
bool plug(const std::string& server, const std::string& module, const std::string& arguments) {
  PulseClient client(server, "Korvane test");
  PulseClient::Lock lock(client);
  struct Load {
    const PulseClient* client;
    std::uint32_t index = PA_INVALID_INDEX;
  } load{&client};
  client.wait(pa_context_load_module(
      client.context(), module.c_str(), arguments.c_str(),
      [](pa_context*, std::uint32_t index, void* data) {
        auto& l = *static_cast<Load*>(data);
        l.index = index;
        l.client->signal();
      },
      &load));
  return load.index != PA_INVALID_INDEX;
}

// A menu's entries as the user reads them: text, checked, enabled.
struct Entry {
  QString text;
  bool checked = false;
  bool enabled = true;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << '"' << e.text.toStdString() << '"' << (e.checked ? " checked" : "")
               << (e.enabled ? "" : " disabled");
  }
};

std::vector<Entry> entriesOf(QToolButton* button) {
  std::vector<Entry> entries;
  for (QAction* a : button->menu()->actions())
    if (!a->isSeparator()) entries.push_back({a->text(), a->isChecked(), a->isEnabled()});
  return entries;
}

QAction* actionNamed(QToolButton* button, const QString& text) {
  for (QAction* a : button->menu()->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Opens the menu as a click on its button does, and leaves it open.
void openMenu(QToolButton* button) {
  button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->menu()->isVisible(); }, kWaitMs));
}

TEST(DevicesPluggedLater, AMicrophonePluggedInWhileTheMenuIsOpenAppearsGoesMissingAndComesBack) {
  korvane::test::TestPulseDaemon pulse(
      {"module-null-source source_name=built_in "
       "description=Built-in"});
  PanelRig rig(pulse.server());
  rig.services.watchMicrophones = RecordingPanelServices::pulseInputWatch(pulse.server());
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  QToolButton* mics = panel.microphoneMenuButton();
  ASSERT_EQ(entriesOf(mics), (std::vector<Entry>{{"Built-in", true}, {"Don't record microphone", false}}));
  openMenu(mics);

  ASSERT_TRUE(plug(pulse.server(), "module-null-source", "source_name=usb_mic description=USB-Mic"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return actionNamed(mics, "USB-Mic"); }, kWaitMs))
      << "the plugged-in microphone never appeared in the open menu";
  EXPECT_TRUE(mics->menu()->isVisible());
  EXPECT_EQ(entriesOf(mics),
            (std::vector<Entry>{{"Built-in", true}, {"USB-Mic", false}, {"Don't record microphone", false}}));
  actionNamed(mics, "USB-Mic")->trigger();
  EXPECT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("usb_mic"));
  EXPECT_EQ(rig.settings.value("lastMicrophoneDeviceID").toString(), "usb_mic");

  // Unplugged: still the choice, shown as missing, and Record says why it does not start.
  openMenu(mics);
  ASSERT_TRUE(korvane::test::unplugSource(pulse.server(), "usb_mic"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.microphoneMissing(); }, kWaitMs));
  EXPECT_EQ(entriesOf(mics), (std::vector<Entry>{{"Built-in", false},
                                                 {"USB-Mic (not connected)", true, false},
                                                 {"Don't record microphone", false}}));
  EXPECT_EQ(mics->text(), "USB-Mic");
  EXPECT_EQ(mics->toolTip(), "The microphone “USB-Mic” is not connected");
  EXPECT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("usb_mic"));
  panel.startRecording();
  EXPECT_FALSE(panel.recordingEngine());
  EXPECT_EQ(panel.errorLine()->text(),
            "The microphone “USB-Mic” is not connected. Connect it, or choose another microphone.");

  // Plugged in again: the same choice, no longer missing, and the meter reads it again.
  ASSERT_TRUE(plug(pulse.server(), "module-null-source", "source_name=usb_mic description=USB-Mic"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.microphoneMissing(); }, kWaitMs));
  EXPECT_EQ(entriesOf(mics),
            (std::vector<Entry>{{"Built-in", false}, {"USB-Mic", true}, {"Don't record microphone", false}}));
  EXPECT_EQ(mics->toolTip(), "Select microphone");
  EXPECT_EQ(panel.audioLevelMonitor().currentDeviceID(), std::optional<std::string>("usb_mic"));
  EXPECT_TRUE(panel.audioLevelMonitor().isMonitoring());
}

TEST(DevicesPluggedLater, TheRememberedMicrophoneAbsentAtStartIsStoodInForThenChosenWhenItArrives) {
  korvane::test::TestPulseDaemon pulse(
      {"module-null-source source_name=built_in "
       "description=Built-in"});
  PanelRig rig(pulse.server());
  rig.settings.setValue("lastMicrophoneDeviceID", "usb_mic");
  rig.services.watchMicrophones = RecordingPanelServices::pulseInputWatch(pulse.server());
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  // The first input stands in, and the remembered one stays remembered.
  EXPECT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("built_in"));
  EXPECT_EQ(rig.settings.value("lastMicrophoneDeviceID").toString(), "usb_mic");
  EXPECT_FALSE(panel.microphoneMissing());

  openMenu(panel.microphoneMenuButton());
  ASSERT_TRUE(plug(pulse.server(), "module-null-source", "source_name=usb_mic description=USB-Mic"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return rig.state.microphoneDeviceID() == std::optional<std::string>("usb_mic"); }, kWaitMs));
  EXPECT_EQ(entriesOf(panel.microphoneMenuButton()),
            (std::vector<Entry>{{"Built-in", false}, {"USB-Mic", true}, {"Don't record microphone", false}}));

  // A choice of the user's own is remembered, and is not replaced when another comes and goes.
  panel.chooseMicrophone("built_in");
  EXPECT_EQ(rig.settings.value("lastMicrophoneDeviceID").toString(), "built_in");
  ASSERT_TRUE(korvane::test::unplugSource(pulse.server(), "usb_mic"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !actionNamed(panel.microphoneMenuButton(), "USB-Mic"); }, kWaitMs));
  EXPECT_EQ(rig.state.microphoneDeviceID(), std::optional<std::string>("built_in"));
  EXPECT_FALSE(panel.microphoneMissing());
}

// Video device nodes as files in a folder of the test's own: a file "videoN" is a camera named
// by its content, as a camera plugged in makes a node that answers the driver's questions.
class FolderNodes : public camera::DeviceNodes {
 public:
  explicit FolderNodes(fs::path folder) : folder_(std::move(folder)) {}

  std::vector<fs::path> list() const override {
    std::vector<fs::path> nodes;
    for (const auto& file : fs::directory_iterator(folder_))
      if (file.path().filename().string().rfind("video", 0) == 0) nodes.push_back(file.path());
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  }
  std::unique_ptr<camera::DeviceNode> open(const fs::path& path, int& error) const override {
    std::ifstream in(path);
    std::string card;
    if (!std::getline(in, card)) {
      error = ENOENT;
      return nullptr;
    }
    return std::make_unique<Node>(card, "usb-" + path.filename().string());
  }

 private:
  class Node : public camera::DeviceNode {
   public:
    Node(std::string card, std::string bus) : card_(std::move(card)), bus_(std::move(bus)) {}
    int request(unsigned long code, void* argument) override {
      if (code == VIDIOC_QUERYCAP) {
        auto& cap = *static_cast<v4l2_capability*>(argument);
        std::memset(&cap, 0, sizeof cap);
        std::strncpy(reinterpret_cast<char*>(cap.card), card_.c_str(), sizeof cap.card - 1);
        std::strncpy(reinterpret_cast<char*>(cap.bus_info), bus_.c_str(), sizeof cap.bus_info - 1);
        cap.capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS;
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE;
        return 0;
      }
      if (code == VIDIOC_ENUM_FMT) {
        auto& format = *static_cast<v4l2_fmtdesc*>(argument);
        if (format.index > 0) return EINVAL;
        format.pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
      }
      return ENOTTY;
    }

   private:
    std::string card_, bus_;
  };

  fs::path folder_;
};

void writeNode(const fs::path& file, const std::string& card) {
  // Written beside and renamed, as a node appears whole.
  const fs::path part = file.parent_path() / std::string(".").append(file.filename().string());
  std::ofstream(part) << card << "\n";
  fs::rename(part, file);
}

TEST(DevicesPluggedLater, ACameraNodeThatComesAndGoesIsListedMissingAndChosenAgain) {
  PanelRig rig;
  rig.state.setMicrophoneEnabled(false);
  const fs::path dev = rig.dir.path() / "dev";
  fs::create_directories(dev);
  writeNode(dev / "video0", "Built-in Camera");
  rig.services.cameras = std::make_shared<camera::V4L2CameraDirectory>(std::make_shared<FolderNodes>(dev));
  rig.services.watchCameras = RecordingPanelServices::deviceFolderWatch(dev);
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  QToolButton* cameras = panel.cameraMenuButton();
  ASSERT_EQ(entriesOf(cameras),
            (std::vector<Entry>{{"Built-in Camera", false}, {"Don't record camera", true}}));
  openMenu(cameras);

  writeNode(dev / "video2", "USB Camera");
  ASSERT_TRUE(QTest::qWaitFor([&] { return actionNamed(cameras, "USB Camera"); }, kWaitMs))
      << "the plugged-in camera never appeared in the open menu";
  EXPECT_TRUE(cameras->menu()->isVisible());
  panel.chooseCamera("usb-video2");
  EXPECT_EQ(rig.settings.value("lastWebcamDeviceID").toString(), "usb-video2");

  openMenu(cameras);
  fs::remove(dev / "video2");
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.cameraMissing(); }, kWaitMs));
  EXPECT_EQ(entriesOf(cameras), (std::vector<Entry>{{"Built-in Camera", false},
                                                    {"USB Camera (not connected)", true, false},
                                                    {"Don't record camera", false}}));
  EXPECT_EQ(cameras->text(), "USB Camera");
  EXPECT_EQ(cameras->toolTip(), "The camera “USB Camera” is not connected");

  writeNode(dev / "video2", "USB Camera");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.cameraMissing(); }, kWaitMs));
  EXPECT_EQ(
      entriesOf(cameras),
      (std::vector<Entry>{{"Built-in Camera", false}, {"USB Camera", true}, {"Don't record camera", false}}));
  EXPECT_EQ(rig.state.webcamDeviceID(), std::optional<std::string>("usb-video2"));
}

}  // namespace
}  // namespace korvane::ui::recording
