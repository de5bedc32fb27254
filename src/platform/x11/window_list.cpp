#include "platform/x11/window_list.h"

#include <xcb/res.h>

#include <algorithm>
#include <deque>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

namespace {

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  const auto answer = reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                            xcb_get_property_reply);
  return answer && answer->type != XCB_ATOM_NONE;
}

// The client window inside a top-level window without WM_STATE: the first descendant,
// breadth first, that has it; the top-level itself when none has.
xcb_window_t clientOf(Connection& connection, xcb_window_t topLevel, xcb_atom_t wmState) {
  xcb_connection_t* c = connection.get();
  std::deque<std::pair<xcb_window_t, int>> queue{{topLevel, 0}};
  while (!queue.empty()) {
    const auto [window, depth] = queue.front();
    queue.pop_front();
    if (depth > 3) break;
    const auto tree = reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
      if (hasProperty(c, children[i], wmState)) return children[i];
      queue.emplace_back(children[i], depth + 1);
    }
  }
  return topLevel;
}

std::optional<std::int64_t> processOf(Connection& connection, xcb_window_t client, bool haveRes) {
  xcb_connection_t* c = connection.get();
  if (haveRes) {
    xcb_res_client_id_spec_t spec{client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto ids = reply(c, xcb_res_query_client_ids(c, 1, &spec), xcb_res_query_client_ids_reply);
    if (ids) {
      for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
           xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
          return static_cast<std::int64_t>(*xcb_res_client_id_value_value(it.data));
      }
    }
  }
  const xcb_atom_t netWmPid = connection.atom("_NET_WM_PID");
  if (netWmPid == XCB_ATOM_NONE) return std::nullopt;
  const auto answer =
      reply(c, xcb_get_property(c, 0, client, netWmPid, XCB_ATOM_CARDINAL, 0, 1), xcb_get_property_reply);
  if (answer && answer->format == 32 && xcb_get_property_value_length(answer.get()) >= 4)
    return static_cast<std::int64_t>(
        *static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get())));
  return std::nullopt;
}

bool haveResExtension(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
  if (!res || !res->present) return false;
  const auto version = reply(c, xcb_res_query_version(c, 1, 2), xcb_res_query_version_reply);
  return version && (version->server_major > 1 || version->server_minor >= 2);
}

}  // namespace

std::vector<xcb_window_t> stackingOrder(Connection& connection) {
  xcb_connection_t* c = connection.get();
  const auto tree = reply(c, xcb_query_tree(c, connection.root()), xcb_query_tree_reply);
  if (!tree) return {};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

std::vector<ShareableWindow> listShareableWindows(Connection& connection) {
  xcb_connection_t* c = connection.get();
  const std::vector<xcb_window_t> stack = stackingOrder(connection);
  if (connection.broken()) throw X11Error("The connection to the X display is broken");

  // Ask for every window's state at once, then read the answers.
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
  std::vector<xcb_get_geometry_cookie_t> geometryCookies;
  for (const xcb_window_t window : stack) {
    attributeCookies.push_back(xcb_get_window_attributes(c, window));
    geometryCookies.push_back(xcb_get_geometry(c, window));
  }
  const xcb_atom_t wmState = connection.atom("WM_STATE");
  const xcb_atom_t netWmName = connection.atom("_NET_WM_NAME");
  const bool haveRes = haveResExtension(c);

  std::vector<ShareableWindow> windows;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    const auto attributes = reply(c, attributeCookies[i], xcb_get_window_attributes_reply);
    const auto geometry = reply(c, geometryCookies[i], xcb_get_geometry_reply);
    if (!attributes || !geometry) continue;  // gone meanwhile
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
        attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
      continue;
    if (geometry->width == 0 || geometry->height == 0) continue;

    const xcb_window_t client =
        hasProperty(c, stack[i], wmState) ? stack[i] : clientOf(connection, stack[i], wmState);
    ShareableWindow window;
    window.windowID = client;
    window.frame = RectD{static_cast<double>(geometry->x + geometry->border_width),
                         static_cast<double>(geometry->y + geometry->border_width),
                         static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    window.ownerProcessID = processOf(connection, client, haveRes);
    window.title = textProperty(connection, client, netWmName);
    if (window.title.empty()) window.title = textProperty(connection, client, XCB_ATOM_WM_NAME);
    windows.push_back(std::move(window));
  }
  std::reverse(windows.begin(), windows.end());  // front first
  return windows;
}

xcb_window_t topLevelOf(Connection& connection, xcb_window_t window) {
  xcb_connection_t* c = connection.get();
  for (int depth = 0; depth < 64; ++depth) {
    const auto tree = reply(c, xcb_query_tree(c, window), xcb_query_tree_reply);
    if (!tree) return XCB_WINDOW_NONE;
    if (tree->parent == connection.root() || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

}  // namespace korvane::x11
