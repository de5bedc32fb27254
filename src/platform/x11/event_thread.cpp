#include "platform/x11/event_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace korvane::x11 {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal() {
  ::close(fd_);
}

void WakeSignal::notify() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
}

void WakeSignal::drain() {
  std::uint64_t value = 0;
  [[maybe_unused]] const auto read = ::read(fd_, &value, sizeof value);
}

bool selectRawEvents(Connection& connection, int minor, std::uint32_t mask) {
  xcb_connection_t* c = connection.get();
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
  if (!xinput || !xinput->present) return false;
  const auto version = reply(c, xcb_input_xi_query_version(c, 2, static_cast<std::uint16_t>(minor)),
                             xcb_input_xi_query_version_reply);
  if (!version || version->major_version < 2) return false;
  struct {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
  } selection{};
  selection.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  selection.header.mask_len = 1;
  selection.bits = mask;
  return succeeded(c, xcb_input_xi_select_events_checked(c, connection.root(), 1, &selection.header));
}

std::uint8_t xinputOpcode(Connection& connection) {
  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection.get(), &xcb_input_id);
  return xinput && xinput->present ? xinput->major_opcode : 0;
}

bool waitReadable(std::initializer_list<int> fds, int timeoutMs) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  const int result = ::poll(polled.data(), polled.size(), timeoutMs);
  return result >= 0 || errno == EINTR;
}

}  // namespace korvane::x11
