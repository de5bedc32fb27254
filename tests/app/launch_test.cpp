// The built program on the test display, with settings and data folders of its own: the
// first run shows the welcome window, a later run the recording panel.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/desktop_driver.h"
#include "editor/editor_fixture.h"
#include "support/temp_dir.h"

namespace korvane::test {
namespace {

// What xprop reads of the window's workspace hints: on every desktop, and sticky.
bool onEveryWorkspace(const QString& window) {
  QProcess xprop;
  xprop.start("xprop", {"-id", window, "_NET_WM_DESKTOP", "_NET_WM_STATE"});
  if (!xprop.waitForFinished(60000) || xprop.exitCode() != 0) return false;
  const QString hints = QString::fromUtf8(xprop.readAllStandardOutput());
  EXPECT_TRUE(hints.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << hints.toStdString();
  EXPECT_TRUE(hints.contains("_NET_WM_STATE_STICKY")) << hints.toStdString();
  return hints.contains("_NET_WM_DESKTOP(CARDINAL) = 4294967295") && hints.contains("_NET_WM_STATE_STICKY");
}

// The folders of one user: settings, data and caches, and a runtime folder of its own (where
// the running program's socket lies, so that tests side by side never meet).
struct Home {
  TempDir dir;
  QTemporaryDir runtime{QDir::tempPath() + "/korvane-rt-XXXXXX"};
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir / name; }
  const std::filesystem::path& path() const { return dir.path(); }
};

class Program {
 public:
  explicit Program(const Home& home, const QStringList& arguments = {},
                   const std::filesystem::path& folder = {}) {
    if (!folder.empty()) process_.setWorkingDirectory(QString::fromStdString(folder.string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    env.insert("XDG_CACHE_HOME", QString::fromStdString((home / "cache").string()));
    env.insert("XDG_RUNTIME_DIR", home.runtime.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(KORVANE_PROGRAM, arguments);
  }
  ~Program() {
    process_.kill();
    process_.waitForFinished();
  }
  bool running() { return process_.waitForStarted() && process_.state() == QProcess::Running; }
  // Whether it has ended by now, without waiting.
  bool ended() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(0); }
  qint64 pid() const { return process_.processId(); }
  // Waits for the program to end by itself: its exit code, or -1 when it crashed or hung.
  int finished() {
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kPatience)) return -1;
    if (process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
};

// The first run shows the welcome window; Ctrl+Q there ends the program normally (its
// teardown included); a later run shows the recording panel.
TEST(Launch, FirstRunShowsTheWelcomeWindowLaterRunsThePanel) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  Home home;
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    const QString welcome = windowAppears("^Welcome to Korvane$");
    ASSERT_FALSE(welcome.isEmpty());
    ASSERT_TRUE(pressUntil(program.pid(), welcome, {"ctrl+q"}, [&] { return program.ended(); }));
    EXPECT_EQ(program.finished(), 0);
  }
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    EXPECT_FALSE(windowAppears("^Korvane$").isEmpty());
  }
}

// What of the engines' libraries a running program has mapped: each name found in its maps.
std::vector<std::string> enginesMapped(qint64 pid, const std::vector<std::string>& names) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(all.empty());
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (all.find(name) != std::string::npos) found.push_back(name);
  return found;
}

// The engines are modules loaded when their feature is first used: a start maps none of them
// nor their libraries (libtorch brings Qt 5 along), neither up to the welcome window nor up to
// a returning user's recording panel.
TEST(Launch, AStartLoadsNoEngine) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  const std::vector<std::string> engines = {
      "korvane-speech.so", "libtorch", "libc10", "libQt5", "korvane-filters.so", "libopencv", "libonnx",
      "libprotobuf", "korvane-recognition.so", "libpocketsphinx", "libsphinxbase", "korvane-livekit.so",
      "rtc-node", "korvane-napi-stub",
      // Debian's libavfilter and libavdevice bring pocketsphinx, OpenBLAS and some sixty more:
      // the media layer opens them when a filter graph or the webcam first needs them.
      "libavfilter", "libavdevice", "libopenblas"};
  Home home;
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    ASSERT_FALSE(windowAppears("^Welcome to Korvane$", program.pid()).isEmpty());
    std::vector<std::string> welcome = engines;
    // The iPhone listing too: only the recording panel lists devices.
    welcome.insert(welcome.end(), {"korvane-imobiledevice.so", "libimobiledevice"});
    EXPECT_EQ(enginesMapped(program.pid(), welcome), std::vector<std::string>{});
    // No sound is made or decoded before a window shows: the editors' click and key sounds
    // wait for the first editor.
    EXPECT_FALSE(std::filesystem::exists(home / "cache" / "Velmora" / "mouse_click_v2.caf"));
    EXPECT_FALSE(std::filesystem::exists(home / "cache" / "Velmora" / "keystroke_1.caf"));
  }
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  {
    Program program(home);
    ASSERT_TRUE(program.running());
    ASSERT_FALSE(windowAppears("^Korvane$", program.pid()).isEmpty());
    EXPECT_EQ(enginesMapped(program.pid(), engines), std::vector<std::string>{});
  }
}

