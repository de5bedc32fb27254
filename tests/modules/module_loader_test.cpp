// The loader of the modules, with test modules built in the forms it must tell apart: each
// failure is a text that names the feature and what is missing, a module is opened only when
// asked for, once, and a failed one is tried again.

#include "modules/module_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample/sample_interface.h"
#include "support/temp_dir.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// Whether the process has a file of this name mapped.
bool mapped(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + fileName) != std::string::npos) return true;
  return false;
}

modules::ModuleSpec spec(const std::string& name) {
  return {name, "The sample feature", "korvane-sample-package", kSampleInterface};
}

class ModuleLoader : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KORVANE_MODULE_DIR", KORVANE_TEST_MODULES, 1); }
  void TearDown() override { unsetenv("KORVANE_MODULE_DIR"); }
};

TEST_F(ModuleLoader, EachFailureNamesTheFeatureAndWhatIsMissing) {
  const std::string folder = KORVANE_TEST_MODULES;
  const std::string version = KORVANE_TEST_VERSION;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"nowhere", "The sample feature cannot be used: its module korvane-nowhere.so is not in " + folder +
                      " (reinstall the package korvane)."},
      {"needy",
       "The sample feature cannot be used: the library libkorvane-test-absent.so is missing (install "
       "the package korvane-sample-package)."},
      {"stale", "The sample feature cannot be used: " + folder +
                    "/korvane-stale.so belongs to Korvane 0.0.1, not " + version +
                    " (reinstall the package korvane)."},
      {"reshaped", "The sample feature cannot be used: " + folder +
                       "/korvane-reshaped.so has interface 99, not 3: it comes from another build of Korvane "
                       "(reinstall the package korvane)."},
      {"anonymous", "The sample feature cannot be used: " + folder +
                        "/korvane-anonymous.so is not Korvane's anonymous module."},
      {"misnamed", "The sample feature cannot be used: " + folder +
                       "/korvane-misnamed.so is not Korvane's misnamed module."},
  };
  for (const auto& c : cases) {
    const modules::LoadedModule module = modules::load(spec(c.name));
    EXPECT_FALSE(module) << c.name;
    EXPECT_EQ(module.error, c.text) << c.name;
  }
  // A module refused for its version or its entry is closed again.
  EXPECT_FALSE(mapped("korvane-stale.so"));
  EXPECT_FALSE(mapped("korvane-anonymous.so"));
}

TEST_F(ModuleLoader, AModuleIsOpenedWhenFirstAskedForAndKept) {
  EXPECT_FALSE(mapped("korvane-sample.so"));
  const modules::LoadedModule first = modules::load(spec("sample"));
  ASSERT_TRUE(first) << first.error;
  EXPECT_TRUE(first.error.empty());
  EXPECT_EQ(first.as<SampleInterface>().answer, 42);
  EXPECT_TRUE(mapped("korvane-sample.so"));

  // Kept: the same interface, even once the module's folder is no longer searched.
  setenv("KORVANE_MODULE_DIR", "/nonexistent", 1);
  const modules::LoadedModule again = modules::load(spec("sample"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.interface, first.interface);
}

// A module installed after a failed attempt is found at the next.
TEST_F(ModuleLoader, AFailedModuleIsTriedAgain) {
  TempDir folder;
  setenv("KORVANE_MODULE_DIR", folder.path().c_str(), 1);
  EXPECT_FALSE(modules::load(spec("late")));
  fs::copy_file(KORVANE_LATE_MODULE, folder / "korvane-late.so");
  const modules::LoadedModule module = modules::load(spec("late"));
  ASSERT_TRUE(module) << module.error;
  EXPECT_EQ(module.as<SampleInterface>().answer, 42);
}

// Without KORVANE_MODULE_DIR: an installed program's lib/korvane beside its bin folder, then
// the build's.
TEST(ModuleFolders, InstalledFolderFirstThenTheBuilds) {
  unsetenv("KORVANE_MODULE_DIR");
  const std::vector<std::string> folders = modules::searchFolders();
  ASSERT_EQ(folders.size(), 2u);
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(folders[0], (program.parent_path().parent_path() / "lib" / "korvane").string());
  EXPECT_EQ(fs::path(folders[1]).filename(), "korvane");
  EXPECT_EQ(fs::path(folders[1]).parent_path().filename(), "lib");
}

}  // namespace
}  // namespace korvane::test
