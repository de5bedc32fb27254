#include "support/private_homes.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace korvane::test {

namespace fs = std::filesystem;

namespace {

struct Home {
  const char* variable;
  const char* belowHome;  // its default below HOME when the variable is not set
};
constexpr Home kHomes[] = {{"HOME", ""},
                           {"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"},
                           {"XDG_CONFIG_HOME", ".config"},
                           {"XDG_STATE_HOME", ".local/state"}};

fs::path normal(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : resolved;
}

bool inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

constexpr std::string_view kPrefix = "korvane-test-home.";

struct PrivateHomes {
  std::vector<fs::path> realHomes;
  fs::path root;
  pid_t owner = ::getpid();

  PrivateHomes() {
    std::vector<fs::path> homes;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
      homes.emplace_back(entry->pw_dir);
    if (auto home = environment("HOME")) homes.emplace_back(*home);
    for (const fs::path& home : homes) {
      const fs::path n = normal(home);
      if (n.is_absolute() && n != n.root_path() &&
          std::find(realHomes.begin(), realHomes.end(), n) == realHomes.end())
        realHomes.push_back(n);
    }

    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) temporary = "/tmp";
    removeHomesOfEndedProcesses(temporary);
    std::string pattern = (temporary / (std::string(kPrefix) + std::to_string(owner) + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("korvane tests: cannot make the private homes");
      std::abort();
    }
    root = pattern;
    // A run by hand on the user's own display still finds the display's key; it is only read.
    if (!environment("XAUTHORITY") && !realHomes.empty() && fs::exists(realHomes.front() / ".Xauthority", ec))
      ::setenv("XAUTHORITY", (realHomes.front() / ".Xauthority").c_str(), 1);
    for (const Home& home : kHomes) {
      const fs::path folder = root / (std::string(home.variable) == "HOME" ? "home" : home.variable);
      fs::create_directories(folder, ec);
      ::setenv(home.variable, folder.c_str(), 1);
    }
  }

  ~PrivateHomes() { removeRoot(); }

  // A program that ends with _exit() after listing its tests leaves its folder: the next test
  // program removes it, once the process that made it is gone.
  static void removeHomesOfEndedProcesses(const fs::path& temporary) {
    std::error_code ec;
    for (fs::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const std::string rest = name.substr(kPrefix.size());
      const pid_t pid = static_cast<pid_t>(std::atol(rest.c_str()));
      std::error_code e2;
      if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH && it->is_directory(e2) && !it->is_symlink(e2))
        fs::remove_all(it->path(), e2);
    }
  }

  void removeRoot() {
    if (root.empty() || ::getpid() != owner) return;  // a forked child leaves the parent's folder alone
    std::error_code ignored;
    fs::remove_all(root, ignored);
    root.clear();
  }
};

PrivateHomes& privateHomes() {
  static PrivateHomes homes;
  return homes;
}

// Fails the test after which a home leads into the user's real home.
class RealHomeGuard : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::string& home : homesInRealHome())
      ADD_FAILURE() << "the test left a home in the user's real home: " << home;
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    // Some test programs end with _exit(), which skips static destructors.
    privateHomes().removeRoot();
  }
};

// Set up before main(): the homes are in place before Qt or a test reads them.
[[maybe_unused]] const bool kInstalled = [] {
  privateHomes();
  ::testing::UnitTest::GetInstance()->listeners().Append(new RealHomeGuard);
  return true;
}();

}  // namespace

const std::vector<fs::path>& realHomes() {
  return privateHomes().realHomes;
}

const fs::path& privateHomesRoot() {
  return privateHomes().root;
}

std::vector<std::string> homesInRealHome() {
  std::vector<fs::path> allowed = {normal(privateHomes().root)};
  if (auto temporary = environment("KORVANE_TEST_TMP")) allowed.push_back(normal(*temporary));
  std::vector<std::string> found;
  const std::optional<std::string> home = environment("HOME");
  for (const Home& entry : kHomes) {
    fs::path path;
    if (auto value = environment(entry.variable); value && fs::path(*value).is_absolute())
      path = *value;
    else if (home)
      path = fs::path(*home) / entry.belowHome;
    else
      continue;
    path = normal(path);
    bool allowedPath = false;
    for (const fs::path& folder : allowed) allowedPath = allowedPath || inside(path, folder);
    if (allowedPath) continue;
    for (const fs::path& real : realHomes())
      if (inside(path, real)) {
        found.push_back(std::string(entry.variable) + "=" + path.string());
        break;
      }
  }
  return found;
}

}  // namespace korvane::test
