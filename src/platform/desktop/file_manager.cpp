#include "platform/desktop/file_manager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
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
    auto opened = [done = routes.done](const QString& error) {
      if (!error.isEmpty()) qCWarning(lcFileManager).noquote() << "FileManager: " + error;
      if (done)
        done(error.isEmpty() ? RevealOutcome{RevealOutcome::Shown::folderOpened, {}}
                             : RevealOutcome{RevealOutcome::Shown::failed, error});
    };
    if (routes.openFolder)
      routes.openFolder(folder, opened);
    else
      openFolderWithDesktop(folder, opened);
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
                     if (done) done({RevealOutcome::Shown::selected, {}});
                   });
}

void revealInFileManager(const fs::path& item, RevealFailed failed) {
  RevealRoutes routes;
  if (failed)
    routes.done = [failed = std::move(failed)](const RevealOutcome& outcome) {
      if (outcome.shown == RevealOutcome::Shown::failed) failed(outcome.error);
    };
  revealInFileManager(item, std::move(routes));
}

namespace {

// Hands `path` to xdg-open; `missing` is what `finished` is told when there is no xdg-open.
void openWithDesktop(const fs::path& path, const QString& missing,
                     std::function<void(const QString& error)> finished, std::chrono::milliseconds grace) {
  const QString shown = QString::fromStdString(path.string());
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) {
    finished(missing);
    return;
  }
  auto* process = new QProcess();
  process->setProgram(opener);
  process->setArguments({shown});
  process->setStandardOutputFile(QProcess::nullDevice());
  // Told once: the first of a failed start, the opener's end or the end of the grace time.
  auto settle = [settled = std::make_shared<bool>(false),
                 finished = std::move(finished)](const QString& error) {
    if (*settled) return;
    *settled = true;
    finished(error);
  };
  QObject::connect(
      process, &QProcess::errorOccurred, process, [process, settle, shown](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        settle("xdg-open could not be started to open \"" + shown + "\": " + process->errorString());
        process->deleteLater();
      });
  QObject::connect(
      process, &QProcess::finished, process, [process, settle, shown](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0) {
          settle({});
          return;
        }
        // Its own complaint, last line first: "xdg-open: no method available for opening ...".
        const QStringList said =
            QString::fromLocal8Bit(process->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QString why = said.isEmpty() ? QString() : said.last().trimmed();
        if (why.startsWith("xdg-open: ")) why.remove(0, 10);
        if (why.isEmpty())
          why = status == QProcess::NormalExit ? "it ended with status " + QString::number(code)
                                               : QString("it crashed");
        settle("xdg-open could not open \"" + shown + "\": " + why);
      });
  QTimer::singleShot(grace, process, [settle] { settle({}); });
  process->start();
}

}  // namespace

void openFolderWithDesktop(const fs::path& folder, std::function<void(const QString& error)> finished,
                           std::chrono::milliseconds grace) {
  openWithDesktop(folder,
                  "No file manager answered, and xdg-open, which opens folders, is not installed (it comes "
                  "with the xdg-utils package).",
                  std::move(finished), grace);
}

void openFileWithDesktop(const fs::path& file, std::function<void(const QString& error)> finished,
                         std::chrono::milliseconds grace) {
  openWithDesktop(file,
                  "xdg-open, which opens files with the desktop's programs, is not installed (it comes with "
                  "the xdg-utils package).",
                  std::move(finished), grace);
}

QString dialogStartFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  return QDir::homePath();
}

}  // namespace korvane
