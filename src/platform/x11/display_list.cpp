#include "platform/x11/display_list.h"

#include <xcb/randr.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

std::string fallbackName(std::uint32_t displayID) {
  return "Display " + std::to_string(displayID);
}

// The EDID of a RandR output, empty when it has none.
std::vector<std::uint8_t> outputEdid(Connection& connection, xcb_randr_output_t output) {
  const xcb_atom_t edid = connection.atom("EDID");
  if (edid == XCB_ATOM_NONE) return {};
  xcb_connection_t* c = connection.get();
  const auto answer = reply(c, xcb_randr_get_output_property(c, output, edid, XCB_ATOM_ANY, 0, 256, 0, 0),
                            xcb_randr_get_output_property_reply);
  if (!answer || answer->format != 8) return {};
  const std::uint8_t* data = xcb_randr_get_output_property_data(answer.get());
  const int length = xcb_randr_get_output_property_data_length(answer.get());
  return std::vector<std::uint8_t>(data, data + std::max(0, length));
}

}  // namespace

std::optional<std::string> edidMonitorName(std::span<const std::uint8_t> edid) {
  static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (edid.size() < 128 || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin()))
    return std::nullopt;
  for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
    const auto descriptor = edid.subspan(offset, 18);
    // A display descriptor has a zero pixel clock; tag 0xFC holds the monitor name.
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[3] != 0xFC) continue;
    std::string name;
    for (std::size_t i = 5; i < 18 && descriptor[i] != 0x0A && descriptor[i] != 0; ++i) {
      const auto ch = static_cast<char>(descriptor[i]);
      name += (descriptor[i] >= 0x20 && descriptor[i] < 0x7F) ? ch : '?';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

DisplayList queryDisplays(Connection& connection) {
  xcb_connection_t* c = connection.get();
  DisplayList list;

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  bool haveMonitors = false;
  if (randr && randr->present) {
    const auto version = reply(c, xcb_randr_query_version(c, 1, 5), xcb_randr_query_version_reply);
    haveMonitors = version && (version->major_version > 1 || version->minor_version >= 5);
  }

  if (haveMonitors) {
    const auto monitors =
        reply(c, xcb_randr_get_monitors(c, connection.root(), 1), xcb_randr_get_monitors_reply);
    if (!monitors) throw X11Error("The X server did not list its monitors");
    std::size_t primaryIndex = 0;
    bool havePrimary = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* info = it.data;
      if (info->width == 0 || info->height == 0) continue;
      ShareableDisplay display;
      display.displayID = info->name;
      display.width = info->width;
      display.height = info->height;
      display.frame = RectD{static_cast<double>(info->x), static_cast<double>(info->y),
                            static_cast<double>(info->width), static_cast<double>(info->height)};
      std::optional<std::string> name;
      if (xcb_randr_monitor_info_outputs_length(info) > 0) {
        const std::vector<std::uint8_t> edid =
            outputEdid(connection, xcb_randr_monitor_info_outputs(info)[0]);
        name = edidMonitorName(edid);
      }
      if (!name) {
        std::string monitorName = connection.atomName(info->name);
        if (!monitorName.empty()) name = std::move(monitorName);
      }
      if (info->primary && !havePrimary) {
        havePrimary = true;
        primaryIndex = list.displays.size();
      }
      list.displays.push_back(display);
      list.names.push_back(name.value_or(fallbackName(display.displayID)));
    }
    if (havePrimary && primaryIndex > 0) {
      std::rotate(list.displays.begin(), list.displays.begin() + static_cast<std::ptrdiff_t>(primaryIndex),
                  list.displays.begin() + static_cast<std::ptrdiff_t>(primaryIndex) + 1);
      std::rotate(list.names.begin(), list.names.begin() + static_cast<std::ptrdiff_t>(primaryIndex),
                  list.names.begin() + static_cast<std::ptrdiff_t>(primaryIndex) + 1);
    }
    return list;
  }

  // No monitor list: the whole screen.
  if (connection.broken()) throw X11Error("The connection to the X display is broken");
  const xcb_screen_t* screen = connection.screen();
  ShareableDisplay display;
  display.displayID = screen->root;
  display.width = screen->width_in_pixels;
  display.height = screen->height_in_pixels;
  display.frame = RectD{0, 0, static_cast<double>(display.width), static_cast<double>(display.height)};
  list.displays.push_back(display);
  list.names.push_back(fallbackName(display.displayID));
  return list;
}

}  // namespace korvane::x11
