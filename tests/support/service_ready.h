#pragma once

// Waiting for a private server that a test started until it serves. A server's socket file is
// there before the server listens on it, and a busy machine can take seconds from the one to
// the other: a test is handed a server only once a client's request has been answered.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::test {

// Whether the child process `pid` has ended. It is left for its owner to reap.
inline bool childEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Asks `answers` again every 20 ms until it holds: true. False once the server's process `pid`
// has ended, or after `limit` (generous: the wait ends as soon as the server answers).
inline bool waitUntilServing(pid_t pid, const std::function<bool()>& answers,
                             std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!answers()) {
    if (childEnded(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Runs a program found on PATH, its output thrown away: whether it exited with 0.
inline bool succeeds(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the PulseAudio server `server` ("unix:/…/native") answers a client: `pactl info`
// against it succeeds. It answers once it has loaded the modules it was started with.
inline bool pulseServerAnswers(const std::string& server) {
  return succeeds({"pactl", "--server=" + server, "info"});
}

}  // namespace korvane::test
