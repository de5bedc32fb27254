#pragma once

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::wayland {

// Why the screen cannot be shared: the text names what is missing or what the desktop said.
class PortalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the desktop's ScreenCast portal offers.
struct ScreenCastOffer {
  // Bit masks of the portal: source types 1 monitor, 2 window, 4 virtual; cursor modes
  // 1 hidden, 2 embedded in the picture, 4 metadata (position and picture beside the frames).
  std::uint32_t sourceTypes = 0;
  std::uint32_t cursorModes = 0;
  std::uint32_t version = 0;

  static constexpr std::uint32_t kMonitor = 1;
  static constexpr std::uint32_t kWindow = 2;
  static constexpr std::uint32_t kCursorHidden = 1;
  static constexpr std::uint32_t kCursorEmbedded = 2;
  static constexpr std::uint32_t kCursorMetadata = 4;
};

// What to ask the portal for.
struct ScreenCastRequest {
  enum class Source { monitor, window };
  Source source = Source::monitor;
  // Ask the desktop to remember the choice until the user revokes it; the session then
  // hands back a token that restores it without asking (portal version 4 and later).
  bool remember = false;
  // A token from an earlier session: the desktop restores that choice without asking.
  std::string restoreToken;
};

// One stream of a started session.
struct PortalStream {
  std::uint32_t nodeId = 0;  // the PipeWire node that carries the pictures
  // Where the shared monitor or window lies in the desktop's logical space, when told.
  std::optional<int> x, y;
  std::optional<int> width, height;
  std::uint32_t sourceType = 0;
};

// A screen-cast session of the desktop portal (org.freedesktop.portal.ScreenCast over the
// session bus): CreateSession, SelectSources, Start (where the desktop may ask the user what to
// share), OpenPipeWireRemote. Closed when dropped. Every call waits for the portal's answer
// while turning the calling thread's Qt event loop (the portal answers by signal), so use it
// on a thread with a QCoreApplication around it.
class ScreenCastPortal {
 public:
  // `bus`: the session bus by default.
  explicit ScreenCastPortal(QDBusConnection bus = QDBusConnection::sessionBus());
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // What the portal offers. Throws PortalError naming what is missing: the session bus, the
  // portal, or a portal backend with screen casting.
  ScreenCastOffer offer();

  // Asks for one stream. The cursor comes as metadata when the portal offers it, else drawn
  // into the picture. Throws PortalError: what is missing (see offer()), a source type the
  // desktop cannot share, the user's cancel, a refusal, or no answer within `choiceTimeout`.
  void start(const ScreenCastRequest& request,
             std::chrono::milliseconds choiceTimeout = std::chrono::minutes(2));

  // After start(): the streams, the token that restores this choice (empty when the desktop
  // gave none), the cursor mode granted.
  const std::vector<PortalStream>& streams() const { return streams_; }
  const std::string& restoreToken() const { return restoreToken_; }
  std::uint32_t cursorMode() const { return cursorMode_; }

  // A connection to PipeWire that reaches the session's streams, as a file descriptor the
  // caller owns. Throws PortalError.
  int openPipeWireRemote();

  // Ends the session (the desktop stops sharing); safe to call twice.
  void close();

 private:
  QVariantMap request(const QString& method, const QList<QVariant>& arguments, QVariantMap options,
                      std::chrono::milliseconds timeout);
  QString newToken();

  QDBusConnection bus_;
  QString sessionHandle_;
  std::vector<PortalStream> streams_;
  std::string restoreToken_;
  std::uint32_t cursorMode_ = 0;
};

}  // namespace korvane::wayland
