// The folder icon tests save projects through the editor state, a QObject
// driven by an event loop: every test runs inside one QCoreApplication.
//
// They run on a session bus of their own (dbus-run-session). The services it
// starts on demand get this process's private data home, so that gvfs's
// metadata daemon keeps its store where this process and the gio tool read it.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "folder_icon_bus.h"

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  korvane::test::sessionBusAnswers =
      qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
      QProcess::execute("dbus-update-activation-environment", {"XDG_DATA_HOME"}) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
