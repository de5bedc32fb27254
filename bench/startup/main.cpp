// Start-up benchmark: Korvane from launch to its first window, on a private Xvfb, beside a
// minimal Qt 6 Widgets program started the same way, in alternating pairs:
//   - the time from launch until the window is mapped: the welcome window (a first run) and
//     the recording panel (a returning user);
//   - the processor time the program has used and its resident memory and threads 3 s later;
//   - the shared libraries it has mapped then, and which of the engines' (which Korvane loads
//     as modules when their feature is first used) are among them.
// Prints the medians, the ratios to the minimal program and each goal beside its figure, met or
// not; the last line says whether all are met.
//   bench_startup [PAIRS]   (5 by default)

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
  std::exit(1);
}

// The engines' libraries, as their file names begin.
const std::vector<std::string> kEngines = {"korvane-speech.so",
                                           "libtorch",
                                           "libc10",
                                           "libQt5",
                                           "korvane-filters.so",
                                           "libopencv",
                                           "libonnx",
                                           "libprotobuf",
                                           "korvane-recognition.so",
                                           "libpocketsphinx",
                                           "libsphinxbase",
                                           "korvane-livekit.so",
                                           "rtc-node",
                                           "korvane-imobiledevice.so",
                                           "libimobiledevice"};
// Those that the goals keep out until their feature is used.
const std::vector<std::string> kGoalEngines = {"libtorch", "libopencv", "libQt5", "libpocketsphinx",
                                               "rtc-node"};

struct Run {
  double ms = 0;     // launch → window mapped
  double cpu = 0;    // processor seconds 3 s later
  double rssMB = 0;  // resident memory then
  int threads = 0;
  int libraries = 0;  // shared libraries mapped
  std::set<std::string> engines;
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Connects to `display`. A server whose number was just handed over may not take connections
// yet (its socket is made after the number is chosen, and a busy machine can take seconds to
// run it): tries again each time the socket folder changes, or every 100 ms, until the server
// answers, and gives up only when the server has exited or after 60 s.
xcb_connection_t* connectTo(const std::string& display, pid_t server) {
  const auto limit = Clock::now() + std::chrono::seconds(60);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch >= 0) inotify_add_watch(watch, "/tmp/.X11-unix", IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
  for (;;) {
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(x)) {
      if (watch >= 0) close(watch);
      return x;
    }
    xcb_disconnect(x);
    int status = 0;
    if (server > 0 && waitpid(server, &status, WNOHANG) == server)
      fail("Xvfb on " + display + " exited before it took a connection");
    if (Clock::now() >= limit) fail("cannot reach " + display + " within 60 s");
    pollfd changed{watch, POLLIN, 0};
    poll(&changed, watch >= 0 ? 1 : 0, 100);
    char events[4096];
    if (watch >= 0)
      while (read(watch, events, sizeof events) > 0) {
      }
  }
}

// A private X server: its display name, once it takes connections.
std::string startXvfb(pid_t& server) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  server = fork();
  if (server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) fail("Xvfb did not start (apt install xvfb)");
  const std::string display = ":" + number;
  xcb_disconnect(connectTo(display, server));
  return display;
}

std::string windowName(xcb_connection_t* x, xcb_window_t window) {
  xcb_get_property_cookie_t cookie =
      xcb_get_property(x, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr);
  if (!reply) return {};
  const std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return name;
}

// Starts `program` and waits until a window titled `title` is mapped; the figures 3 s later.
Run launch(const std::string& display, pid_t server, const std::string& program, const std::string& title,
           const std::map<std::string, std::string>& environment) {
  xcb_connection_t* x = connectTo(display, server);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  bool shown = false;
  const auto limit = start + std::chrono::seconds(120);
  while (!shown && Clock::now() < limit) {
    pollfd wait{xcb_get_file_descriptor(x), POLLIN, 0};
    poll(&wait, 1, 200);
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (!shown && windowName(x, map->window) == title) {
          run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          shown = true;
        }
      }
      std::free(event);
    }
    if (xcb_connection_has_error(x)) fail("lost " + display);
  }
  xcb_disconnect(x);
  if (!shown) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fail(program + " showed no window titled \"" + title + "\" within 120 s");
  }

  std::this_thread::sleep_for(std::chrono::seconds(3));
  // Stopped, so that what is read of it and the processor time it has used are of this moment.
  kill(pid, SIGSTOP);
  int stopped = 0;
  if (waitpid(pid, &stopped, WUNTRACED) != pid || !WIFSTOPPED(stopped)) fail(program + " ended early");
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::istringstream status(readFile(proc / "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) run.rssMB = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) run.threads = std::atoi(line.c_str() + 8);
  }
  std::set<std::string> libraries;
  std::istringstream maps(readFile(proc / "maps"));
  while (std::getline(maps, line)) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos || line.find(".so", slash) == std::string::npos) continue;
    const std::string file = fs::path(line.substr(slash)).filename().string();
    libraries.insert(file);
    for (const std::string& engine : kEngines)
      if (file.rfind(engine, 0) == 0) run.engines.insert(file);
  }
  run.libraries = int(libraries.size());
  // Its processor time to the microsecond (/proc counts in clock ticks of 10 ms), user and system
  // (with the few milliseconds its end takes).
  kill(pid, SIGKILL);
  rusage usage{};
  if (wait4(pid, nullptr, 0, &usage) != pid) fail("cannot wait for " + program);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
  std::string name;
  std::vector<Run> runs;
  double of(double Run::*figure) const {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*figure);
    return median(values);
  }
  double ofInt(int Run::*figure) const {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*figure);
    return median(values);
  }
  std::set<std::string> engines() const {
    std::set<std::string> all;
    for (const Run& run : runs) all.insert(run.engines.begin(), run.engines.end());
    return all;
  }
};

