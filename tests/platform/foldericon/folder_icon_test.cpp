// A package folder's icon in file managers: GIO's "metadata::custom-icon" and
// the Icon= key of a .directory file, both naming the package's Preview.png,
// set on every save.

#include <QProcess>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/editor_fixture.h"
#include "folder_icon_bus.h"
#include "platform/foldericon/folder_icon.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

std::string fileUri(const fs::path& file) {
  return QUrl::fromLocalFile(QString::fromStdString(file.string()))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

// Why GIO's metadata cannot be checked here, if it cannot: a build without GIO,
// or no gvfs metadata daemon or session bus to keep it.
std::optional<std::string> gioMetadataMissing() {
  if (!FolderIcon::hasGio()) return "this build has no GIO";
  if (!fs::exists("/usr/libexec/gvfsd-metadata")) return "gvfs (its metadata daemon) is not installed";
  if (!test::sessionBusAnswers) return "no session bus answers (run the binary under dbus-run-session)";
  return std::nullopt;
}

// The folder's metadata::custom-icon as the gio tool reads it.
std::optional<std::string> gioCustomIcon(const fs::path& folder) {
  QProcess gio;
  gio.start("gio", {"info", "-a", "metadata::custom-icon", QString::fromStdString(folder.string())});
  if (!gio.waitForFinished(60000) || gio.exitCode() != 0) return std::nullopt;
  const QString marker = "metadata::custom-icon: ";
  for (const QString& line : QString::fromUtf8(gio.readAllStandardOutput()).split('\n')) {
    const qsizetype at = line.indexOf(marker);
    if (at >= 0) return line.mid(at + marker.size()).trimmed().toStdString();
  }
  return std::nullopt;
}

bool gioSet(const fs::path& folder, const std::string& value) {
  return QProcess::execute("gio", {"set", QString::fromStdString(folder.string()), "metadata::custom-icon",
                                   QString::fromStdString(value)}) == 0;
}

TEST(FolderIconDirectoryFile, NamesTheIconInTheDesktopEntryGroupAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string existing;
    std::string expected;
  };
  const Case cases[] = {
      {"no file", "", "[Desktop Entry]\nIcon=./Preview.png\n"},
      {"another icon",
       "[Desktop Entry]\nIcon=folder-videos\nIcon[de]=ordner\n[Dolphin]\nViewMode=1\nIcon=kept\n",
       "[Desktop Entry]\nIcon=./Preview.png\nIcon[de]=ordner\n[Dolphin]\nViewMode=1\nIcon=kept\n"},
      {"no icon yet", "[Dolphin]\nTimestamp=1\n\n[Desktop Entry]\nComment=Mine\n",
       "[Dolphin]\nTimestamp=1\n\n[Desktop Entry]\nIcon=./Preview.png\nComment=Mine\n"},
      {"no Desktop Entry group", "[Dolphin]\nViewMode=1",
       "[Desktop Entry]\nIcon=./Preview.png\n[Dolphin]\nViewMode=1\n"},
      {"spaces around the key", "[Desktop Entry]\r\n Icon = old\r\n",
       "[Desktop Entry]\nIcon=./Preview.png\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FolderIcon::directoryFileWithIcon(c.existing, "./Preview.png"), c.expected) << c.name;
}

TEST(FolderIcon, WritesTheDirectoryFileOnlyForAPictureThatIsThere) {
  TempDir dir;
  const fs::path package = dir / "A.korvane";
  fs::create_directories(package);
  FolderIcon::Outcome outcome = FolderIcon::setCustomIcon(package, "Preview.png");
  EXPECT_TRUE(outcome.directoryFileError);
  EXPECT_FALSE(fs::exists(package / ".directory")) << "no icon that names a missing picture";

  writeText(package / "Preview.png", "picture");
  outcome = FolderIcon::setCustomIcon(package, "Preview.png");
  EXPECT_EQ(outcome.directoryFileError, std::nullopt);
  EXPECT_EQ(readText(package / ".directory"), "[Desktop Entry]\nIcon=./Preview.png\n");

  // Unchanged when it already names the picture; nothing is left beside it.
  writeText(package / ".directory", "[Desktop Entry]\nIcon=./Preview.png\nComment=mine\n");
  const auto written = fs::last_write_time(package / ".directory");
  EXPECT_EQ(FolderIcon::setCustomIcon(package, "Preview.png").directoryFileError, std::nullopt);
  EXPECT_EQ(fs::last_write_time(package / ".directory"), written);
  EXPECT_EQ(readText(package / ".directory"), "[Desktop Entry]\nIcon=./Preview.png\nComment=mine\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(package)) ++entries;
  EXPECT_EQ(entries, 2u);
}

TEST(FolderIcon, LeavesADirectoryFileThatIsALinkAlone) {
  TempDir dir;
  const fs::path package = dir / "A.korvane";
  writeText(package / "Preview.png", "picture");
  writeText(dir / "elsewhere", "[Desktop Entry]\nIcon=other\n");
  fs::create_symlink(dir / "elsewhere", package / ".directory");
  EXPECT_TRUE(FolderIcon::setCustomIcon(package, "Preview.png").directoryFileError);
  EXPECT_EQ(readText(dir / "elsewhere"), "[Desktop Entry]\nIcon=other\n");
  EXPECT_TRUE(fs::is_symlink(package / ".directory"));
}

TEST(FolderIcon, SetsGioCustomIconToThePicturesUri) {
  if (const auto missing = gioMetadataMissing()) {
    GTEST_SKIP() << "GIO metadata not checked: " << *missing;
  }
  TempDir dir;
  const fs::path package = dir / "My Project ä.korvane";
  writeText(package / "Preview.png", "picture");
  const FolderIcon::Outcome outcome = FolderIcon::setCustomIcon(package, "Preview.png");
  ASSERT_EQ(outcome.gioError, std::nullopt) << *outcome.gioError;
  EXPECT_EQ(gioCustomIcon(package), fileUri(package / "Preview.png"));
}

TEST(FolderIcon, SavingAProjectMakesItsPreviewTheFolderIcon) {
  const std::optional<std::string> missing = gioMetadataMissing();
  if (missing) std::printf("GIO metadata not checked, only the .directory file: %s\n", missing->c_str());
  TempDir dir;
  const fs::path package = dir / "Saved.korvane";
  test::writeMovie(package / "recording" / "channel-2-display-0.mov", 1.0);
  // A custom icon left from elsewhere (a moved package) is replaced by the save.
  if (!missing) {
    ASSERT_TRUE(gioSet(package, fileUri(dir / "old" / "Preview.png")));
  }

  auto opened = test::openEditor(package, [](EditorServices& services) {
    services.writeThumbnail = EditorServices::standard().writeThumbnail;
  });
  ASSERT_TRUE(opened->state->saveProject());
  EXPECT_TRUE(test::pumpUntil([&] { return fs::exists(package / ".directory"); }));
  EXPECT_TRUE(fs::exists(package / "Preview.png"));
  EXPECT_EQ(readText(package / ".directory"), "[Desktop Entry]\nIcon=./Preview.png\n");
  if (!missing) {
    const std::string expected = fileUri(package / "Preview.png");
    EXPECT_TRUE(test::pumpUntil([&] { return gioCustomIcon(package) == expected; }))
        << "metadata::custom-icon is " << gioCustomIcon(package).value_or("unset");
  }
}

}  // namespace
}  // namespace korvane
