#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  const bool ok = error == nullptr && xcb_connection_has_error(connection) == 0;
  std::free(error);
  return ok;
}

std::unique_ptr<Connection> Connection::open(const std::string& displayName) {
  int screenNumber = 0;
  xcb_connection_t* connection =
      xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  if (const int code = xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    const char* shown = displayName.empty() ? std::getenv("DISPLAY") : displayName.c_str();
    throw X11Error("Cannot connect to the X display " + std::string(shown ? shown : "(DISPLAY not set)") +
                   " (error " + std::to_string(code) + ")");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || !it.data) {
    xcb_disconnect(connection);
    throw X11Error("The X display has no screen " + std::to_string(screenNumber));
  }
  return std::unique_ptr<Connection>(new Connection(connection, it.data, displayName));
}

Connection::~Connection() {
  xcb_disconnect(connection_);
}

xcb_atom_t Connection::atom(std::string_view name) {
  const std::string key(name);
  if (const auto found = atoms_.find(key); found != atoms_.end()) return found->second;
  const auto answer =
      reply(connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()),
            xcb_intern_atom_reply);
  if (!answer) return XCB_ATOM_NONE;
  atoms_.emplace(key, answer->atom);
  return answer->atom;
}

std::string Connection::atomName(xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  const auto answer = reply(connection_, xcb_get_atom_name(connection_, atom), xcb_get_atom_name_reply);
  if (!answer) return {};
  return std::string(xcb_get_atom_name_name(answer.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(answer.get())));
}

void Connection::sync() {
  reply(connection_, xcb_get_input_focus(connection_), xcb_get_input_focus_reply);
}

std::string textProperty(Connection& connection, xcb_window_t window, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return {};
  const auto answer =
      reply(connection.get(),
            xcb_get_property(connection.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            xcb_get_property_reply);
  if (!answer || answer->format != 8) return {};
  const int length = xcb_get_property_value_length(answer.get());
  if (length <= 0) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(answer.get())),
                     static_cast<std::size_t>(length));
}

}  // namespace korvane::x11
