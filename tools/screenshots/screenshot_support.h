#pragma once

// Waiting and failing, for the tour's sections: the tour runs the real windows and lets Qt's
// event loop run while it waits for them.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace korvane::screenshots {

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` holds (true) or `limitMs` have passed (false).
inline bool waitFor(const std::function<bool()>& done, int limitMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    spin(20);
  }
  return true;
}

// Ends the tour with the message.
[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "korvane-screenshots: %s\n", message.c_str());
  std::exit(1);
}

}  // namespace korvane::screenshots
