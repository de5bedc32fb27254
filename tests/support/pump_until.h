#pragma once

// Runs the main thread's event loop until a condition holds. The limit only guards against a
// hang: nothing here waits for time to pass, so a slow machine makes a test slower, not red.
// It is three minutes, as the desktop tests' patience is: the test build on a starved machine
// (eight tests at once on two busy processors) has taken over a minute to open an editor and
// play half a second of its movie.

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace korvane::test {

inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 180000) {
  QEventLoop loop;
  QTimer poll;
  bool timedOut = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(limitMs, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  if (done()) return true;
  poll.start(1);
  loop.exec();
  return !timedOut && done();
}

}  // namespace korvane::test
