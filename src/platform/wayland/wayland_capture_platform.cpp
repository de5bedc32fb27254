#include "platform/wayland/wayland_capture_platform.h"

#include <QDebug>
#include <QLoggingCategory>

#include "platform/camera/camera_check.h"
#include "platform/pulse/microphone_capture.h"
#include "platform/wayland/wayland_outputs.h"
#include "platform/x11/cursor_images.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcWaylandPlatform, "korvane.wayland.platform")

WaylandCapturePlatform::WaylandCapturePlatform(Options options) : options_(std::move(options)) {
  if (!options_.iosDevices) options_.iosDevices = std::make_shared<NoIOSDevices>();
  DisplayManager::Source source;
  if (options_.displays) {
    source.list = [displays = options_.displays] {
      x11::DisplayList list;
      list.displays = displays();
      for (const ShareableDisplay& display : list.displays)
        list.names.push_back("Display " + std::to_string(display.displayID));
      return list;
    };
  } else {
    source.list = [name = options_.waylandDisplay] { return wayland::outputList(name); };
    source.watch = [name = options_.waylandDisplay](std::function<void()> changed) -> std::shared_ptr<void> {
      try {
        return wayland::watchOutputs(std::move(changed), name);
      } catch (const std::exception& e) {
        qCWarning(lcWaylandPlatform).noquote() << "DisplayManager: cannot watch the outputs:" << e.what();
        return nullptr;
      }
    };
  }
  displays_ = std::make_unique<DisplayManager>(std::move(source));
}

WaylandCapturePlatform::WaylandCapturePlatform() : WaylandCapturePlatform(Options{}) {}

WaylandCapturePlatform::~WaylandCapturePlatform() = default;

void WaylandCapturePlatform::refreshDisplays() {
  displays_->refreshDisplays();
}

std::optional<ShareableDisplay> WaylandCapturePlatform::selectedDisplay() {
  if (displays_->availableDisplays().empty()) displays_->refreshDisplays();
  return displays_->selectedDisplay();
}

ShareableContent WaylandCapturePlatform::shareableContent() {
  ShareableContent content;
  if (displays_->availableDisplays().empty()) displays_->refreshDisplays();
  content.displays = displays_->availableDisplays();
  if (!content.displays.empty()) {
    ShareableWindow chosen;
    chosen.windowID = kChosenWindowID;
    chosen.title = "The window chosen in the desktop's prompt";
    // Its place is not told: the cursor's positions are given in the first display's space.
    chosen.frame = content.displays.front().frame;
    content.windows.push_back(chosen);
  }
  return content;
}

std::vector<ShareableWindow> WaylandCapturePlatform::excludedWindows(const std::vector<ShareableWindow>&) {
  return {};  // a Wayland desktop does not let one program paint out its windows
}

std::optional<IOSDeviceInfo> WaylandCapturePlatform::iosDevice(const std::string& uniqueID) {
  return options_.iosDevices->device(uniqueID);
}

std::unique_ptr<ScreenCaptureManager> WaylandCapturePlatform::makeScreenCapture(const CaptureSinks& sinks) {
  WaylandScreenCaptureManager::Options options;
  options.pulseServer = options_.pulseServer;
  options.restoreTokens = options_.restoreTokens;
  options.bus = options_.bus;
  options.pipeWireNode = options_.pipeWireNode;
  for (const DisplayInfo& row : displays_->displayInfos())
    options.outputs.push_back({ShareableDisplay{row.displayID, row.width, row.height, row.frame}, row.name});
  options.choiceNotice = choiceNotice_;
  options.keptPictures = keptPictures_;
  return std::make_unique<WaylandScreenCaptureManager>(sinks, std::move(options));
}

std::unique_ptr<AudioCaptureManager> WaylandCapturePlatform::makeAudioCapture(const CaptureSinks& sinks) {
  if (options_.makeAudioCapture) return options_.makeAudioCapture(sinks);
  return std::make_unique<PulseMicrophoneCapture>(sinks.microphone, options_.pulseServer);
}

std::unique_ptr<WebcamCaptureManager> WaylandCapturePlatform::makeWebcamCapture(const CaptureSinks& sinks) {
  if (options_.makeWebcamCapture) return options_.makeWebcamCapture(sinks);
  return std::make_unique<camera::V4L2CameraCheck>(std::make_shared<camera::SystemDeviceNodes>());
}

std::unique_ptr<IOSCaptureManager> WaylandCapturePlatform::makeIOSCapture(const CaptureSinks& sinks) {
  return options_.iosDevices->makeCapture(sinks);
}

std::unique_ptr<CursorTracker> WaylandCapturePlatform::makeCursorTracker(const CaptureSinks& sinks) {
  return std::make_unique<WaylandCursorTracker>(sinks.telemetry);
}

std::unique_ptr<InputEventTracker> WaylandCapturePlatform::makeInputEventTracker(const CaptureSinks&) {
  return std::make_unique<NoInputEventTracker>();
}

void WaylandCursorTracker::captureCursorImages() {
  if (!telemetry_) return;
  for (const x11::StandardCursor& cursor : x11::standardCursors()) {
    std::optional<x11::CursorImage> image;
    for (const std::string_view name : cursor.themeNames)
      if ((image = x11::loadThemeCursor(name))) break;
    if (!image && cursor.id == "arrow") image = x11::drawnArrow();
    if (!image) continue;
    const std::vector<std::uint8_t> png = x11::encodePng(*image);
    if (png.empty()) continue;
    CursorInfo info;
    info.id = std::string(cursor.id);
    info.hotSpot = CursorHotSpot{double(image->hotX), double(image->hotY)};
    info.standardSize = CursorStandardSize{double(image->width), double(image->height)};
    info.systemCursor = true;
    telemetry_->writeCursorImage(info.id, png, info);
  }
}

void NoInputEventTracker::startTracking() {
  qCInfo(lcWaylandPlatform).noquote() << "InputEventTracker: clicks and keystrokes are not recorded on "
                                         "Wayland, which tells no program of them";
}

}  // namespace korvane
