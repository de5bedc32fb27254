#pragma once

// A PulseAudio daemon of the test's own, with the modules the test loads: a null sink (whose
// monitor must never count as an input) and whatever sources the test asks for.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pulse/pulseaudio.h>

#include "platform/pulse/pulse_client.h"
#include "support/service_ready.h"
#include "support/temp_dir.h"

extern char** environ;

namespace korvane::test {

// Polls `condition` until it holds; false after `timeout`. For waits on another process.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class TestPulseDaemon {
 public:
  // `modules`: "module-sine-source source_name=… rate=…", loaded after the null sink.
  explicit TestPulseDaemon(const std::vector<std::string>& modules) : modules_(modules) { start(); }
  ~TestPulseDaemon() { stop(); }
  TestPulseDaemon(const TestPulseDaemon&) = delete;
  TestPulseDaemon& operator=(const TestPulseDaemon&) = delete;

  const std::string& server() const { return server_; }

  // Ends the daemon (as a restart of the sound server does) and waits until it is gone.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // Starts it again on the same socket, with the same modules.
  void start() {
    if (pid_ > 0) return;
    const std::string dir = runtime_.path().string();
    std::filesystem::create_directories(runtime_.path() / "pulse");
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    const std::string socket = dir + "/native";
    std::vector<std::string> args = {
        "pulseaudio",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "-n",
        "--disallow-exit",
        "--use-pid-file=no",
        "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
        "--load=module-null-sink sink_name=korvane_test"};
    for (const std::string& module : modules_) args.push_back("--load=" + module);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/pulse",
                                    "HOME=" + dir};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("PATH=", 0) == 0) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start pulseaudio");
    server_ = "unix:" + socket;
    // Handed out once it answers: its socket is there before it listens.
    if (!waitUntilServing(pid_,
                          [&] { return std::filesystem::exists(socket) && pulseServerAnswers(server_); })) {
      stop();
      throw std::runtime_error("PulseAudio did not start");
    }
  }

 private:
  std::vector<std::string> modules_;
  TempDir runtime_;
  pid_t pid_ = -1;
  std::string server_;
};

// Takes the source `name` away from the server, as unplugging its device does: unloads the
// module that made it. False when there is no such source.
inline bool unplugSource(const std::string& server, const std::string& name) {
  PulseClient client(server, "Korvane test");
  PulseClient::Lock lock(client);
  struct Query {
    const PulseClient* client;
    std::uint32_t module = PA_INVALID_INDEX;
  } query{&client};
  client.wait(pa_context_get_source_info_by_name(
      client.context(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& q = *static_cast<Query*>(data);
        if (eol == 0 && info) q.module = info->owner_module;
        q.client->signal();
      },
      &query));
  if (query.module == PA_INVALID_INDEX) return false;
  return client.wait(pa_context_unload_module(
      client.context(), query.module,
      [](pa_context*, int, void* data) { static_cast<const PulseClient*>(data)->signal(); }, &client));
}

}  // namespace korvane::test
