#include "platform/x11/window_excluder.h"

#include <algorithm>
#include <cstring>

#include "platform/x11/window_list.h"
#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

struct WindowState {
  bool viewable = false;
  PixelRect rect;  // inside the border, root coordinates
  int depth = 0;
};

WindowExcluder::StateQuestions askStates(xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
  WindowExcluder::StateQuestions questions;
  questions.attributes.reserve(windows.size());
  questions.geometries.reserve(windows.size());
  for (const xcb_window_t window : windows) {
    questions.attributes.push_back(xcb_get_window_attributes(c, window));
    questions.geometries.push_back(xcb_get_geometry(c, window));
  }
  return questions;
}

std::vector<WindowState> readStates(xcb_connection_t* c, const WindowExcluder::StateQuestions& questions) {
  std::vector<WindowState> states(questions.attributes.size());
  for (std::size_t i = 0; i < states.size(); ++i) {
    const auto attribute = reply(c, questions.attributes[i], xcb_get_window_attributes_reply);
    const auto geometry = reply(c, questions.geometries[i], xcb_get_geometry_reply);
    if (!attribute || !geometry) continue;
    states[i].viewable =
        attribute->map_state == XCB_MAP_STATE_VIEWABLE && attribute->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    states[i].rect = PixelRect{geometry->x + geometry->border_width, geometry->y + geometry->border_width,
                               geometry->width, geometry->height};
    states[i].depth = geometry->depth;
  }
  return states;
}

std::vector<WindowState> windowStates(xcb_connection_t* c, const std::vector<xcb_window_t>& windows) {
  return readStates(c, askStates(c, windows));
}

std::uint8_t* at(std::uint8_t* pixels, int stride, const PixelRect& area, int x, int y) {
  return pixels + static_cast<std::ptrdiff_t>(y - area.y) * stride +
         static_cast<std::ptrdiff_t>(x - area.x) * 4;
}

}  // namespace

WindowExcluder::WindowExcluder(Connection& connection, const std::vector<xcb_window_t>& excludedWindows)
    : connection_(connection), grabber_(connection) {
  for (const xcb_window_t client : excludedWindows) {
    const xcb_window_t topLevel = topLevelOf(connection_, client);
    if (topLevel != XCB_WINDOW_NONE) entries_.push_back(Entry{client, topLevel});
  }
}

WindowExcluder::~WindowExcluder() {
  if (before_) discard(*before_);
}

void WindowExcluder::beforeRead() {
  if (entries_.empty()) return;
  if (before_) discard(*before_);
  Asked asked;
  for (const Entry& entry : entries_) asked.topLevels.push_back(entry.topLevel);
  asked.questions = askStates(connection_.get(), asked.topLevels);
  before_ = std::move(asked);
}

void WindowExcluder::discard(const Asked& asked) {
  xcb_connection_t* c = connection_.get();
  for (const auto& cookie : asked.questions.attributes) xcb_discard_reply(c, cookie.sequence);
  for (const auto& cookie : asked.questions.geometries) xcb_discard_reply(c, cookie.sequence);
}

