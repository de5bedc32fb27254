#pragma once

// What the two input trackers share: a thread that waits on X connections and a wake-up
// descriptor, and the selection of XInput2 raw events.

#include <xcb/xcb.h>

#include <cstdint>
#include <initializer_list>

namespace korvane::x11 {

class Connection;

// An eventfd that wakes a thread waiting in poll().
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  int fileDescriptor() const { return fd_; }
  void notify();
  void drain();

 private:
  int fd_ = -1;
};

// Announces XInput2 `minor` (2.0 or 2.2) on `connection` and selects the raw events in
// `mask` (XCB_INPUT_XI_EVENT_MASK_RAW_...) on the root window for all master devices. The
// announced version decides what the server delivers during another client's grab: to an
// XInput 2.0 client nothing, to 2.1 and later everything. False when XInput2 is missing.
bool selectRawEvents(Connection& connection, int minor, std::uint32_t mask);

// The XInput extension's major opcode, for telling its generic events apart (0 when absent).
std::uint8_t xinputOpcode(Connection& connection);

// Waits until one of the descriptors can be read or `timeoutMs` passed (-1: no limit).
// Returns false on an unexpected poll failure.
bool waitReadable(std::initializer_list<int> fds, int timeoutMs);

}  // namespace korvane::x11
