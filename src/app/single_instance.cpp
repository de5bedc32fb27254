#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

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
  if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(name);
  return QDir(QDir::tempPath()).filePath(name);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Claim SingleInstance::claim(const std::vector<fs::path>& paths) {
  // Two launches at the same moment: the lock lets one of them look and listen at a time.
  QLockFile lock(socketPath_ + ".lock");
  if (!lock.tryLock(kAnswerTimeoutMs)) {
    qCWarning(lcInstance).noquote() << "SingleInstance: cannot lock" << lock.fileName()
                                    << "; running on its own";
    return Claim::alone;
  }
  if (handOff(paths)) return Claim::handedOff;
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

bool SingleInstance::handOff(const std::vector<fs::path>& paths) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kAnswerTimeoutMs)) return false;
  socket.write(message(paths));
  if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) return false;
  // The running instance answers once it has taken the paths.
  QByteArray answer;
  while (!answer.endsWith('\n') && socket.waitForReadyRead(kAnswerTimeoutMs)) answer += socket.readAll();
  if (answer != kTaken) {
    qCWarning(lcInstance) << "SingleInstance: the running instance did not answer; running on its own";
    return false;
  }
  return true;
}

void SingleInstance::accept() {
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    connection->setParent(this);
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
