#include "platform/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <QSocketNotifier>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace korvane::wayland {

namespace {

// The compositor's xdg-output protocol (unstable v1), which tells where each output lies in the
// desktop's layout; wlroots compositors give 0,0 as every wl_output's place. Its two interfaces,
// as wayland-scanner writes them from xdg-output-unstable-v1.xml.
extern const wl_interface xdgOutputInterface;
const wl_interface* kGetXdgOutputTypes[] = {&xdgOutputInterface, &wl_output_interface};
const wl_interface* kNoTypes[] = {nullptr, nullptr};
const wl_message kManagerRequests[] = {{"destroy", "", kNoTypes},
                                       {"get_xdg_output", "no", kGetXdgOutputTypes}};
const wl_interface kXdgOutputManagerInterface = {"zxdg_output_manager_v1", 3, 2,
                                                 kManagerRequests,         0, nullptr};
const wl_message kXdgOutputRequests[] = {{"destroy", "", kNoTypes}};
const wl_message kXdgOutputEvents[] = {{"logical_position", "ii", kNoTypes},
                                       {"logical_size", "ii", kNoTypes},
                                       {"done", "", kNoTypes},
                                       {"name", "2s", kNoTypes},
                                       {"description", "2s", kNoTypes}};
const wl_interface xdgOutputInterface = {"zxdg_output_v1", 3, 1, kXdgOutputRequests, 5, kXdgOutputEvents};

struct XdgOutputListener {
  void (*logicalPosition)(void*, wl_proxy*, int32_t, int32_t);
  void (*logicalSize)(void*, wl_proxy*, int32_t, int32_t);
  void (*done)(void*, wl_proxy*);
  void (*name)(void*, wl_proxy*, const char*);
  void (*description)(void*, wl_proxy*, const char*);
};

void destroyXdgProxy(wl_proxy* proxy) {
  if (!proxy) return;
  wl_proxy_marshal(proxy, 0);  // destroy
  wl_proxy_destroy(proxy);
}

struct Output {
  std::uint32_t name = 0;
  wl_output* proxy = nullptr;
  wl_proxy* xdg = nullptr;  // its zxdg_output_v1, where the compositor has the protocol
  std::optional<std::pair<int, int>> logicalPosition;
  int x = 0, y = 0;
  int pixelWidth = 0, pixelHeight = 0;
  int transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int scale = 1;
  std::string outputName;
  std::function<void()>* changed = nullptr;  // a watch's: told at each description's end
};

struct Listing {
  std::vector<std::unique_ptr<Output>> outputs;
  std::function<void()>* changed = nullptr;
  wl_proxy* xdgManager = nullptr;
};

const XdgOutputListener kXdgOutputListener = {
    [](void* data, wl_proxy*, int32_t x, int32_t y) {
      static_cast<Output*>(data)->logicalPosition = std::make_pair(int(x), int(y));
    },
    [](void*, wl_proxy*, int32_t, int32_t) {},
    [](void* data, wl_proxy*) {
      // Sent by compositors of version 2; later ones end a change with wl_output's done.
      auto* output = static_cast<Output*>(data);
      if (output->changed) (*output->changed)();
    },
    [](void*, wl_proxy*, const char*) {},
    [](void*, wl_proxy*, const char*) {},
};

void describeInLayout(Listing& listing, Output& output) {
  if (!listing.xdgManager || output.xdg) return;
  output.xdg =
      wl_proxy_marshal_constructor(listing.xdgManager, 1, &xdgOutputInterface, nullptr, output.proxy);
  wl_proxy_add_listener(
      output.xdg, reinterpret_cast<void (**)(void)>(const_cast<XdgOutputListener*>(&kXdgOutputListener)),
      &output);
}

const wl_output_listener kOutputListener = {
    [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
       int32_t transform) {
      auto* output = static_cast<Output*>(data);
      output->x = x;
      output->y = y;
      output->transform = transform;
    },
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      auto* output = static_cast<Output*>(data);
      if (flags & WL_OUTPUT_MODE_CURRENT) {
        output->pixelWidth = width;
        output->pixelHeight = height;
      }
    },
    [](void* data, wl_output*) {
      auto* output = static_cast<Output*>(data);
      if (output->changed) (*output->changed)();
    },
    [](void* data, wl_output*, int32_t factor) {
      static_cast<Output*>(data)->scale = factor > 0 ? factor : 1;
    },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
    [](void* data, wl_output*, const char* name) {
      if (name) static_cast<Output*>(data)->outputName = name;
    },
    [](void*, wl_output*, const char*) {},
#endif
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
      auto* listing = static_cast<Listing*>(data);
      if (std::string_view(interface) == kXdgOutputManagerInterface.name && !listing->xdgManager) {
        listing->xdgManager = static_cast<wl_proxy*>(
            wl_registry_bind(registry, name, &kXdgOutputManagerInterface, std::min<uint32_t>(version, 3)));
        for (const auto& output : listing->outputs) describeInLayout(*listing, *output);
        return;
      }
      if (std::string_view(interface) != wl_output_interface.name) return;
      auto output = std::make_unique<Output>();
      output->name = name;
      output->changed = listing->changed;
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
      const uint32_t wanted = 4;
#else
      const uint32_t wanted = 2;
#endif
      output->proxy = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, wanted)));
      wl_output_add_listener(output->proxy, &kOutputListener, output.get());
      describeInLayout(*listing, *output);
      listing->outputs.push_back(std::move(output));
    },
    [](void* data, wl_registry*, uint32_t name) {
      auto* listing = static_cast<Listing*>(data);
      const auto gone = std::find_if(listing->outputs.begin(), listing->outputs.end(),
                                     [&](const auto& output) { return output->name == name; });
      if (gone == listing->outputs.end()) return;
      destroyXdgProxy((*gone)->xdg);
      wl_output_destroy((*gone)->proxy);
      listing->outputs.erase(gone);
      if (listing->changed) (*listing->changed)();
    },
};

