// Test runs keep out of the user's own folders: the homes every test binary gets, and the guard
// that fails a test leaving one of them in the user's real home.

#include "support/private_homes.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "codetyping/typing_sounds.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

bool startsWith(const fs::path& path, const fs::path& folder) {
  const auto [end, unused] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// Sets an environment variable (or removes it) for the lifetime of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The user's cache, settings and data are out of reach: the typing samples, which the export
// writes into the cache folder, land in the run's own folder however the binary was started.
TEST(PrivateHomes, TestsWriteNoFileIntoTheUsersHome) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_TRUE(user && user->pw_dir);
  const fs::path realHome = fs::weakly_canonical(user->pw_dir);
  const fs::path cache = fs::weakly_canonical(codetyping::soundCacheFolder());
  if (realHome != realHome.root_path()) {
    EXPECT_FALSE(startsWith(cache, realHome)) << cache;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      ASSERT_TRUE(value) << name;
      EXPECT_FALSE(startsWith(fs::weakly_canonical(value), realHome)) << name << "=" << value;
    }
  }
  EXPECT_TRUE(startsWith(cache, test::privateHomesRoot())) << cache;
  EXPECT_TRUE(test::homesInRealHome().empty());
}

// A home set into the real home, or left to its default below a real HOME, is found.
TEST(PrivateHomes, TheGuardFindsAHomeInTheRealHome) {
  ASSERT_FALSE(test::realHomes().empty());
  const fs::path real = test::realHomes().front();
  {
    ScopedVariable cache("XDG_CACHE_HOME", (real / ".cache").string());
    EXPECT_EQ(test::homesInRealHome(),
              std::vector<std::string>{"XDG_CACHE_HOME=" + (real / ".cache").string()});
  }
  {
    ScopedVariable home("HOME", real.string());
    ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    ScopedVariable relative("XDG_DATA_HOME", std::string("relative/share"));  // not absolute: ignored
    EXPECT_EQ(test::homesInRealHome(),
              (std::vector<std::string>{"HOME=" + real.string(),
                                        "XDG_DATA_HOME=" + (real / ".local/share").string(),
                                        "XDG_CONFIG_HOME=" + (real / ".config").string()}));
  }
  EXPECT_TRUE(test::homesInRealHome().empty());
}

}  // namespace
}  // namespace korvane
