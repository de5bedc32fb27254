#include "analysis/waveform_data.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/media/audio_decoder.h"

namespace korvane {
namespace {

constexpr int kDecodeRate = 44100;

}  // namespace

WaveformData::WaveformData(std::filesystem::path url, QObject* parent)
    : QObject(parent), url_(std::move(url)) {}

void WaveformData::setSamplesPerSecond(double value) {
  if (value == samplesPerSecond_) return;
  samplesPerSecond_ = value;
  emit samplesPerSecondChanged();
}

void WaveformData::load() {
  if (isLoaded_) return;
  QPointer<WaveformData> self(this);
  QThreadPool::globalInstance()->start([self, url = url_, rate = samplesPerSecond_]() mutable {
    std::vector<float> samples = extract(url, rate);
    // Delivered through the application object, which outlives the waveform;
    // the guard is only read back on the main thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = std::move(self), samples = std::move(samples)]() mutable {
          if (self) self->publish(std::move(samples));
        },
        Qt::QueuedConnection);
  });
}

void WaveformData::publish(std::vector<float> samples) {
  // The samples first, so that whoever sees isLoaded also sees them.
  if (samples != samples_) {
    samples_ = std::move(samples);
    emit samplesChanged();
  }
  if (!isLoaded_) {
    isLoaded_ = true;
    emit isLoadedChanged();
  }
}

std::vector<float> WaveformData::extract(const std::filesystem::path& url, double samplesPerSecond) {
  if (!(samplesPerSecond > 0) || !std::isfinite(samplesPerSecond)) return {};
  const double bucketLength = std::floor(kDecodeRate / samplesPerSecond);
  if (bucketLength < 1) return {};
  const auto bucket = static_cast<int>(bucketLength);

  media::Result<media::AudioDecoder> decoder =
      media::AudioDecoder::open(url, {kDecodeRate, 1, media::SampleFormat::int16});
  if (!decoder) return {};

  std::vector<float> peaks;
  float peak = 0.0f;
  int count = 0;
  float loudest = 0.0001f;
  media::AudioBuffer buffer;
  for (;;) {
    const media::Result<bool> more = decoder->read(buffer);
    if (!more || !*more) break;
    for (const std::int16_t sample : buffer.int16) {
      // The magnitude as an unsigned number, so that −32 768 gives exactly 1.
      const auto magnitude = static_cast<std::uint16_t>(std::abs(static_cast<int>(sample)));
      peak = std::max(peak, magnitude / 32768.0f);
      if (++count >= bucket) {
        peaks.push_back(peak);
        loudest = std::max(loudest, peak);
        peak = 0.0f;
        count = 0;
      }
    }
  }
  if (count > 0) {
    peaks.push_back(peak);
    loudest = std::max(loudest, peak);
  }
  for (float& value : peaks) value /= loudest;
  return peaks;
}

}  // namespace korvane
