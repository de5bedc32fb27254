#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "model/project_data.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::openEditor;
using test::readText;
using test::TempDir;
using test::writeText;

std::vector<fs::path> historyFiles(const fs::path& package) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(package / "history")) files.push_back(entry.path());
  return files;
}

TEST(HistoryTest, OneVersionPerChangedSaveEvenWithinOneSecond) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  EXPECT_TRUE(s.listVersions().empty());

  s.setBackgroundPadding(0.1);
  ASSERT_TRUE(s.saveProject());
  ASSERT_TRUE(s.saveProject());
  EXPECT_EQ(s.listVersions().size(), 1u) << "an unchanged save adds no version";

  s.setBackgroundPadding(0.2);
  ASSERT_TRUE(s.saveProject());
  const auto versions = s.listVersions();
  ASSERT_EQ(versions.size(), 2u) << "a second copy in the same second keeps the first";
  EXPECT_EQ(readText(versions[0].url), readText(dir / "project.json")) << "newest first";
  EXPECT_EQ(readProjectFile(versions[1].url).backgroundPadding, 0.1);
  EXPECT_TRUE(versions[0].name.starts_with("20")) << versions[0].name;
  EXPECT_NE(versions[0].name.find(' '), std::string::npos) << versions[0].name;
  EXPECT_EQ(versions[0].name.find('-'), std::string::npos) << versions[0].name;

  // Going back to an older content is a change against the newest copy.
  s.setBackgroundPadding(0.1);
  ASSERT_TRUE(s.saveProject());
  EXPECT_EQ(s.listVersions().size(), 3u);
}

TEST(HistoryTest, KeepsTheNewestFiftyAndIgnoresForeignFiles) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  writeText(dir / "history" / "notes.txt", "mine");
  writeText(dir / "history" / "other.json", "{}");
  for (int i = 1; i <= 55; ++i) {
    s.setShadowBlur(i);
    ASSERT_TRUE(s.saveProject());
  }
  const auto versions = s.listVersions();
  ASSERT_EQ(versions.size(), 50u);
  EXPECT_EQ(readProjectFile(versions.front().url).shadowBlur, 55);
  EXPECT_EQ(readProjectFile(versions.back().url).shadowBlur, 6) << "the five oldest were removed";
  EXPECT_EQ(historyFiles(dir.path()).size(), 52u);
  EXPECT_TRUE(fs::exists(dir / "history" / "notes.txt"));
  EXPECT_TRUE(fs::exists(dir / "history" / "other.json"));
}

TEST(HistoryTest, RestoreReplacesTheProjectAndReloadsTheState) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  s.clock().setDuration(10);  // room for a zoom region that can be loaded back
  s.setBackgroundPadding(0.1);
  s.addZoomRegion(0);
  ASSERT_TRUE(s.saveProject());
  const fs::path first = s.listVersions().front().url;
  s.setBackgroundPadding(0.2);
  ASSERT_TRUE(s.saveProject());

  // Restoring the newest version while project.json equals it adds none.
  s.restoreVersion(s.listVersions().front().url);
  EXPECT_EQ(s.listVersions().size(), 2u);
  EXPECT_EQ(s.backgroundPadding(), 0.2);

  s.setBackgroundPadding(0.3);  // unsaved, discarded by the restore
  s.setHasUnsavedChanges(true);
  s.restoreVersion(first);
  EXPECT_EQ(s.backgroundPadding(), 0.1);
  EXPECT_EQ(s.zoomRegions().size(), 1u);
  EXPECT_FALSE(s.hasUnsavedChanges());
  EXPECT_EQ(readText(dir / "project.json"), readText(first));
  EXPECT_TRUE(fs::exists(first)) << "the restored version stays in the history";
  EXPECT_EQ(s.listVersions().size(), 2u) << "project.json as saved was already the newest version";
}

TEST(HistoryTest, FailedRestoreLeavesProjectAndStateAlone) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  s.setBackgroundPadding(0.1);
  ASSERT_TRUE(s.saveProject());
  const std::string saved = readText(dir / "project.json");
  writeText(dir / "elsewhere.json", R"({"backgroundPadding": 0.9})");
  fs::create_directories(dir / "history" / "project-2020-01-01T00-00-00Z.json");  // cannot be read as a file

  LogCapture log;
  s.setBackgroundPadding(0.3);
  s.setHasUnsavedChanges(true);
  for (const fs::path& url : {dir / "elsewhere.json", dir / "history" / "project-2020-01-01T00-00-00Z.json",
                              dir / "history" / ".." / "elsewhere.json"}) {
    s.restoreVersion(url);
    EXPECT_EQ(readText(dir / "project.json"), saved) << url;
    EXPECT_EQ(s.backgroundPadding(), 0.3) << url;
    EXPECT_TRUE(s.hasUnsavedChanges()) << url;
  }
  EXPECT_TRUE(log.contains("EditorState: failed to restore version: "));
}

}  // namespace
}  // namespace korvane
