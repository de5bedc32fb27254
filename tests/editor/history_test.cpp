#include <gtest/gtest.h>

#include "editor/editor_internal.h"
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

// Pruning can remove the first copies of the current second while later
// ones stay; the next copy of that second must still sort as the newest, not
// take a freed lower name and be pruned at once.
TEST(HistoryTest, ACopyMadeAfterPruningInTheSameSecondIsTheNewest) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(dir / "history");
    const std::string second = fileNameDate();
    // As pruning leaves it: the second's plain and " (2)" copies gone, " (3)" there.
    writeText(dir / "history" / ("project-" + second + " (3).json"), R"({"shadowBlur": 3})");
    s.setShadowBlur(40 + attempt);
    ASSERT_TRUE(s.saveProject());
    if (fileNameDate() != second) continue;  // the second ended in between: try again
    const auto versions = s.listVersions();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions.front().url.filename(), "project-" + second + " (4).json");
    EXPECT_EQ(readProjectFile(versions.front().url).shadowBlur, 40 + attempt);
    return;
  }
  GTEST_SKIP() << "every attempt crossed a second";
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

TEST(HistoryTest, FailedRestoreSaysWhyAndLeavesProjectAndStateAlone) {
  TempDir dir;
  auto opened = openEditor(dir.path());
  EditorState& s = *opened->state;
  s.setBackgroundPadding(0.1);
  ASSERT_TRUE(s.saveProject());
  const std::string saved = readText(dir / "project.json");
  writeText(dir / "elsewhere.json", R"({"backgroundPadding": 0.9})");
  fs::create_directories(dir / "history" / "project-2020-01-01T00-00-00Z.json");  // cannot be read as a file
  writeText(dir / "history" / "project-2020-01-02T00-00-00Z.json", R"({"backgroundPadding": "wide"})");

  LogCapture log;
  s.setBackgroundPadding(0.3);
  s.setHasUnsavedChanges(true);
  const struct {
    fs::path url;
    const char* why;
  } cases[] = {
      {dir / "elsewhere.json", "not one of this project's versions"},
      {dir / "history" / ".." / "elsewhere.json", "not one of this project's versions"},
      {dir / "history" / "project-2020-01-01T00-00-00Z.json", "could not be read"},
      {dir / "history" / "project-2020-01-02T00-00-00Z.json", "damaged"},
  };
  for (const auto& c : cases) {
    const EditorState::RestoreResult result = s.restoreVersion(c.url);
    EXPECT_FALSE(result.restored) << c.url;
    EXPECT_NE(result.failure.find(c.why), std::string::npos) << result.failure;
    EXPECT_NE(result.explanation().find("The project is as it was."), std::string::npos);
    EXPECT_EQ(readText(dir / "project.json"), saved) << c.url;
    EXPECT_EQ(s.backgroundPadding(), 0.3) << c.url;
    EXPECT_TRUE(s.hasUnsavedChanges()) << c.url;
    EXPECT_FALSE(s.loadProblem()) << c.url;
  }
  EXPECT_TRUE(log.contains("EditorState: failed to restore version: "));
}

TEST(HistoryTest, AVersionsMomentIsTheOneItsNameHoldsThoughCopyingChangedTheFileTimes) {
  TempDir dir;
  const std::vector<std::string> names = {
      "project-2024-03-04T15-07-09Z.json", "project-2024-03-04T15-09-30Z.json",
      "project-2024-03-04T15-09-30Z (2).json", "project-2024-11-30T08-00-00Z.json"};
  for (const std::string& name : names) writeText(dir / "history" / name, "{}");
  // As Save As or a backup leaves them: all written at one moment, in no order.
  const auto copied = fs::file_time_type::clock::now();
  for (const std::string& name : names) fs::last_write_time(dir / "history" / name, copied);
  writeText(dir / "history" / "project-notes.json", "{}");  // no moment in its name

  auto opened = openEditor(dir.path());
  const std::vector<EditorState::Version> versions = opened->state->listVersions();
  ASSERT_EQ(versions.size(), 5u);
  std::vector<std::string> order;
  for (const EditorState::Version& v : versions) order.push_back(v.url.filename().string());
  EXPECT_EQ(order, (std::vector<std::string>{"project-notes.json", names[3], names[2], names[1], names[0]}))
      << "the one without a moment goes by its file's time";
  const auto seconds = [](fs::file_time_type t) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
  };
  EXPECT_EQ(seconds(versions[4].date), 1709564829);  // 2024-03-04 15:07:09 UTC
  EXPECT_EQ(seconds(versions[1].date), 1732953600);  // 2024-11-30 08:00:00 UTC
  EXPECT_EQ(versions[2].date, versions[3].date);
}

}  // namespace
}  // namespace korvane
