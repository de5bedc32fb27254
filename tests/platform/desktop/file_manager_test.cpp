// Showing a file in the file manager: the file manager on the session bus is asked to select
// it; without one, or when it fails, the folder opens.

#include "platform/desktop/file_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrl>

#include <optional>

#include "support/media_qt_app.h"
#include "support/private_session_bus.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::optional<bool> selected;
  std::vector<fs::path> opened;
};

Outcome reveal(const fs::path& item, QDBusConnection bus) {
  Outcome outcome;
  RevealRoutes routes{bus, [&](const fs::path& folder) { outcome.opened.push_back(folder); },
                      [&](bool selected) { outcome.selected = selected; }};
  revealInFileManager(item, routes);
  const QDeadlineTimer deadline(30000);
  while (!outcome.selected && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return outcome;
}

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

}  // namespace
}  // namespace korvane
