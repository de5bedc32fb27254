#include "analysis/thumbnail_strip.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stop_token>

#include "jobs/job.h"
#include "platform/media/frame_grabber.h"

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcThumbnails, "korvane.analysis.thumbnails")

// Pictures decoded in one go: few enough that the first ones show soon.
constexpr std::size_t kBatch = 6;

}  // namespace

ThumbnailStrip::ThumbnailStrip(std::filesystem::path movie, QObject* parent)
    : QObject(parent), movie_(std::move(movie)) {}

ThumbnailStrip::Key ThumbnailStrip::keyOf(double seconds, int height) {
  return {height, static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000))};
}

void ThumbnailStrip::want(const std::vector<double>& seconds, int height) {
  if (unreadable_ || height < 1) return;
  pending_.clear();
  for (const double t : seconds) {
    if (!std::isfinite(t)) continue;
    const Key key = keyOf(t, height);
    if (!pictures_.contains(key) && !missing_.contains(key)) pending_.push_back(key);
  }
  if (seconds.empty() && aspectRatio_ == 0) pending_.push_back(keyOf(0, height));
  std::sort(pending_.begin(), pending_.end());
  pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
  startNext();
}

QImage ThumbnailStrip::picture(double seconds, int height, double tolerance) const {
  const Key key = keyOf(seconds, height);
  if (const auto exact = pictures_.find(key); exact != pictures_.end()) return exact->second;
  if (!(tolerance > 0)) return {};
  const auto reach = static_cast<std::int64_t>(tolerance * 1000);
  const QImage* best = nullptr;
  std::int64_t bestDistance = reach + 1;
  const auto after = pictures_.lower_bound(key);
  if (after != pictures_.end() && after->first.first == height) {
    bestDistance = after->first.second - key.second;
    best = &after->second;
  }
  if (after != pictures_.begin()) {
    const auto before = std::prev(after);
    if (before->first.first == height && key.second - before->first.second < bestDistance) {
      bestDistance = key.second - before->first.second;
      best = &before->second;
    }
  }
  return best && bestDistance <= reach ? *best : QImage();
}

void ThumbnailStrip::startNext() {
  if (decoding_ || pending_.empty() || unreadable_) return;
  const std::size_t count = std::min(kBatch, pending_.size());
  std::vector<Key> batch(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  decoding_ = true;
  // Owned by the strip: dropped with it, and its decoding stops then.
  runJob(
      this, "thumbnails",
      [movie = movie_, batch](std::stop_token stop) { return decode(movie, batch, stop); },
      [this](JobOutcome<Batch> outcome) {
        decoding_ = false;
        if (outcome.value) {
          if (outcome.value->unreadable) {
            unreadable_ = true;
            pending_.clear();
          }
          for (auto& [key, image] : outcome.value->pictures) keep(key, std::move(image));
          for (const Key& key : outcome.value->missing) missing_.insert(key);
          emit picturesChanged();
        }
        startNext();
      });
}

void ThumbnailStrip::keep(Key key, QImage image) {
  if (image.isNull()) return;
  if (aspectRatio_ == 0) aspectRatio_ = double(image.width()) / image.height();
  ++decoded_;
  if (pictures_.insert_or_assign(key, std::move(image)).second) order_.push_back(key);
  while (order_.size() > kKeptPictures) {
    pictures_.erase(order_.front());
    order_.pop_front();
  }
}

ThumbnailStrip::Batch ThumbnailStrip::decode(const std::filesystem::path& movie, const std::vector<Key>& keys,
                                             std::stop_token stop) {
  Batch batch;
  if (keys.empty()) return batch;
  try {
    // The pictures of one height, upright, no taller than asked.
    media::Result<media::FrameGrabber> grabber = media::FrameGrabber::open(
        movie, {.applyRotation = true, .maxWidth = 0, .maxHeight = keys.front().first});
    if (!grabber) {
      qCWarning(lcThumbnails).noquote() << "Thumbnails: cannot read" << QString::fromStdString(movie.string())
                                        << ":" << QString::fromStdString(grabber.error().message);
      batch.unreadable = true;
      return batch;
    }
    for (const Key& key : keys) {
      if (stop.stop_requested()) break;
      grabber->setSizeLimit(0, key.first);
      const media::Result<std::shared_ptr<const media::VideoFrame>> frame =
          grabber->pictureAt(key.second / 1000.0);
      if (!frame || !*frame || (*frame)->empty()) {
        batch.missing.push_back(key);
        continue;
      }
      const media::VideoFrame& f = **frame;
      batch.pictures.emplace_back(
          key, QImage(f.pixels.data(), f.width, f.height, f.stride, QImage::Format_RGB32).copy());
    }
  } catch (const std::exception& error) {
    qCWarning(lcThumbnails).noquote()
        << "Thumbnails of" << QString::fromStdString(movie.string()) << "failed:" << error.what();
    batch.unreadable = true;
  }
  return batch;
}

}  // namespace korvane
