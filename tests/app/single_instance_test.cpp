// The socket a later launch hands its arguments over: a socket file left by a program that
// ended is taken over; what the running program receives reaches it once it listens, and
// anything but a list of paths is dropped; the socket lies in a folder only the user can enter,
// and another user's program listening there gets nothing. (A second launch of the real program
// is in launch_test.cpp.)

#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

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

// An environment variable set (or unset, with nothing) for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<QByteArray>& value)
      : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name_, *value);
    else
      qunsetenv(name_);
  }
  const char* name_;
  std::optional<QByteArray> old_;
};

struct PrivateFolderCase {
  const char* name;
  // Makes (or leaves out) what lies at `mine` ("korvane-<uid>" in the temporary folder) and
  // the runtime folder; false when this machine cannot make it.
  std::function<bool(const QString& temporary, const QString& mine, const QString& runtime)> prepare;
  bool runtimeSet;
  enum Where { runtimeFolder, ownFolder, nowhere } where;  // where the socket lies
};

TEST(SingleInstance, TheSocketLiesInAFolderOnlyTheUserCanEnter) {
  const auto folder = [](const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
  };
  using W = PrivateFolderCase;
  const std::vector<PrivateFolderCase> cases = {
      {"a private runtime folder", [&](auto&, auto&, const QString& rt) { return folder(rt, 0700); }, true,
       W::runtimeFolder},
      {"no runtime folder: one is made", [](auto&, auto&, auto&) { return true; }, false, W::ownFolder},
      {"a runtime folder that is missing", [](auto&, auto&, auto&) { return true; }, true, W::ownFolder},
      {"a runtime folder others can enter", [&](auto&, auto&, const QString& rt) { return folder(rt, 0755); },
       true, W::ownFolder},
      {"a runtime folder of another user",
       [&](auto&, auto&, const QString& rt) {
         return ::geteuid() == 0 && folder(rt, 0700) &&
                ::chown(QFile::encodeName(rt).constData(), 65534, 65534) == 0;
       },
       true, W::ownFolder},
      {"the own folder's name taken by a folder others can write in",
       [&](auto&, const QString& mine, auto&) { return folder(mine, 0777); }, false, W::nowhere},
      {"the own folder's name taken by a link",
       [&](const QString& tmp, const QString& mine, auto&) {
         return folder(tmp + "/elsewhere", 0700) && QFile::link(tmp + "/elsewhere", mine);
       },
       false, W::nowhere},
      {"the own folder's name taken by another user's folder",
       [&](auto&, const QString& mine, auto&) {
         return ::geteuid() == 0 && folder(mine, 0700) &&
                ::chown(QFile::encodeName(mine).constData(), 65534, 65534) == 0;
       },
       false, W::nowhere},
  };
  for (const PrivateFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir temporary(QDir::tempPath() + "/korvane-tmp-XXXXXX");
    const QString mine = temporary.filePath(QString("korvane-%1").arg(::getuid()));
    const QString runtime = temporary.filePath("runtime");
    if (!c.prepare(temporary.path(), mine, runtime)) {
      std::printf("cannot be made here: skipped \"%s\"\n", c.name);
      continue;
    }
    ScopedVariable tmpdir("TMPDIR", temporary.path().toUtf8());
    ScopedVariable runtimeDir("XDG_RUNTIME_DIR",
                              c.runtimeSet ? std::optional(runtime.toUtf8()) : std::nullopt);
    const QString socket = app::SingleInstance::defaultSocketPath();
    if (c.where == W::nowhere) {
      EXPECT_TRUE(socket.isEmpty()) << socket.toStdString();
      app::SingleInstance instance(socket);
      EXPECT_EQ(instance.claim({}), app::SingleInstance::Claim::alone);
      continue;
    }
    ASSERT_FALSE(socket.isEmpty());
    const QString expected = c.where == W::runtimeFolder ? runtime : mine;
    EXPECT_EQ(QFileInfo(socket).path(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    app::SingleInstance instance(socket);
    EXPECT_EQ(instance.claim({}), app::SingleInstance::Claim::first);
  }
}

// Listens on `path` as the user nobody, in a process of its own, as another user of the machine
// would: answers "taken" to whatever it receives, and counts the bytes.
class StrangersListener {
 public:
  explicit StrangersListener(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int ready[2], done[2], result[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0 || ::pipe(result) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork from here on.
      ::close(ready[0]);
      ::close(done[1]);
      ::close(result[0]);
      const gid_t group = 65534;
      if (::setgroups(1, &group) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(2);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 4) != 0)
        ::_exit(3);
      (void)!::write(ready[1], "r", 1);
      long received = 0;
      pollfd watched[2] = {{listener, POLLIN, 0}, {done[0], POLLIN, 0}};
      while (::poll(watched, 2, -1) > 0 && !(watched[1].revents & (POLLIN | POLLHUP))) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        char buffer[4096];
        pollfd reading[2] = {{connection, POLLIN, 0}, {done[0], POLLIN, 0}};
        while (::poll(reading, 2, -1) > 0 && (reading[0].revents & (POLLIN | POLLHUP))) {
          const ssize_t n = ::read(connection, buffer, sizeof buffer);
          if (n <= 0) break;
          received += n;
          if (buffer[n - 1] == '\n') (void)!::write(connection, "taken\n", 6);
        }
        ::close(connection);
      }
      (void)!::write(result[1], &received, sizeof received);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    ::close(result[1]);
    done_ = done[1];
    result_ = result[0];
    char byte = 0;
    listening_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~StrangersListener() {
    if (done_ >= 0) ::close(done_);
    if (result_ >= 0) ::close(result_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  StrangersListener(const StrangersListener&) = delete;
  StrangersListener& operator=(const StrangersListener&) = delete;

  bool listening() const { return listening_; }
  // Ends the listener: the bytes it received.
  long received() {
    ::close(done_);
    done_ = -1;
    long count = -1;
    if (::read(result_, &count, sizeof count) != sizeof count) return -1;
    return count;
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  int result_ = -1;
  bool listening_ = false;
};

// Another user listening where the launch looks (a runtime folder that others can write in):
// the launch hands it nothing and opens its own window.
TEST(SingleInstance, AnotherUsersListenerGetsNothingAndTheLaunchRunsOnItsOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  QTemporaryDir shared(QDir::tempPath() + "/korvane-shared-XXXXXX");
  ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
  const QString path = shared.filePath("korvane.socket");
  StrangersListener stranger(path.toStdString());
  ASSERT_TRUE(stranger.listening());

  app::SingleInstance instance(path);
  EXPECT_EQ(instance.claim({"/home/user/Secret plans.korvane"}), app::SingleInstance::Claim::alone);
  EXPECT_EQ(stranger.received(), 0);
  EXPECT_TRUE(QFileInfo::exists(path)) << "another user's socket is left alone";
}

TEST(SingleInstance, ASocketItCannotListenOnLeavesTheLaunchOnItsOwn) {
  app::SingleInstance instance("/nonexistent-folder/korvane.socket");
  EXPECT_EQ(instance.claim({}), app::SingleInstance::Claim::alone);
}

}  // namespace
}  // namespace korvane::test
