#pragma once

// Drives the built program on the test display as a user would, through xdotool: finds its
// windows, focuses them and presses keys. No window manager runs there.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace korvane::test {

// How long the program is given to show a window, to do what a key asks or to end. A limit, not
// a wait: every wait ends as soon as what it waits for has happened. The test build on a starved
// machine (eight tests at once on two busy processors) can take over a minute to show a window.
inline constexpr qint64 kPatience = 180000;

// The windows `xdotool search` finds now, by id; none when nothing matches. xdotool ends at
// the first X error, and a window of another test on the display that goes while it reads
// the windows' properties is one: such a search is made again.
inline QStringList search(const QStringList& arguments) {
  QDeadlineTimer deadline(60000);
  while (!deadline.hasExpired()) {
    QProcess run;
    run.start("xdotool", QStringList{"search"} + arguments);
    if (!run.waitForFinished(60000)) {
      run.kill();
      run.waitForFinished();
      return {};
    }
    // Nothing found: exit code 1 and no word on standard error.
    const bool answered =
        run.exitStatus() == QProcess::NormalExit &&
        (run.exitCode() == 0 || (run.exitCode() == 1 && run.readAllStandardError().isEmpty()));
    if (answered) return QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  }
  return {};
}

// Waits (bounded) until a visible window (of `pid`, when given) has a title that matches
// `pattern`; its id, or empty. xdotool takes any one of the conditions it is given as a match
// unless told --all: without it, any window of `pid` would do.
inline QString windowAppears(const QString& pattern, qint64 pid = 0) {
  QStringList arguments{"--all", "--onlyvisible"};
  if (pid > 0) arguments << "--pid" << QString::number(pid);
  arguments << "--name" << pattern;
  QDeadlineTimer deadline(kPatience);
  for (;;) {
    if (const QStringList found = search(arguments); !found.isEmpty()) return found.front();
    if (deadline.hasExpired()) return {};
    QThread::msleep(100);
  }
}

inline bool xdotool(const QStringList& arguments) {
  QProcess run;
  run.start("xdotool", arguments);
  return run.waitForFinished(60000) && run.exitCode() == 0;
}

// The program's visible windows now, without waiting.
inline QStringList visibleWindows(qint64 pid) {
  // By class: a prompt has no title.
  return search({"--all", "--onlyvisible", "--pid", QString::number(pid), "--class", "."});
}

// The program's visible window whose title matches `pattern`, now; empty when there is none.
inline QString windowNow(qint64 pid, const QString& pattern) {
  return search({"--all", "--onlyvisible", "--pid", QString::number(pid), "--name", pattern}).value(0);
}

// Presses `keys` in `window` (focused first) until `done` holds, as often as it takes within
// `patience`: a key the program is not ready for yet (a recording still starting,
// a shortcut of a window whose menu is not up yet) goes unheard. Once the window is hidden (a
// press did its work: the recording stopped and the panel made way for its editor, which a
// busy machine may show a while later) it only waits for `done`.
inline bool pressUntil(qint64 pid, const QString& window, const QStringList& keys,
                       const std::function<bool()>& done, qint64 patience = kPatience) {
  QDeadlineTimer deadline(patience);
  while (!deadline.hasExpired()) {
    if (done()) return true;
    if (visibleWindows(pid).contains(window) && xdotool({"windowfocus", "--sync", window}))
      xdotool(QStringList{"key"} + keys);
    for (int i = 0; i < 10; ++i) {
      if (done()) return true;
      QThread::msleep(100);
    }
  }
  return done();
}

}  // namespace korvane::test
