#include "platform/desktop/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <memory>
#include <utility>

namespace fs = std::filesystem;

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcFileManager, "korvane.desktop")

constexpr int kAnswerTimeoutMs = 10000;

QUrl fileUrl(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

}  // namespace

void revealInFileManager(const fs::path& item, RevealRoutes routes) {
  auto fallBack = std::make_shared<std::function<void()>>([item, routes] {
    const fs::path folder = item.parent_path();
    if (routes.openFolder)
      routes.openFolder(folder);
    else
      QDesktopServices::openUrl(fileUrl(folder));
    if (routes.done) routes.done(false);
  });
  if (!routes.bus.isConnected()) {
    (*fallBack)();
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems");
  // The second argument is the startup notification id; none here.
  call << QStringList{fileUrl(item).toString(QUrl::FullyEncoded)} << QString();
  QDBusPendingCall pending = routes.bus.asyncCall(call, kAnswerTimeoutMs);
  auto* watcher = new QDBusPendingCallWatcher(pending);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [watcher, fallBack, done = routes.done](QDBusPendingCallWatcher*) {
                     watcher->deleteLater();
                     if (watcher->isError()) {
                       qCInfo(lcFileManager).noquote() << "FileManager: ShowItems failed (" +
                                                              watcher->error().message() +
                                                              "); opening the folder";
                       (*fallBack)();
                       return;
                     }
                     if (done) done(true);
                   });
}

QString dialogStartFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

}  // namespace korvane
