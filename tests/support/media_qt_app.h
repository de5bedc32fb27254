#pragma once

#include <QCoreApplication>

namespace korvane::test {

// The application object that Qt's event delivery needs, made once per test binary.
inline QCoreApplication& coreApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "korvane-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

}  // namespace korvane::test
