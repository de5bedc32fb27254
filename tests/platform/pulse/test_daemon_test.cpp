// The tests' own PulseAudio daemon is handed to a test only once it answers: its socket file is
// there before it listens, and on a busy machine the time between can be long.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pulse/pulse_client.h"
#include "pulse_test_support.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The program `name` on the PATH, or "".
std::string onPath(const std::string& name) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  std::string dir;
  while (std::getline(path, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
  return {};
}

// Sets PATH for its lifetime.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : before_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", before_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::string before_;
};

TEST(TestPulseDaemon, IsHandedOutOnlyOnceItAnswers) {
  const std::string real = onPath("pulseaudio");
  ASSERT_FALSE(real.empty());
  // A daemon slow to listen: "pulseaudio" first on the PATH binds the socket it is given (a
  // file that takes no connection), and half a second later runs the real daemon, which finds
  // the socket stale and takes it over.
  test::TempDir bin;
  {
    std::ofstream script(bin / "pulseaudio");
    script
        << "#!/bin/sh\n"
           "for arg; do\n"
           "  case \"$arg\" in *module-native-protocol-unix*) socket=${arg#*socket=}; socket=${socket%% *};; "
           "esac\n"
           "done\n"
           "python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \"$socket\"\n"
           "sleep 0.5\n"
           "exec "
        << real << " \"$@\"\n";
  }
  fs::permissions(bin / "pulseaudio", fs::perms::owner_all);
  ScopedPath path(bin.path().string() + ":" + std::getenv("PATH"));

  test::TestPulseDaemon daemon({});
  try {
    PulseClient client(daemon.server(), "Korvane test");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  // Once more after a restart, on the same socket.
  daemon.stop();
  daemon.start();
  try {
    PulseClient client(daemon.server(), "Korvane test");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "after a restart: " << e.what();
  }
}

}  // namespace
}  // namespace korvane
