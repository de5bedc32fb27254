#pragma once

// A connection to the X server over XCB, with the few helpers every part of the X11 capture
// layer needs. One connection serves one thread: the display list and the window list use
// one on the main thread, each capture source opens its own for its own thread.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace korvane::x11 {

class X11Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
// A reply (or event) of XCB, freed when it goes.
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply of `cookie` with XCB's `fn` (xcb_get_geometry_reply, ...). An error
// gives an empty reply; the error is dropped rather than queued as an event.
template <class Cookie, class Fn>
auto reply(xcb_connection_t* connection, Cookie cookie, Fn fn) {
  using ReplyT =
      std::remove_pointer_t<std::invoke_result_t<Fn, xcb_connection_t*, Cookie, xcb_generic_error_t**>>;
  xcb_generic_error_t* error = nullptr;
  Reply<ReplyT> result(fn(connection, cookie, &error));
  std::free(error);
  return result;
}

// Sends a checked request's cookie and waits: true when the server accepted it.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie);

class Connection {
 public:
  // Connects to `displayName`, or to $DISPLAY when it is empty. Throws X11Error.
  static std::unique_ptr<Connection> open(const std::string& displayName = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  int fileDescriptor() const { return xcb_get_file_descriptor(connection_); }
  // The name it was opened with (empty for $DISPLAY).
  const std::string& displayName() const { return displayName_; }
  // True once the connection broke (the server went away or a protocol error closed it).
  bool broken() const { return xcb_connection_has_error(connection_) != 0; }

  // The atom of `name`, made when missing; cached. 0 when the server did not answer.
  xcb_atom_t atom(std::string_view name);
  // The name of `atom`; empty when it has none.
  std::string atomName(xcb_atom_t atom);

  void flush() { xcb_flush(connection_); }
  // A round trip: when it returns, the server has handled every request sent before.
  void sync();

 private:
  Connection(xcb_connection_t* connection, xcb_screen_t* screen, std::string displayName)
      : connection_(connection), screen_(screen), displayName_(std::move(displayName)) {}

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  std::string displayName_;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// A text property of a window (STRING, UTF8_STRING, ...), empty when absent.
std::string textProperty(Connection& connection, xcb_window_t window, xcb_atom_t property);

}  // namespace korvane::x11
