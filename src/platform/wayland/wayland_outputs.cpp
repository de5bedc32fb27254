#include "platform/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <QSocketNotifier>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace korvane::wayland {

namespace {

struct Output {
  std::uint32_t name = 0;
  wl_output* proxy = nullptr;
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
};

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
      if (std::string_view(interface) != wl_output_interface.name) return;
      auto* listing = static_cast<Listing*>(data);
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
      listing->outputs.push_back(std::move(output));
    },
    [](void* data, wl_registry*, uint32_t name) {
      auto* listing = static_cast<Listing*>(data);
      const auto gone = std::find_if(listing->outputs.begin(), listing->outputs.end(),
                                     [&](const auto& output) { return output->name == name; });
      if (gone == listing->outputs.end()) return;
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
    wl_display_roundtrip(display);  // the outputs' descriptions
  }
  ~Connection() {
    for (const auto& output : listing.outputs) wl_output_destroy(output->proxy);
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
  display.frame = RectD{double(output.x), double(output.y), double(display.width), double(display.height)};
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
  std::stable_sort(outputs.begin(), outputs.end(),
                   [](const Output* a, const Output* b) { return a->x != b->x ? a->x < b->x : a->y < b->y; });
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