// A connection with the outputs bound and described.
struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  Listing listing;

  Connection(const std::string& name, std::function<void()>* changed) {
    display = wl_display_connect(name.empty() ? nullptr : name.c_str());
    if (!display) throw std::runtime_error("The Wayland compositor cannot be reached");
    listing.changed = changed;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &listing);
    wl_display_roundtrip(display);  // the globals
    wl_display_roundtrip(display);  // the outputs' descriptions and places
  }
  ~Connection() {
    for (const auto& output : listing.outputs) {
      destroyXdgProxy(output->xdg);
      wl_output_destroy(output->proxy);
    }
    destroyXdgProxy(listing.xdgManager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

ShareableDisplay shown(const Output& output) {
  int width = output.pixelWidth, height = output.pixelHeight;
  if (output.transform % 2 == 1) std::swap(width, height);  // turned a quarter
  ShareableDisplay display;
  display.displayID = output.name;
  display.width = width / output.scale;
  display.height = height / output.scale;
  // The place in the layout, where the compositor tells it; else wl_output's own.
  const auto [x, y] = output.logicalPosition.value_or(std::make_pair(output.x, output.y));
  display.frame = RectD{double(x), double(y), double(display.width), double(display.height)};
  return display;
}

// Keeps a connection open and turns its events on the event loop of the thread that made it.
class OutputWatch {
 public:
  OutputWatch(std::function<void()> changed, const std::string& display)
      : changed_(std::move(changed)), connection_(display, nullptr) {
    // Told from here on: what the first round trips described is the list as it is.
    connection_.listing.changed = &changed_;
    for (const auto& output : connection_.listing.outputs) output->changed = &changed_;
    notifier_ =
        std::make_unique<QSocketNotifier>(wl_display_get_fd(connection_.display), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
      if (wl_display_dispatch(connection_.display) < 0)
        notifier_->setEnabled(false);  // the compositor is gone
      wl_display_flush(connection_.display);
    });
    wl_display_flush(connection_.display);
  }

 private:
  std::function<void()> changed_;
  Connection connection_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::vector<ShareableDisplay> listOutputs(const std::string& display) {
  return outputList(display).displays;
}

x11::DisplayList outputList(const std::string& display) {
  Connection connection(display, nullptr);
  std::vector<const Output*> outputs;
  for (const auto& output : connection.listing.outputs)
    if (output->pixelWidth > 0 && output->pixelHeight > 0) outputs.push_back(output.get());
  std::stable_sort(outputs.begin(), outputs.end(), [](const Output* a, const Output* b) {
    const auto pa = a->logicalPosition.value_or(std::make_pair(a->x, a->y));
    const auto pb = b->logicalPosition.value_or(std::make_pair(b->x, b->y));
    return pa.first != pb.first ? pa.first < pb.first : pa.second < pb.second;
  });
  x11::DisplayList list;
  for (const Output* output : outputs) {
    const ShareableDisplay display = shown(*output);
    if (display.width <= 0 || display.height <= 0) continue;
    list.displays.push_back(display);
    list.names.push_back(output->outputName.empty() ? "Display " + std::to_string(output->name)
                                                    : output->outputName);
  }
  return list;
}

std::shared_ptr<void> watchOutputs(std::function<void()> changed, const std::string& display) {
  return std::make_shared<OutputWatch>(std::move(changed), display);
}

}  // namespace korvane::wayland