int WindowExcluder::apply(std::uint8_t* pixels, int stride, const PixelRect& area, const PixelRect& screen) {
  if (entries_.empty()) return 0;
  xcb_connection_t* c = connection_.get();
  const PixelRect visibleArea = area.intersected(screen);

  std::vector<xcb_window_t> topLevels;
  for (const Entry& entry : entries_) topLevels.push_back(entry.topLevel);
  const std::vector<WindowState> excludedStates = windowStates(c, topLevels);
  std::vector<PixelRect> patches;
  const auto addPatch = [&](const WindowState& state) {
    if (!state.viewable) return;
    const PixelRect patch = state.rect.intersected(visibleArea);
    if (!patch.empty() && std::find(patches.begin(), patches.end(), patch) == patches.end())
      patches.push_back(patch);
  };
  for (const WindowState& state : excludedStates) addPatch(state);
  // Where the windows were as the picture began to be read: one that shrank or moved
  // meanwhile still shows there in the picture.
  if (before_) {
    if (before_->topLevels == topLevels) {
      for (const WindowState& state : readStates(c, before_->questions)) addPatch(state);
    } else {
      discard(*before_);
    }
    before_.reset();
  }
  if (patches.empty()) {
    // A window manager may have moved a client into a new frame: look again for the gone ones.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (excludedStates[i].rect.empty()) entries_[i].topLevel = topLevelOf(connection_, entries_[i].client);
    }
    std::erase_if(entries_, [](const Entry& entry) { return entry.topLevel == XCB_WINDOW_NONE; });
    return 0;
  }

  // Everything else on screen, bottom first.
  std::vector<xcb_window_t> others;
  for (const xcb_window_t window : stackingOrder(connection_)) {
    if (std::find(topLevels.begin(), topLevels.end(), window) == topLevels.end()) others.push_back(window);
  }
  const std::vector<WindowState> otherStates = windowStates(c, others);
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (otherStates[i].viewable)
      layers.push_back(Layer{others[i], otherStates[i].rect, otherStates[i].depth});
  }

  for (const PixelRect& patch : patches) {
    paintBackground(pixels, stride, area, patch);
    for (const Layer& layer : layers) {
      const PixelRect part = layer.rect.intersected(patch);
      if (!part.empty()) paintLayer(pixels, stride, area, layer, part);
    }
  }
  return static_cast<int>(patches.size());
}

void WindowExcluder::paintBackground(std::uint8_t* pixels, int stride, const PixelRect& area,
                                     const PixelRect& patch) {
  xcb_connection_t* c = connection_.get();
  const std::size_t rowBytes = static_cast<std::size_t>(patch.width) * 4;
  // Desktop background setters leave their picture in _XROOTPMAP_ID.
  xcb_pixmap_t wallpaper = XCB_PIXMAP_NONE;
  if (const xcb_atom_t property = connection_.atom("_XROOTPMAP_ID"); property != XCB_ATOM_NONE) {
    const auto answer = reply(c, xcb_get_property(c, 0, connection_.root(), property, XCB_ATOM_PIXMAP, 0, 1),
                              xcb_get_property_reply);
    if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) >= 4)
      wallpaper = *static_cast<const xcb_pixmap_t*>(xcb_get_property_value(answer.get()));
  }
  const std::uint8_t* source = wallpaper != XCB_PIXMAP_NONE
                                   ? grabber_.grab(wallpaper, patch.x, patch.y, patch.width, patch.height)
                                   : nullptr;
  for (int row = 0; row < patch.height; ++row) {
    std::uint8_t* target = at(pixels, stride, area, patch.x, patch.y + row);
    if (source)
      std::memcpy(target, source + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    else
      std::memset(target, 0, rowBytes);
  }
}

void WindowExcluder::paintLayer(std::uint8_t* pixels, int stride, const PixelRect& area, const Layer& layer,
                                const PixelRect& part) {
  const std::uint8_t* source =
      grabber_.grab(layer.window, part.x - layer.rect.x, part.y - layer.rect.y, part.width, part.height);
  if (!source) return;  // gone or unmapped meanwhile
  const std::size_t rowBytes = static_cast<std::size_t>(part.width) * 4;
  for (int row = 0; row < part.height; ++row) {
    std::uint8_t* target = at(pixels, stride, area, part.x, part.y + row);
    const std::uint8_t* from = source + static_cast<std::size_t>(row) * rowBytes;
    if (layer.depth != 32) {
      std::memcpy(target, from, rowBytes);
      continue;
    }
    // A window with an alpha channel holds premultiplied colour: draw it over what lies below.
    for (int x = 0; x < part.width; ++x, from += 4, target += 4) {
      const unsigned keep = 255u - from[3];
      for (int k = 0; k < 3; ++k)
        target[k] = static_cast<std::uint8_t>(std::min(255u, from[k] + (target[k] * keep + 127u) / 255u));
    }
  }
}

}  // namespace korvane::x11