// Settings, data, caches and the runtime folder of one user, fresh for each run.
std::map<std::string, std::string> freshUser(const fs::path& root, bool returning) {
  static int count = 0;
  const fs::path home = root / ("user-" + std::to_string(++count));
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  if (returning) {
    fs::create_directories(home / "config" / "Velmora");
    std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  }
  return {{"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
}

// The processors this process may run on (a taskset or a container's limit), not those online.
int allowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return int(sysconf(_SC_NPROCESSORS_ONLN));
  return CPU_COUNT(&set);
}

std::string loadAverage() {
  std::string text = readFile("/proc/loadavg");
  std::istringstream in(text);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  pid_t server = -1;
  const std::string display = startXvfb(server);
  const fs::path root = fs::temp_directory_path() / ("korvane-bench-startup-" + std::to_string(getpid()));
  fs::create_directories(root);

  const std::string before = loadAverage();
  Series minimal{"minimal Qt 6 Widgets program", {}};
  Series first{"Korvane, first run (welcome window)", {}};
  Series returning{"Korvane, returning user (recording panel)", {}};
  for (int pair = 0; pair < pairs; ++pair) {
    auto runMinimal = [&] {
      auto environment = freshUser(root, false);
      environment["DISPLAY"] = display;
      environment["QT_QPA_PLATFORM"] = "xcb";
      minimal.runs.push_back(launch(display, server, KORVANE_MINIMAL_PROGRAM, "Minimal Qt", environment));
    };
    auto runKorvane = [&](bool again) {
      auto environment = freshUser(root, again);
      environment["DISPLAY"] = display;
      environment["QT_QPA_PLATFORM"] = "xcb";
      (again ? returning : first)
          .runs.push_back(launch(display, server, KORVANE_PROGRAM, again ? "Korvane" : "Welcome to Korvane",
                                 environment));
    };
    if (pair % 2 == 0) {
      runMinimal();
      runKorvane(false);
      runKorvane(true);
    } else {
      runKorvane(true);
      runKorvane(false);
      runMinimal();
    }
    std::fprintf(stderr, "bench_startup: pair %d of %d done\n", pair + 1, pairs);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(root, ignored);

  std::printf("Start-up on a private Xvfb, %d alternating pairs, %d processors, load average %s -> %s\n",
              pairs, allowedProcessors(), before.c_str(), loadAverage().c_str());
  std::printf("%-44s %14s %9s %9s %8s %10s\n", "(medians)", "launch->shown", "CPU s", "RSS MB", "threads",
              "libraries");
  for (const Series* series : {&minimal, &first, &returning}) {
    std::printf("%-44s %11.0f ms %9.3f %9.1f %8.0f %10.0f\n", series->name.c_str(), series->of(&Run::ms),
                series->of(&Run::cpu), series->of(&Run::rssMB), series->ofInt(&Run::threads),
                series->ofInt(&Run::libraries));
  }
  // Each goal with its figure and whether it is met; the last line sums them all up.
  std::vector<std::string> missed;
  auto judge = [&](bool met, const Series& series, const char* figure) {
    if (!met) missed.push_back(series.name + ": " + figure);
    return met ? "met" : "NOT met";
  };
  std::string goalEngines;
  for (const std::string& name : kGoalEngines) goalEngines += (goalEngines.empty() ? "" : ", ") + name;
  for (const Series* series : {&first, &returning}) {
    const double time = series->of(&Run::ms) / minimal.of(&Run::ms);
    const double cpu = series->of(&Run::cpu) / std::max(1e-6, minimal.of(&Run::cpu));
    const double rss = series->of(&Run::rssMB);
    std::string list;
    bool goalEngine = false;
    for (const std::string& engine : series->engines()) {
      list += (list.empty() ? "" : ", ") + engine;
      for (const std::string& name : kGoalEngines)
        if (engine.rfind(name, 0) == 0) goalEngine = true;
    }
    std::printf("%s:\n", series->name.c_str());
    std::printf("  time %.2fx the minimal program's (goal <= 1.5x: %s)\n", time,
                judge(time <= 1.5, *series, "launch time"));
    std::printf("  CPU %.2fx the minimal program's (goal <= 1.5x: %s)\n", cpu,
                judge(cpu <= 1.5, *series, "processor time"));
    std::printf("  resident %.0f MB (goal < 80 MB: %s)\n", rss, judge(rss < 80, *series, "resident memory"));
    std::printf("  engines mapped: %s (goal: none of %s: %s)\n", list.empty() ? "none" : list.c_str(),
                goalEngines.c_str(), judge(!goalEngine, *series, "engines mapped"));
  }
  std::string verdict = missed.empty() ? "met" : "not met:";
  for (std::size_t i = 0; i < missed.size(); ++i) verdict += (i == 0 ? " " : "; ") + missed[i];
  std::printf("goals %s (threads and libraries are shown for comparison and have no goal)\n",
              verdict.c_str());
  return 0;
}
