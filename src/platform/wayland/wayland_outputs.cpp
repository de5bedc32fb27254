#include "platform/wayland/wayland_outputs.h"

#include <wayland-client.h>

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
};

struct Listing {
  std::vector<std::unique_ptr<Output>> outputs;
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
    [](void*, wl_output*) {},
    [](void* data, wl_output*, int32_t factor) {
      static_cast<Output*>(data)->scale = factor > 0 ? factor : 1;
    },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
#endif
};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
      if (std::string_view(interface) != wl_output_interface.name) return;
      auto* listing = static_cast<Listing*>(data);
      auto output = std::make_unique<Output>();
      output->name = name;
      output->proxy = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
      wl_output_add_listener(output->proxy, &kOutputListener, output.get());
      listing->outputs.push_back(std::move(output));
    },
    [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

std::vector<ShareableDisplay> listOutputs(const std::string& display) {
  wl_display* connection = wl_display_connect(display.empty() ? nullptr : display.c_str());
  if (!connection) throw std::runtime_error("The Wayland compositor cannot be reached");
  Listing listing;
  wl_registry* registry = wl_display_get_registry(connection);
  wl_registry_add_listener(registry, &kRegistryListener, &listing);
  wl_display_roundtrip(connection);  // the globals
  wl_display_roundtrip(connection);  // the outputs' descriptions
  std::vector<ShareableDisplay> displays;
  for (const auto& output : listing.outputs) {
    int width = output->pixelWidth, height = output->pixelHeight;
    if (output->transform % 2 == 1) std::swap(width, height);  // turned a quarter
    ShareableDisplay shown;
    shown.displayID = output->name;
    shown.width = width / output->scale;
    shown.height = height / output->scale;
    shown.frame = RectD{double(output->x), double(output->y), double(shown.width), double(shown.height)};
    if (shown.width > 0 && shown.height > 0) displays.push_back(shown);
    wl_output_destroy(output->proxy);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(connection);
  return displays;
}

}  // namespace korvane::wayland
