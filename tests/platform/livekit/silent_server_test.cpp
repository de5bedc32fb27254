// Servers that go quiet during a join: one that accepts the connection and then says nothing
// (LiveKit's client would wait for it for half a minute), and one that opens the signalling
// connection and then says nothing more. The join fails after the controller's limits with
// words that say how far it came, and leaving while it waits ends at once; the client gives up
// on the connection by itself later, and nothing of the room is held then.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "join_steps.h"
#include "platform/livekit/ffi_client.h"
#include "platform/livekit/livekit_room_client.h"
#include "room/room_controller.h"
#include "support/pump_until.h"

namespace korvane::livekit {
namespace {

using korvane::test::pumpUntil;
using Kind = room::ConnectionState::Kind;

// Accepts every connection on the loopback address and reads what comes. Silent: never writes a
// byte. Else it answers each WebSocket request (the signalling connection opens) and then never
// writes another byte.
class SilentServer {
 public:
  enum class Answer { nothing, handshakeOnly };
  explicit SilentServer(Answer answer = Answer::nothing) : answer_(answer) {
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
  // WebSocket requests answered.
  int answered() const { return answered_; }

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
        const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          if (answer_ == Answer::handshakeOnly) answerHandshake(watched[i].fd, std::string(buffer, got));
          continue;
        }
        requests_.erase(watched[i].fd);
        ::close(watched[i].fd);  // the client closed it
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i--));
        ++closed_;
      }
    }
    for (std::size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
  }

  // Once the request's head is in: "101 Switching Protocols" with the key's answer.
  void answerHandshake(int fd, const std::string& bytes) {
    std::string& request = requests_[fd];
    if (request.find("\r\n\r\n") != std::string::npos) return;  // answered already
    request += bytes;
    if (request.find("\r\n\r\n") == std::string::npos) return;
    std::string key;
    for (std::size_t at = 0; at < request.size();) {
      const std::size_t end = request.find("\r\n", at);
      const std::string line = request.substr(at, end - at);
      if (QByteArray::fromStdString(line.substr(0, line.find(':'))).toLower() == "sec-websocket-key")
        key = QByteArray::fromStdString(line.substr(line.find(':') + 1)).trimmed().toStdString();
      at = end + 2;
      if (line.empty()) break;
    }
    const QByteArray accept =
        QCryptographicHash::hash(QByteArray::fromStdString(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"),
                                 QCryptographicHash::Sha1)
            .toBase64();
    const std::string response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept.toStdString() + "\r\n\r\n";
    (void)!::write(fd, response.data(), response.size());
    ++answered_;
  }

  const Answer answer_;
  std::map<int, std::string> requests_;  // by connection: what came before the answer
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

std::unique_ptr<room::LiveKitRoomController> controllerWithLimits(std::chrono::milliseconds answer,
                                                                  std::chrono::milliseconds stall) {
  room::LiveKitRoomController::Options options;
  options.client = std::make_shared<LiveKitRoomClient>();
  options.answerTimeout = answer;
  options.stallTimeout = stall;
  return std::make_unique<room::LiveKitRoomController>(options);
}

TEST(LiveKitSilentServer, TheJoinFailsAfterTheAnswerLimitAndLeavingWhileItWaitsEndsAtOnce) {
  std::string error;
  ASSERT_NE(FfiClient::open(defaultLibraryLocation(), error), nullptr) << error;
  const std::int64_t handlesBefore = FfiClient::liveHandles();
  SilentServer server;
  ASSERT_TRUE(server.listening());
  auto controller = controllerWithLimits(std::chrono::seconds(2), std::chrono::minutes(2));

  // Close (or Escape) in the dialog while connecting: the controller is disconnected while the
  // client still waits for the server.
  controller->connect(server.url(), "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return server.open() == 1; }));
  bool disconnected = false;
  controller->disconnect([&] { disconnected = true; });
  ASSERT_TRUE(pumpUntil([&] { return disconnected; }));
  EXPECT_EQ(server.open(), 1) << "the disconnection waited for the client to give up";
  EXPECT_EQ(controller->connection().kind, Kind::disconnected);

  // Waiting: the join fails before the client gives up by itself, and no step of it was taken
  // for an answer.
  controller->connect(server.url(), "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return server.accepted() == 2; }));
  ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
  EXPECT_EQ(controller->connection(),
            room::ConnectionState::failed("The server did not answer: nothing came back from " +
                                          server.url() + " within 2 seconds."));
  EXPECT_GE(server.open(), 1) << "the join failed only when the client gave up";

  // The client gives up on both connections in its own time; the rooms it held go with them.
  controller.reset();
  EXPECT_TRUE(pumpUntil([&] { return server.open() == 0; }, 120000));
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

// The signalling connection opens and nothing more comes. With the limits the program uses, the
// controller's join fails at that step, saying so and naming its limit, before LiveKit's client
// gives up by itself (after its four tries of 5 s). A room joined beside it is left to the
// client's own limits: it reports the one step, and its failure says the same without a limit.
TEST(LiveKitSilentServer, AServerThatOpensTheSignallingAndThenSaysNothingStallsAtThatStep) {
  std::string error;
  ASSERT_NE(FfiClient::open(defaultLibraryLocation(), error), nullptr) << error;
  const std::int64_t handlesBefore = FfiClient::liveHandles();
  SilentServer server(SilentServer::Answer::handshakeOnly);
  ASSERT_TRUE(server.listening());
  const std::string stalled =
      "The server answered but did not let Korvane into the room: nothing more came from " + server.url();

  room::LiveKitRoomController::Options options;
  options.client = std::make_shared<LiveKitRoomClient>();
  auto controller = std::make_unique<room::LiveKitRoomController>(options);
  controller->connect(server.url(), "TOKEN");
  ASSERT_TRUE(pumpUntil([&] { return server.answered() >= 1; }));
  auto steps = std::make_shared<test::JoinSteps>();
  {
    std::shared_ptr<room::Room> room = LiveKitRoomClient().makeRoom();
    room->setEvents(steps);
    room->join(server.url(), "TOKEN", steps->done());

    ASSERT_TRUE(pumpUntil([&] { return !controller->connection().is(Kind::connecting); }));
    EXPECT_EQ(controller->connection().kind, Kind::failed);
    EXPECT_EQ(controller->connection().message, stalled + " within 15 seconds.");
    controller.reset();

    ASSERT_TRUE(pumpUntil([&] { return steps->ended(); }, 120000));
    EXPECT_EQ(steps->steps(), std::vector<room::JoinStep>{room::JoinStep::answered});
    EXPECT_EQ(steps->error(), stalled + ".");
  }
  // (The client keeps the opened signalling connections of its failed tries: not looked at.)
  EXPECT_TRUE(pumpUntil([&] { return FfiClient::liveHandles() == handlesBefore; }))
      << FfiClient::liveHandles() - handlesBefore << " handles left";
}

}  // namespace
}  // namespace korvane::livekit
