// Showing a file in the file manager: the file manager on the session bus is asked to select
// it; without one, or when it fails, the folder opens; when that fails too, the caller is told why.

#include "platform/desktop/file_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

#include <fstream>
#include <optional>
#include <string>

#include "support/media_qt_app.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::optional<bool> selected;
  std::vector<fs::path> opened;
};

Outcome reveal(const fs::path& item, QDBusConnection bus) {
  Outcome outcome;
  RevealRoutes routes{bus,
                      [&](const fs::path& folder, const std::function<void(const QString&)>& finished) {
                        outcome.opened.push_back(folder);
                        finished({});
                      },
                      [&](const RevealOutcome& settled) {
                        EXPECT_NE(settled.shown, RevealOutcome::Shown::failed);
                        outcome.selected = settled.shown == RevealOutcome::Shown::selected;
                      }};
  revealInFileManager(item, routes);
  const QDeadlineTimer deadline(30000);
  while (!outcome.selected && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return outcome;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

TEST(FileManager, TheFileManagerOnTheBusSelectsTheFile) {
  test::coreApplication();
  test::PrivateSessionBus bus;
  test::FakeFileManager manager(bus.connect("file-manager"));
  const fs::path item = "/tmp/Exports/My Demo #1.mp4";
  const Outcome outcome = reveal(item, bus.connect("app"));
  ASSERT_EQ(outcome.selected, true);
  EXPECT_TRUE(outcome.opened.empty());
  ASSERT_EQ(manager.shown.size(), 1u);
  ASSERT_EQ(manager.shown[0].size(), 1);
  // A file URI, its unsafe characters escaped, that names the file itself.
  EXPECT_EQ(manager.shown[0][0], "file:///tmp/Exports/My%20Demo%20%231.mp4");
  EXPECT_EQ(QUrl(manager.shown[0][0]).toLocalFile().toStdString(), item.string());
}

TEST(FileManager, WithoutAFileManagerOrWhenItFailsTheFolderOpens) {
  test::coreApplication();
  test::PrivateSessionBus bus;
  const fs::path item = "/tmp/Exports/clip.gif";
  {
    const Outcome outcome = reveal(item, bus.connect("nobody-answers"));
    EXPECT_EQ(outcome.selected, false);
    EXPECT_EQ(outcome.opened, std::vector<fs::path>{"/tmp/Exports"});
  }
  {
    test::FakeFileManager manager(bus.connect("failing-manager"), /*fails=*/true);
    const Outcome outcome = reveal(item, bus.connect("app"));
    EXPECT_EQ(outcome.selected, false);
    EXPECT_EQ(outcome.opened, std::vector<fs::path>{"/tmp/Exports"});
    EXPECT_EQ(manager.shown.size(), 1u);
  }
  {
    // No session bus at all.
    const Outcome outcome = reveal(item, QDBusConnection("not-connected"));
    EXPECT_EQ(outcome.selected, false);
    EXPECT_EQ(outcome.opened, std::vector<fs::path>{"/tmp/Exports"});
  }
}

// No file manager on the bus, and the folder opener is missing or cannot open folders (no
// handler for them in the XDG settings): the reveal fails and says why, instead of nothing.
TEST(FileManager, WhenTheFolderCannotBeOpenedEitherTheRevealFailsAndSaysWhy) {
  test::coreApplication();
  test::TempDir bin;
  const fs::path folder = bin / "Exports";
  fs::create_directories(folder);
  const fs::path item = folder / "clip.mp4";
  auto revealWithOpener = [&](const char* script) {
    fs::remove(bin / "xdg-open");
    if (script) {
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << script << "\n";
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    const ScopedEnv path("PATH", QByteArray::fromStdString(bin.path().string()));
    std::optional<RevealOutcome> outcome;
    RevealRoutes routes{QDBusConnection("not-connected"), {}, [&](const RevealOutcome& o) { outcome = o; }};
    revealInFileManager(item, routes);
    const QDeadlineTimer deadline(30000);
    while (!outcome && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return outcome.value_or(RevealOutcome{RevealOutcome::Shown::selected, "no answer"});
  };
  {
    const RevealOutcome outcome = revealWithOpener(nullptr);
    EXPECT_EQ(outcome.shown, RevealOutcome::Shown::failed);
    EXPECT_TRUE(outcome.error.contains("xdg-open")) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains("not installed")) << outcome.error.toStdString();
  }
  {
    // What xdg-open says when no program is set for folders.
    const RevealOutcome outcome =
        revealWithOpener("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3");
    EXPECT_EQ(outcome.shown, RevealOutcome::Shown::failed);
    EXPECT_EQ(outcome.error.toStdString(), "xdg-open could not open \"" + folder.string() +
                                               "\": no method available for opening '" + folder.string() +
                                               "'");
  }
  {
    const RevealOutcome outcome = revealWithOpener("exit 4");
    EXPECT_EQ(outcome.shown, RevealOutcome::Shown::failed);
    EXPECT_TRUE(outcome.error.endsWith("it ended with status 4")) << outcome.error.toStdString();
  }
  {
    // The opener is handed the folder itself; a clean exit is success.
    const fs::path seen = bin / "seen";
    const RevealOutcome outcome = revealWithOpener(("echo \"$1\" > '" + seen.string() + "'").c_str());
    EXPECT_EQ(outcome.shown, RevealOutcome::Shown::folderOpened);
    EXPECT_TRUE(outcome.error.isEmpty());
    std::string line;
    std::getline(std::ifstream(seen), line);
    EXPECT_EQ(line, folder.string());
  }
}

// A file (the help) opened with the desktop's program for it: the opener's exit is awaited, so
// that "no program for this type" is told instead of taken for success.
TEST(FileManager, AFileOpensWithTheDesktopsProgramOrSaysWhyNot) {
  test::coreApplication();
  test::TempDir bin;
  const fs::path file = bin / "README.md";
  std::ofstream(file) << "# Korvane";
  auto openWith = [&](const char* script) {
    fs::remove(bin / "xdg-open");
    if (script) {
      std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << script << "\n";
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    const ScopedEnv path("PATH", QByteArray::fromStdString(bin.path().string()));
    std::optional<QString> error;
    openFileWithDesktop(file, [&](const QString& said) { error = said; });
    const QDeadlineTimer deadline(30000);
    while (!error && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return error.value_or("no answer");
  };
  EXPECT_EQ(openWith("echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3").toStdString(),
            "xdg-open could not open \"" + file.string() + "\": no method available for opening '" +
                file.string() + "'");
  const QString missing = openWith(nullptr);
  EXPECT_TRUE(missing.contains("xdg-open") && missing.contains("not installed")) << missing.toStdString();
  EXPECT_FALSE(missing.contains("file manager")) << missing.toStdString();
  EXPECT_EQ(openWith("exit 0"), QString());
}

}  // namespace
}  // namespace korvane