// The recording panel and the teleprompter stay on screen when the user switches workspaces:
// both carry the window manager's hints for every workspace.
TEST(Launch, ThePanelAndTheTeleprompterAreOnEveryWorkspace) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  Home home;
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  Program program(home);
  ASSERT_TRUE(program.running());
  const QString panel = windowAppears("^Korvane$", program.pid());
  ASSERT_FALSE(panel.isEmpty());
  EXPECT_TRUE(onEveryWorkspace(panel));
  QString teleprompter;
  ASSERT_TRUE(pressUntil(program.pid(), panel, {"ctrl+t"}, [&] {
    return !(teleprompter = windowNow(program.pid(), "^Teleprompter$")).isEmpty();
  }));
  EXPECT_TRUE(onEveryWorkspace(teleprompter));
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

// A second launch hands its path to the program running already and ends: the project opens
// in the first process, never in a second one; a launch without arguments ends as well.
TEST(Launch, ASecondLaunchHandsItsPathToTheRunningProgram) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  Home home;
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
  writeMovie(home / "Handed Over" / "recording" / "channel-2-display-0.mp4", 1.0);
  Program first(home);
  ASSERT_TRUE(first.running());
  ASSERT_FALSE(windowAppears("^Korvane$", first.pid()).isEmpty());

  // A relative path, from the second launch's own folder.
  Program second(home, {"Handed Over"}, home.path());
  EXPECT_EQ(second.finished(), 0);
  EXPECT_FALSE(windowAppears("^Handed Over$", first.pid()).isEmpty());

  Program third(home);
  EXPECT_EQ(third.finished(), 0);
}

// ---- Quitting with a recording never saved ----

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// Records from the panel (into `working`, where the recording's folder shows that it started)
// for as long as the start takes and stops: the recording's editor window, or empty. A key
// pressed while the program is still busy with what came before can go unheard (a shortcut
// of a window whose menu is not up yet), so each is pressed until it has done its work;
// Start Recording does nothing once a recording is under way.
QString recordAndStop(Program& program, const QString& panel, const std::filesystem::path& working) {
  if (!pressUntil(program.pid(), panel, {"ctrl+r"}, [&] { return !entries(working).empty(); })) return {};
  QString editor;
  pressUntil(program.pid(), panel, {"ctrl+shift+r"},
             [&] { return !(editor = windowNow(program.pid(), "^Recording ")).isEmpty(); });
  return editor;
}

// Turns the test display's key repeat off. A key that xdotool presses on a starved machine can
// stay down past the repeat delay before its release comes, and the server repeats it: a Tab
// repeated moves on from "Don't Save" to "Cancel" or back to "Save".
bool keysNeverRepeat() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
  xcb_generic_error_t* error = xcb_request_check(
      connection, xcb_change_keyboard_control_checked(connection, XCB_KB_AUTO_REPEAT_MODE, &off));
  const bool changed = error == nullptr;
  std::free(error);
  xcb_get_keyboard_control_reply_t* control =
      xcb_get_keyboard_control_reply(connection, xcb_get_keyboard_control(connection), nullptr);
  const bool repeats = !control || control->global_auto_repeat != XCB_AUTO_REPEAT_MODE_OFF;
  std::free(control);
  xcb_disconnect(connection);
  return changed && !repeats;
}

// The window that has the keyboard. With no window manager nothing but the test moves it.
QString focusedWindow() {
  QProcess get;
  get.start("xdotool", {"getwindowfocus"});
  if (!get.waitForFinished(60000) || get.exitCode() != 0) return {};
  return QString::fromUtf8(get.readAllStandardOutput()).trimmed();
}

// Gives `window` the keyboard; true once it has it.
bool focus(const QString& window) {
  QDeadlineTimer deadline(kPatience);
  while (!deadline.hasExpired()) {
    if (xdotool({"windowfocus", "--sync", window}) && focusedWindow() == window) return true;
    QThread::msleep(100);
  }
  return false;
}

// The window (as xdotool numbers them) that `window` is a dialog of, or empty when it is none's.
QString dialogOf(const QString& window) {
  QProcess xprop;
  xprop.start("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"});
  if (!xprop.waitForFinished(60000) || xprop.exitCode() != 0) return {};
  const QString hints = QString::fromUtf8(xprop.readAllStandardOutput());
  if (!hints.contains("_NET_WM_WINDOW_TYPE_DIALOG")) return {};
  // "WM_TRANSIENT_FOR(WINDOW): window id # 0x1c00007"
  const qsizetype at = hints.indexOf("window id # ");
  if (at < 0) return {};
  bool ok = false;
  const qulonglong id = hints.mid(at + 12).section('\n', 0, 0).trimmed().toULongLong(&ok, 16);
  return ok ? QString::number(id) : QString();
}

