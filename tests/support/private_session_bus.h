#pragma once

// A D-Bus daemon of the test's own, started and stopped by the test, and a stand-in for the
// desktop's file manager on it (org.freedesktop.FileManager1), which notes what it was asked
// to show. Needs the Qt application object and dbus-daemon (the dbus-daemon package).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvane::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    // No service files: nothing on this bus starts on demand.
    const auto config = dir_ / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon_.start("dbus-daemon", {"--nofork", "--nosyslog", "--print-address=1",
                                  "--config-file=" + QString::fromStdString(config.string())});
    if (!daemon_.waitForStarted()) {
      ADD_FAILURE() << "dbus-daemon did not start";
      return;
    }
    // The daemon prints its address once it listens.
    while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(1000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) ADD_FAILURE() << "dbus-daemon gave no address";
  }
  ~PrivateSessionBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished();
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const QString& address() const { return address_; }
  // A connection of its own to the bus, named `name` in this process.
  QDBusConnection connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  TempDir dir_;
  QProcess daemon_;
  QString address_;
  std::vector<QString> names_;
};

// The file manager's ShowItems, answered at once (or with an error when `fails`).
class FakeFileManager : public QDBusVirtualObject {
 public:
  FakeFileManager(QDBusConnection bus, bool fails = false) : bus_(std::move(bus)), fails_(fails) {
    EXPECT_TRUE(bus_.registerService("org.freedesktop.FileManager1"));
    EXPECT_TRUE(bus_.registerVirtualObject("/org/freedesktop/FileManager1", this));
  }
  ~FakeFileManager() override {
    bus_.unregisterObject("/org/freedesktop/FileManager1");
    bus_.unregisterService("org.freedesktop.FileManager1");
  }

  // The URIs of every ShowItems call, in order.
  std::vector<QStringList> shown;

  QString introspect(const QString&) const override {
    return "<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
           "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method></interface>";
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.freedesktop.FileManager1" || message.member() != "ShowItems")
      return false;
    const QList<QVariant> args = message.arguments();
    shown.push_back(args.isEmpty() ? QStringList() : args.front().toStringList());
    connection.send(fails_ ? message.createErrorReply("org.freedesktop.DBus.Error.Failed", "cannot show")
                           : message.createReply());
    return true;
  }

 private:
  QDBusConnection bus_;
  bool fails_;
};

}  // namespace korvane::test
