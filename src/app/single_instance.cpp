#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <system_error>

namespace fs = std::filesystem;

namespace korvane::app {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "korvane.app")

// A launch that takes longer than this to be answered is not waited for.
constexpr int kAnswerTimeoutMs = 10000;
// A message is the JSON array of the paths and a newline; nothing a launch hands over comes
// near this.
constexpr qint64 kLongestMessage = 1 << 20;
const QByteArray kTaken = "taken\n";

QString displayName() {
  QString display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = "none";
  // ":0.0", "localhost:10.0", "wayland-0": letters, digits, dots and dashes only.
  display.replace(QRegularExpression("[^A-Za-z0-9.-]"), "_");
  return display;
}

// True when `folder` is a folder of this user that nobody else can enter. A link counts only
// where `followLink` (the runtime folder the session names may be one).
bool isPrivateFolder(const QString& folder, bool followLink) {
  struct stat info {};
  const QByteArray name = QFile::encodeName(folder);
  if ((followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// This user's private folder in the temporary folder, made when missing; empty when the name is
// taken by anything else.
QString privateTemporaryFolder() {
  const QString folder = QDir(QDir::tempPath()).filePath(QString("korvane-%1").arg(::getuid()));
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
    qCWarning(lcInstance).noquote() << "SingleInstance: cannot make" << folder << ":" << std::strerror(errno);
    return {};
  }
  // Made by us or not, it must be ours alone: in the shared temporary folder another user may
  // have taken the name first.
  if (!isPrivateFolder(folder, false)) {
    qCWarning(lcInstance).noquote() << "SingleInstance:" << folder
                                    << "is not a private folder of this user; running on its own";
    return {};
  }
  return folder;
}

// The user id of the process at the other end of a local socket.
std::optional<uid_t> peerUser(qintptr descriptor) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (descriptor < 0 ||
      ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return std::nullopt;
  return credentials.uid;
}

bool peerIsThisUser(const QLocalSocket& socket) {
  return peerUser(socket.socketDescriptor()) == ::getuid();
}

QByteArray message(const std::vector<fs::path>& paths) {
  QJsonArray list;
  for (const fs::path& path : paths) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    list.append(QString::fromStdString((ec ? path : full).string()));
  }
  return QJsonDocument(list).toJson(QJsonDocument::Compact) + "\n";
}

}  // namespace

QString SingleInstance::defaultSocketPath() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString name = QString("korvane-%1-%2.socket").arg(::getuid()).arg(displayName());
  if (!runtime.isEmpty() && isPrivateFolder(runtime, true)) return QDir(runtime).filePath(name);
  const QString folder = privateTemporaryFolder();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(name);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Claim SingleInstance::claim(const std::vector<fs::path>& paths) {
  if (socketPath_.isEmpty()) return Claim::alone;
  // Two launches at the same moment: the lock lets one of them look and listen at a time.
  QLockFile lock(socketPath_ + ".lock");
  if (!lock.tryLock(kAnswerTimeoutMs)) {
    qCWarning(lcInstance).noquote() << "SingleInstance: cannot lock" << lock.fileName()
                                    << "; running on its own";
    return Claim::alone;
  }
  switch (handOff(paths)) {
    case HandOff::taken:
      return Claim::handedOff;
    case HandOff::stranger:
      return Claim::alone;
    case HandOff::nobody:
      break;
  }
  // Nobody answers: a socket file left by a process that ended is removed.
  QLocalServer::removeServer(socketPath_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    qCWarning(lcInstance).noquote() << "SingleInstance: cannot listen on" << socketPath_ << ":"
                                    << server_->errorString() << "; running on its own";
    server_.reset();
    return Claim::alone;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
  return Claim::first;
}

SingleInstance::HandOff SingleInstance::handOff(const std::vector<fs::path>& paths) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kAnswerTimeoutMs)) return HandOff::nobody;
  if (!peerIsThisUser(socket)) {
    qCWarning(lcInstance).noquote() << "SingleInstance: the program listening on" << socketPath_
                                    << "is not this user's; running on its own";
    socket.abort();
    return HandOff::stranger;
  }
  socket.write(message(paths));
  if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) return HandOff::nobody;
  // The running instance answers once it has taken the paths.
  QByteArray answer;
  while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs)) answer += socket.readAll();
  if (answer != kTaken) {
    qCWarning(lcInstance) << "SingleInstance: the running instance did not answer; running on its own";
    return HandOff::nobody;
  }
  return HandOff::taken;
}

void SingleInstance::accept() {
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    connection->setParent(this);
    if (!peerIsThisUser(*connection)) {
      qCWarning(lcInstance) << "SingleInstance: refused a connection from another user's program";
      connection->abort();
      connection->deleteLater();
      continue;
    }
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    auto read = [this, connection = QPointer<QLocalSocket>(connection)] {
      if (!connection || !connection->canReadLine()) {
        if (connection && connection->bytesAvailable() > kLongestMessage) connection->abort();
        return;
      }
      const QByteArray line = connection->readLine(kLongestMessage);
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(line, &error);
      if (error.error != QJsonParseError::NoError || !document.isArray()) {
        connection->abort();
        return;
      }
      std::vector<fs::path> paths;
      for (const QJsonValue& value : document.array())
        if (value.isString() && !value.toString().isEmpty())
          paths.emplace_back(value.toString().toStdString());
      connection->write(kTaken);
      connection->disconnectFromServer();
      deliver(std::move(paths));
    };
    connect(connection, &QLocalSocket::readyRead, this, read);
    read();
  }
}

void SingleInstance::setReceiver(Receiver receiver) {
  receiver_ = std::move(receiver);
  std::vector<std::vector<fs::path>> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& paths : waiting) deliver(std::move(paths));
}

void SingleInstance::deliver(std::vector<fs::path> paths) {
  if (!receiver_) {
    waiting_.push_back(std::move(paths));
    return;
  }
  receiver_(paths);
}

}  // namespace korvane::app