// What the program shows, for a failure's message: each visible window's id, title and the
// window it is a dialog of, and which has the keyboard.
std::string windowsShown(qint64 pid) {
  std::string text = "windows:";
  for (const QString& window : visibleWindows(pid)) {
    QProcess name;
    name.start("xdotool", {"getwindowname", window});
    name.waitForFinished(60000);
    text += " " + window.toStdString() + " \"" +
            QString::fromUtf8(name.readAllStandardOutput()).trimmed().toStdString() + "\"";
    if (const QString owner = dialogOf(window); !owner.isEmpty())
      text += " (dialog of " + owner.toStdString() + ")";
  }
  return text + "; focus " + focusedWindow().toStdString();
}

// What each of the program's threads is doing, for a failure's message: its name, its state
// (R running, S or D waiting) and, when waiting, the kernel function it waits in.
std::string threadsOf(qint64 pid) {
  std::string text = "threads:";
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string stat = readText(task.path() / "stat");
    const std::size_t name = stat.find(" ("), state = stat.rfind(") ");
    if (name == std::string::npos || state == std::string::npos || state + 2 >= stat.size()) continue;
    text += " " + stat.substr(name + 2, state - name - 2) + " " + stat[state + 2];
    if (const std::string wchan = readText(task.path() / "wchan"); !wchan.empty() && wchan != "0")
      text += " in " + wchan;
    text += ";";
  }
  return text;
}

// The save prompt shown now: a dialog of one of `editors`, shown by the program, whose id is
// not in `known` (the windows there already, the prompts answered); empty when there is none.
// `editor` is set to the editor it asks about.
QString promptNow(qint64 pid, const QStringList& editors, const QStringList& known,
                  QString* editor = nullptr) {
  for (const QString& window : visibleWindows(pid)) {
    if (known.contains(window)) continue;
    const QString owner = dialogOf(window);
    if (!editors.contains(owner)) continue;
    if (editor) *editor = owner;
    return window;
  }
  return {};
}

// Answers "Don't Save" in the next save prompt (see promptNow). It gets the keyboard, and Tab
// (from the default "Save" to "Don't Save", in each desktop's order of the buttons) and Space
// answer it; it has gone before this returns. The editor it asked about, or empty.
QString answerDontSave(qint64 pid, const QStringList& editors, QStringList& known) {
  QDeadlineTimer deadline(kPatience);
  QString prompt, editor;
  while ((prompt = promptNow(pid, editors, known, &editor)).isEmpty()) {
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "no prompt came; " << windowsShown(pid);
      return {};
    }
    QThread::msleep(100);
  }
  known << prompt;
  if (!focus(prompt) || !xdotool({"key", "Tab", "space"})) return {};
  deadline.setRemainingTime(kPatience);
  while (visibleWindows(pid).contains(prompt)) {
    if (deadline.hasExpired()) {
      ADD_FAILURE() << "the prompt " << prompt.toStdString() << " stayed; " << windowsShown(pid);
      return {};
    }
    QThread::msleep(100);
  }
  return editor;
}

void completeOnboarding(const Home& home) {
  std::filesystem::create_directories(home / "config" / "Velmora");
  std::ofstream(home / "config" / "Velmora" / "Korvane.conf") << "[General]\nonboardingCompleted=true\n";
}

// Quit (Ctrl+Q) in the editor of a fresh recording, then "Don't Save": the recording is deleted
// and the program ends, rather than bringing the recording panel back.
TEST(Launch, QuitAfterDontSaveOnAFreshRecordingEndsTheProgram) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  Home home;
  completeOnboarding(home);
  const std::filesystem::path working = home / "data" / "Velmora" / "Recordings" / "InProgress";
  ASSERT_TRUE(keysNeverRepeat());
  Program program(home);
  ASSERT_TRUE(program.running());
  const QString panel = windowAppears("^Korvane$", program.pid());
  ASSERT_FALSE(panel.isEmpty());
  const QString editor = recordAndStop(program, panel, working);
  ASSERT_FALSE(editor.isEmpty()) << "no editor opened on the recording";
  ASSERT_EQ(entries(working).size(), 1u);

  QStringList known = visibleWindows(program.pid()) << panel << editor;
  ASSERT_TRUE(pressUntil(program.pid(), editor, {"ctrl+q"},
                         [&] { return !promptNow(program.pid(), {editor}, known).isEmpty(); }))
      << "Quit asked nothing; " << windowsShown(program.pid());
  EXPECT_EQ(answerDontSave(program.pid(), {editor}, known), editor);
  EXPECT_EQ(program.finished(), 0) << "the program went on after the last answer; "
                                   << windowsShown(program.pid());
  EXPECT_EQ(entries(working), std::vector<std::filesystem::path>{});
}

