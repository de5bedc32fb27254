#include "platform/wayland/screencast_portal.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDebug>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <fcntl.h>

#include <atomic>

namespace korvane::wayland {

Q_LOGGING_CATEGORY(lcPortal, "korvane.wayland.portal")

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr auto kCallTimeout = std::chrono::seconds(25);

}  // namespace

// Waits for the Response signal of one portal request.
class PortalResponse : public QObject {
  Q_OBJECT

 public:
  std::optional<std::pair<uint, QVariantMap>> answer;
  QEventLoop loop;

 public slots:
  void response(uint code, const QVariantMap& results) {
    answer.emplace(code, results);
    loop.quit();
  }
};

ScreenCastPortal::ScreenCastPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

ScreenCastPortal::~ScreenCastPortal() {
  close();
}

QString ScreenCastPortal::newToken() {
  // Unique in the process: a session's path is made of its token, and the desktop may still
  // hold the last session's while a new one starts.
  static std::atomic<unsigned> tokens{0};
  return QStringLiteral("korvane%1_%2").arg(::getpid()).arg(++tokens);
}

ScreenCastOffer ScreenCastPortal::offer() {
  if (!bus_.isConnected())
    throw PortalError(
        "The screen cannot be recorded: on Wayland it is shared through the desktop portal, which is reached "
        "over the D-Bus session bus, and this session has none (DBUS_SESSION_BUS_ADDRESS).");
  QDBusConnectionInterface* busInterface = bus_.interface();
  bool present = busInterface && busInterface->isServiceRegistered(kService).value();
  if (!present && busInterface) {
    const QDBusMessage activatable =
        bus_.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "ListActivatableNames"),
                  QDBus::Block, int(std::chrono::milliseconds(kCallTimeout).count()));
    present = !activatable.arguments().isEmpty() &&
              activatable.arguments().first().toStringList().contains(kService);
  }
  if (!present)
    throw PortalError(
        "The screen cannot be recorded: no desktop portal is running (xdg-desktop-portal, "
        "org.freedesktop.portal.Desktop on the session bus). Install xdg-desktop-portal with the portal "
        "backend of this desktop (xdg-desktop-portal-gnome, xdg-desktop-portal-kde or "
        "xdg-desktop-portal-wlr).");

  ScreenCastOffer offer;
  const auto property = [&](const char* name) -> std::optional<std::uint32_t> {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
    get << kScreenCast << QString::fromLatin1(name);
    const QDBusMessage reply =
        bus_.call(get, QDBus::Block, int(std::chrono::milliseconds(kCallTimeout).count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      qCWarning(lcPortal).noquote() << "ScreenCastPortal:" << name << "unreadable:" << reply.errorMessage();
      return std::nullopt;
    }
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
  };
  const auto version = property("version");
  if (!version)
    throw PortalError(
        "The screen cannot be recorded: the desktop portal runs but offers no screen casting "
        "(org.freedesktop.portal.ScreenCast). Install the portal backend of this desktop "
        "(xdg-desktop-portal-gnome, xdg-desktop-portal-kde or xdg-desktop-portal-wlr).");
  offer.version = *version;
  offer.sourceTypes = property("AvailableSourceTypes").value_or(ScreenCastOffer::kMonitor);
  offer.cursorModes = property("AvailableCursorModes").value_or(0);
  return offer;
}

QVariantMap ScreenCastPortal::request(const QString& method, const QList<QVariant>& arguments,
                                      QVariantMap options, std::chrono::milliseconds timeout) {
  const QString token = newToken();
  options.insert("handle_token", token);
  QString sender = bus_.baseService().mid(1);
  sender.replace('.', '_');
  QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

  // Listen before asking: the answer may come before the call returns.
  PortalResponse response;
  const auto listen = [&](const QString& at) {
    return bus_.connect(kService, at, "org.freedesktop.portal.Request", "Response", &response,
                        SLOT(response(uint, QVariantMap)));
  };
  listen(path);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
  QList<QVariant> all = arguments;
  all << options;
  call.setArguments(all);
  const QDBusMessage reply =
      bus_.call(call, QDBus::Block, int(std::chrono::milliseconds(kCallTimeout).count()));
  if (reply.type() != QDBusMessage::ReplyMessage)
    throw PortalError("The desktop portal refused to share the screen (" + method.toStdString() +
                      "): " + reply.errorMessage().toStdString());
  const QString handle =
      reply.arguments().isEmpty() ? path : qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
  if (!handle.isEmpty() && handle != path) {  // portals before version 0.9 chose the path themselves
    bus_.disconnect(kService, path, "org.freedesktop.portal.Request", "Response", &response,
                    SLOT(response(uint, QVariantMap)));
    path = handle;
    listen(path);
  }

  if (!response.answer) {
    QTimer::singleShot(timeout, &response.loop, &QEventLoop::quit);
    response.loop.exec();
  }
  bus_.disconnect(kService, path, "org.freedesktop.portal.Request", "Response", &response,
                  SLOT(response(uint, QVariantMap)));
  if (!response.answer) {
    // Withdraw the question, so that no prompt stays on the screen.
    bus_.call(QDBusMessage::createMethodCall(kService, path, "org.freedesktop.portal.Request", "Close"),
              QDBus::NoBlock);
    throw PortalError("The desktop portal did not answer in time (" + method.toStdString() + ").");
  }
  switch (response.answer->first) {
    case 0:
      return response.answer->second;
    case 1:
      throw PortalError("Screen sharing was cancelled in the desktop's prompt.");
    default:
      throw PortalError("The desktop portal refused to share the screen (" + method.toStdString() + ").");
  }
}

