// The socket a later launch hands its arguments over: a socket file left by a program that
// ended is taken over; what the running program receives reaches it once it listens, and
// anything but a list of paths is dropped. (A second launch of the real program is in
// launch_test.cpp.)

#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(60000);
  while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return condition();
}

// Sends `bytes` as a later launch would, without blocking the running side; its answer.
QByteArray send(const QString& socketPath, const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  EXPECT_TRUE(waitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }));
  socket.write(bytes);
  QByteArray answer;
  waitFor([&] {
    answer += socket.readAll();
    return answer.endsWith('\n') || socket.state() == QLocalSocket::UnconnectedState;
  });
  return answer + socket.readAll();
}

TEST(SingleInstance, TakesOverALeftSocketAndReceivesPathListsOnly) {
  QTemporaryDir runtime(QDir::tempPath() + "/korvane-rt-XXXXXX");
  const QString path = runtime.filePath("korvane.socket");
  // A program that ended without removing its socket.
  std::ofstream(path.toStdString()) << "";
  app::SingleInstance instance(path);
  ASSERT_EQ(instance.claim({}), app::SingleInstance::Claim::first);

  std::vector<std::vector<fs::path>> received;
  // Handed over before the application was ready: kept until it is.
  EXPECT_EQ(send(path, R"(["/home/user/Demo.korvane"])"
                       "\n"),
            "taken\n");
  EXPECT_TRUE(received.empty());
  instance.setReceiver([&](const std::vector<fs::path>& paths) { received.push_back(paths); });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], std::vector<fs::path>{"/home/user/Demo.korvane"});

  for (const QByteArray& wrong : {QByteArray("not json\n"), QByteArray(R"({"paths": []})"
                                                                       "\n")}) {
    EXPECT_EQ(send(path, wrong), "");
  }
  EXPECT_EQ(send(path, "[]\n"), "taken\n");  // a launch with no arguments
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[1].empty());
}

TEST(SingleInstance, ASocketItCannotListenOnLeavesTheLaunchOnItsOwn) {
  app::SingleInstance instance("/nonexistent-folder/korvane.socket");
  EXPECT_EQ(instance.claim({}), app::SingleInstance::Claim::alone);
}

}  // namespace
}  // namespace korvane::test
