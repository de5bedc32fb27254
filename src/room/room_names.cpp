#include "room/room_names.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace korvane::room {

namespace fs = std::filesystem;

std::optional<std::string> listLabel(TrackSource source, TrackKind kind) {
  switch (source) {
    case TrackSource::camera:
      return "camera";
    case TrackSource::microphone:
      return "microphone";
    case TrackSource::screenShareVideo:
      return "screen-share-video";
    case TrackSource::screenShareAudio:
      return "screen-share-audio";
    case TrackSource::unknown:
      break;
  }
  if (kind == TrackKind::video) return "video";
  if (kind == TrackKind::audio) return "audio";
  return std::nullopt;
}

std::string fileLabel(TrackSource source, TrackKind kind) {
  return listLabel(source, kind).value_or("track");
}

std::string kindName(TrackKind kind) {
  switch (kind) {
    case TrackKind::video:
      return "video";
    case TrackKind::audio:
      return "audio";
    case TrackKind::other:
      break;
  }
  return "track";
}

std::string fileNamePart(std::string_view text) {
  constexpr std::size_t kMaxLength = 64;
  std::string part;
  for (const char c : text) {
    if (part.size() == kMaxLength) break;
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    part += kept ? c : '_';
  }
  return part.empty() ? "unknown" : part;
}

fs::path trackFilePath(const fs::path& recordingDir, std::string_view participantSid, std::string_view label,
                       std::string_view extension, std::set<std::string>& taken) {
  const std::string base =
      "channel-10-livekit-" + fileNamePart(participantSid) + "-" + fileNamePart(label) + "-";
  for (int n = 0;; ++n) {
    const std::string stem = base + std::to_string(n);
    if (taken.count(stem)) continue;
    bool exists = false;
    for (const char* ext : {".mp4", ".caf", ".m4a"}) {
      std::error_code ec;
      if (fs::symlink_status(recordingDir / (stem + ext), ec).type() != fs::file_type::not_found)
        exists = true;
    }
    if (exists) continue;
    taken.insert(stem);
    return recordingDir / (stem + std::string(extension));
  }
}

std::string storableServerUrl(std::string_view url) {
  const QString text = QString::fromUtf8(url.data(), qsizetype(url.size())).trimmed();
  QUrl parsed(text, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme().isEmpty()) {
    // Not a URL we can take apart: keep what stands before any query or fragment.
    const qsizetype cut = text.indexOf(QRegularExpression("[?#]"));
    QString kept = cut < 0 ? text : text.left(cut);
    const qsizetype at = kept.indexOf('@');
    if (at >= 0) {
      const qsizetype scheme = kept.indexOf("://");
      kept = (scheme >= 0 && scheme < at ? kept.left(scheme + 3) : QString()) + kept.mid(at + 1);
    }
    return kept.toStdString();
  }
  return parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

namespace {

bool isLoopbackHost(const QString& host) {
  const QString h = host.toLower();
  if (h == "localhost" || h.endsWith(".localhost")) return true;
  if (h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  const QStringList parts = h.split('.');
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const QString& part : parts) {
    bool ok = false;
    const int value = part.toInt(&ok);
    if (!ok || value < 0 || value > 255) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> serverUrlProblem(std::string_view url) {
  const QString text = QString::fromUtf8(url.data(), qsizetype(url.size())).trimmed();
  const QUrl parsed(text, QUrl::StrictMode);
  if (text.isEmpty() || !parsed.isValid() || parsed.host().isEmpty()) return kInvalidServerUrlMessage;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == "wss" || scheme == "https") return std::nullopt;
  if (scheme != "ws" && scheme != "http") return kUnsupportedSchemeMessage;
  if (!isLoopbackHost(parsed.host())) return kUnencryptedRemoteMessage;
  return std::nullopt;
}

}  // namespace korvane::room
