// A server that accepts the connection and then says nothing: LiveKit's client would wait for
// it for half a minute. The join fails after the controller's ten seconds with plain words,
// and leaving while it waits ends at once; the client gives up on the connection by itself
// later, and nothing of the room is held then.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/livekit/ffi_client.h"
#include "platform/livekit/livekit_room_client.h"
#include "room/room_controller.h"
#include "support/pump_until.h"

namespace korvane::livekit {
namespace {

using korvane::test::pumpUntil;
using Kind = room::ConnectionState::Kind;

// Accepts every connection on the loopback address, reads what comes and never writes a byte.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  bool listening() const { return port_ != 0; }
  int accepted() const { return accepted_; }
  // Connections the client still holds open.
  int open() const { return accepted_ - closed_; }

 private:
  void serve() {
    std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    while (::poll(watched.data(), watched.size(), -1) >= 0 && !watched[0].revents) {
      if (watched[1].revents & POLLIN) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
          watched.push_back({connection, POLLIN, 0});
          ++accepted_;
        }
      }
      for (std::size_t i = 2; i < watched.size(); ++i) {
        if (!watched[i].revents) continue;
        char buffer[4096];
        if (::read(watched[i].fd, buffer, sizeof buffer) > 0) continue;
        ::close(watched[i].fd);  // the client closed it
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i--));
        ++closed_;
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

TEST(LiveKitSilentServer, TheJoinFailsAfterTenSecondsAndLeavingWhileItWaitsEndsAtOnce) {
  std::string error;
  ASSERT_NE(FfiClient::open(defaultLibraryLocation(), error), nullptr) << error;
  const std::int64_t handlesBefore = FfiClient::liveHandles();
  SilentServer server;
  ASSERT_TRUE(server.listening());
  room::LiveKitRoomController::Options options;
  options.client = std::make_shared<LiveKitRoomClient>();
  auto controller = std::make_unique<room::LiveKitRoomController>(options);

  // Close (or Escape) in the dialog while connecting: the controller is disconnected while the
  // client still waits for the server.
  controller->connect(server.url(), "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return server.open() == 1; }));
  bool disconnected = false;
  controller->disconnect([&] { disconnected = true; });
  ASSERT_TRUE(pumpUntil([&] { return disconnected; }));
  EXPECT_EQ(server.open(), 1) << "the disconnection waited for the client to give up";
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);

  // Waiting: the join fails before the client gives up by itself.
  controller->connect(server.url(), "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return server.accepted() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
  EXPECT_EQ(controller->connection(),
            room::ConnectionState::failed("The server did not answer: nothing came back from " +
                                          server.url() + " within 10 seconds."));
  EXPECT_GE(server.open(), 1) << "the join failed only when the client gave up";

  // The client gives up on both connections in its own time; the rooms it held go with them.
  controller.reset();
  EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; }, 120000));
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

}  // namespace
}  // namespace korvane::livekit