void ScreenCastPortal::start(const ScreenCastRequest& wanted, std::chrono::milliseconds choiceTimeout) {
  close();
  const ScreenCastOffer available = offer();
  const std::uint32_t type = wanted.source == ScreenCastRequest::Source::window ? ScreenCastOffer::kWindow
                                                                                : ScreenCastOffer::kMonitor;
  if (!(available.sourceTypes & type))
    throw PortalError(type == ScreenCastOffer::kWindow
                          ? "This desktop's portal cannot share a single window: record the display or an "
                            "area of it instead."
                          : "This desktop's portal cannot share a display.");

  QVariantMap sessionOptions;
  sessionOptions.insert("session_handle_token", newToken());
  const QVariantMap created = request("CreateSession", {}, sessionOptions, kCallTimeout);
  sessionHandle_ = created.value("session_handle").toString();
  if (sessionHandle_.isEmpty())
    sessionHandle_ = qvariant_cast<QDBusObjectPath>(created.value("session_handle")).path();
  if (sessionHandle_.isEmpty()) throw PortalError("The desktop portal made no screen-cast session.");
  const QDBusObjectPath session(sessionHandle_);

  QVariantMap select;
  select.insert("types", type);
  select.insert("multiple", false);
  std::uint32_t cursor = 0;
  if (available.version >= 2) {
    if (available.cursorModes & ScreenCastOffer::kCursorMetadata)
      cursor = ScreenCastOffer::kCursorMetadata;
    else if (available.cursorModes & ScreenCastOffer::kCursorEmbedded)
      cursor = ScreenCastOffer::kCursorEmbedded;
    else if (available.cursorModes & ScreenCastOffer::kCursorHidden)
      cursor = ScreenCastOffer::kCursorHidden;
    if (cursor) select.insert("cursor_mode", cursor);
  }
  if (available.version >= 4) {
    if (wanted.remember) select.insert("persist_mode", 2u);  // until the user revokes it
    if (!wanted.restoreToken.empty())
      select.insert("restore_token", QString::fromStdString(wanted.restoreToken));
  }
  request("SelectSources", {QVariant::fromValue(session)}, select, kCallTimeout);

  const QVariantMap started = request("Start", {QVariant::fromValue(session), QString()}, {}, choiceTimeout);
  streams_.clear();
  const QDBusArgument list = started.value("streams").value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    PortalStream stream;
    QVariantMap properties;
    list.beginStructure();
    list >> stream.nodeId >> properties;
    list.endStructure();
    const auto pair = [&](const char* key, std::optional<int>& a, std::optional<int>& b) {
      if (!properties.contains(key)) return;
      const QDBusArgument value = properties.value(key).value<QDBusArgument>();
      int first = 0, second = 0;
      value.beginStructure();
      value >> first >> second;
      value.endStructure();
      a = first;
      b = second;
    };
    pair("position", stream.x, stream.y);
    pair("size", stream.width, stream.height);
    stream.sourceType = properties.value("source_type").toUInt();
    streams_.push_back(stream);
  }
  list.endArray();
  if (streams_.empty()) throw PortalError("The desktop portal shared nothing.");
  restoreToken_ = started.value("restore_token").toString().toStdString();
  cursorMode_ = cursor;
  qCInfo(lcPortal).noquote() << "ScreenCastPortal: sharing node" << streams_.front().nodeId << "cursor mode"
                             << cursor
                             << (restoreToken_.empty() ? "without a restore token" : "with a restore token");
}

int ScreenCastPortal::openPipeWireRemote() {
  if (sessionHandle_.isEmpty()) throw PortalError("No screen-cast session is running.");
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kScreenCast, "OpenPipeWireRemote");
  call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariantMap();
  const QDBusMessage reply =
      bus_.call(call, QDBus::Block, int(std::chrono::milliseconds(kCallTimeout).count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw PortalError("The desktop portal gave no connection to PipeWire: " +
                      reply.errorMessage().toStdString());
  const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
  const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
  if (fd < 0) throw PortalError("The desktop portal gave no connection to PipeWire.");
  return fd;
}

void ScreenCastPortal::close() {
  if (sessionHandle_.isEmpty()) return;
  bus_.call(
      QDBusMessage::createMethodCall(kService, sessionHandle_, "org.freedesktop.portal.Session", "Close"),
      QDBus::NoBlock);
  sessionHandle_.clear();
}

}  // namespace korvane::wayland

#include "screencast_portal.moc"
