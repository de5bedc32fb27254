// The built program on the test display, with settings and data folders of its own: the
// first run shows the welcome window, a later run the recording panel.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace korvane::test {
namespace {

// Waits (bounded) until xdotool finds a window whose title matches `pattern`.
bool windowAppears(const QString& pattern) {
  QProcess search;
  search.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", pattern});
  if (!search.waitForFinished(60000)) {
    search.kill();
    search.waitForFinished();
    return false;
  }
  return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

class Program {
 public:
  explicit Program(const TempDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(KORVANE_PROGRAM, {});
  }
  ~Program() {
    process_.kill();
    process_.waitForFinished();
  }
  bool running() { return process_.waitForStarted() && process_.state() == QProcess::Running; }

 private:
  QProcess process_;
};

TEST(Launch, FirstRunShowsTheWelcomeWindowLaterRunsThePanel) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  TempDir home;
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    EXPECT_TRUE(windowAppears("^Welcome to Korvane$"));
  }
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    EXPECT_TRUE(windowAppears("^Korvane$"));
  }
}

}  // namespace
}  // namespace korvane::test