// The same with two editors: a saved project with an unsaved change, and a fresh recording.
// Each is asked in turn; after the second "Don't Save" the program ends, the recording is gone
// and the project is as it was saved.
TEST(Launch, QuitAfterDontSaveInTwoEditorsEndsTheProgram) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test display";
  Home home;
  completeOnboarding(home);
  const std::filesystem::path working = home / "data" / "Velmora" / "Recordings" / "InProgress";
  const std::filesystem::path project = home / "Demo.korvane";
  writeMovie(project / "recording" / "channel-2-display-0.mp4", 1.0);
  ASSERT_TRUE(keysNeverRepeat());
  Program program(home, {QString::fromStdString(project.string())});
  ASSERT_TRUE(program.running());
  const QString demo = windowAppears("^Demo\\.korvane$", program.pid());
  ASSERT_FALSE(demo.isEmpty());
  // "s" adds a speed region at the playhead once the movie has loaded (before, it has no
  // length to put one in): pressed with Ctrl+S until project.json holds one.
  ASSERT_TRUE(
      pressUntil(program.pid(), demo, {"s", "ctrl+s"},
                 [&] { return readText(project / "project.json").find("\"speed\"") != std::string::npos; }))
      << "no speed region saved; " << windowsShown(program.pid()) << "; " << threadsOf(program.pid());
  // Recording ▸ Start brings up the panel and records.
  ASSERT_TRUE(pressUntil(program.pid(), demo, {"ctrl+r"}, [&] { return !entries(working).empty(); }));
  const QString panel = windowAppears("^Korvane$", program.pid());
  ASSERT_FALSE(panel.isEmpty());
  const QString recording = recordAndStop(program, panel, working);
  ASSERT_FALSE(recording.isEmpty()) << "no editor opened on the recording";

  // Auto-save (every 30 s) comes round: another speed region is written by it. The next one
  // is 30 s away, time enough for the change to leave unsaved and the Quit, after which it
  // waits for the answers.
  const auto speeds = [&] {
    const std::string json = readText(project / "project.json");
    std::size_t count = 0;
    for (std::size_t at = json.find("\"speed\""); at != std::string::npos;
         at = json.find("\"speed\"", at + 1))
      ++count;
    return count;
  };
  const std::size_t before = speeds();
  // Pressed until it is written, in case the first press went unheard.
  ASSERT_TRUE(pressUntil(program.pid(), demo, {"s"}, [&] { return speeds() > before; }))
      << "auto-save never came";
  const std::string saved = readText(project / "project.json");
  // The save is done once its version is in the history: it is copied there after project.json
  // is written, a while later on a busy machine.
  const auto versioned = [&] {
    for (const std::filesystem::path& version : entries(project / "history"))
      if (version.extension() == ".json" && readText(version) == saved) return true;
    return false;
  };
  QDeadlineTimer copied(kPatience);
  while (!versioned() && !copied.hasExpired()) QThread::msleep(100);
  ASSERT_TRUE(versioned()) << "the auto-save's version never came";
  const std::vector<std::filesystem::path> versions = entries(project / "history");
  QStringList known = visibleWindows(program.pid()) << panel << demo << recording;
  ASSERT_TRUE(focus(demo));
  ASSERT_TRUE(xdotool({"key", "s"}));
  ASSERT_TRUE(pressUntil(program.pid(), demo, {"ctrl+q"},
                         [&] {
                           return !promptNow(program.pid(), {demo, recording}, known).isEmpty();
                         }))
      << "Quit asked nothing; " << windowsShown(program.pid());
  QStringList asked;
  for (int answer = 0; answer < 2; ++answer) {
    asked << answerDontSave(program.pid(), {demo, recording}, known);
    ASSERT_FALSE(asked.back().isEmpty()) << "no prompt to answer after " << answer << " answers";
  }
  asked.sort();
  QStringList editors{demo, recording};
  editors.sort();
  EXPECT_EQ(asked, editors) << "each editor is asked once";
  EXPECT_EQ(program.finished(), 0) << "the program went on after the last answer; "
                                   << windowsShown(program.pid());
  EXPECT_EQ(entries(working), std::vector<std::filesystem::path>{});
  EXPECT_TRUE(readText(project / "project.json") == saved) << "Don't Save wrote the project";
  EXPECT_EQ(entries(project / "history"), versions) << "Don't Save added a version";
}

}  // namespace
}  // namespace korvane::test
