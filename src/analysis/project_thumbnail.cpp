#include "analysis/project_thumbnail.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QtDebug>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <system_error>
#include <vector>

#include "jobs/job.h"
#include "jobs/package_writes.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"

namespace korvane::ProjectThumbnail {

Q_LOGGING_CATEGORY(lcProjectThumbnail, "korvane.analysis.thumbnail")
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Rank of a recording-folder entry; absent when it is not a screen recording.
std::optional<int> rank(const std::filesystem::path& entry) {
  const std::string name = lowered(entry.filename().string());
  const std::string extension = lowered(entry.extension().string());
  if (name.find("display") == std::string::npos) return std::nullopt;
  if (name == "channel-2-display-0.mov") return 0;
  if (name == "channel-2-display-0.mp4") return 1;
  if (extension == ".mov") return 2;
  if (extension == ".mp4") return 3;
  return std::nullopt;
}

std::string folderName(const std::filesystem::path& package) {
  std::filesystem::path name = package.filename();
  if (name.empty()) name = package.parent_path().filename();
  return name.string();
}

void logFailure(const std::filesystem::path& package, const std::string& reason) {
  qCWarning(lcProjectThumbnail).noquote() << QString::fromStdString(
      "ProjectThumbnail: failed to generate for " + folderName(package) + ": " + reason);
}

}  // namespace

std::optional<std::filesystem::path> findScreenRecording(const std::filesystem::path& package) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(package / "recording", ec);
  if (ec) return std::nullopt;
  std::optional<std::filesystem::path> best;
  int bestRank = 0;
  for (const auto& entry : entries) {
    std::error_code typeError;
    if (!std::filesystem::is_regular_file(entry.symlink_status(typeError))) continue;
    const std::optional<int> r = rank(entry.path());
    if (!r) continue;
    if (!best || *r < bestRank || (*r == bestRank && entry.path().filename() < best->filename())) {
      best = entry.path();
      bestRank = *r;
    }
  }
  return best;
}

std::optional<std::string> writePNG(const QImage& image, const std::filesystem::path& target) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG") || data.isEmpty()) return "Failed to encode PNG";
  // Written beside the target and renamed over it.
  QSaveFile file(QString::fromStdString(target.string()));
  if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
  if (file.write(data) != data.size()) {
    const std::string reason = file.errorString().toStdString();
    file.cancelWriting();
    return reason;
  }
  if (!file.commit()) return file.errorString().toStdString();
  return std::nullopt;
}

namespace {

void writeFromRecording(const std::filesystem::path& package) {
  // Read where the project is now: Save As may have moved it since the write was asked for.
  const std::optional<std::filesystem::path> movie = findScreenRecording(packages::whereNow(package));
  if (!movie) return;

  const media::Result<media::MediaInfo> info = media::probe(*movie);
  if (!info) return logFailure(package, info.error().message);
  if (!info->duration) return logFailure(package, "The recording's duration cannot be read");
  double half = info->duration->seconds() / 2;
  if (!(half >= 0)) half = 0;
  const double time = media::MediaTime::fromSeconds(half, 600).seconds();

  media::Result<media::FrameGrabber> grabber =
      media::FrameGrabber::open(*movie, {.applyRotation = true, .maxWidth = kMaxSide, .maxHeight = kMaxSide});
  if (!grabber) return logFailure(package, grabber.error().message);
  const media::Result<media::VideoFrame> frame = grabber->frameAt(time, 0.25, 0.25);
  if (!frame) return logFailure(package, frame.error().message);

  const QImage image =
      QImage(frame->pixels.data(), frame->width, frame->height, frame->stride, QImage::Format_RGB32).copy();
  // Into the project's folder where it is by now, never into one that was removed.
  std::optional<std::string> failure;
  packages::writeInto(
      package, [&](const std::filesystem::path& folder) { failure = writePNG(image, folder / kFileName); });
  if (failure) return logFailure(package, *failure);
}

}  // namespace

void write(const std::filesystem::path& package) {
  // Runs on whatever background thread the caller chose, which may catch nothing.
  try {
    writeFromRecording(package);
  } catch (const std::exception& error) {
    logFailure(package, error.what());
  }
}

void writeInBackground(const std::filesystem::path& package) {
  // Belongs to no one: the image is finished even when the editor closes.
  runJob(nullptr, "preview image", [package] { write(package); });
}

}  // namespace korvane::ProjectThumbnail
