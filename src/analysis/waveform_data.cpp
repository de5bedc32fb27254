#include "analysis/waveform_data.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "jobs/job.h"
#include "platform/media/audio_decoder.h"

namespace korvane {
namespace {

constexpr int kDecodeRate = 44100;

Q_LOGGING_CATEGORY(lcWaveform, "korvane.analysis.waveform")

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
  // Owned by the waveform: dropped with it, and its decoding stops then.
  runJob(
      this, "waveform",
      [url = url_, rate = samplesPerSecond_](std::stop_token stop) { return extract(url, rate, stop); },
      [this](JobOutcome<std::vector<float>> outcome) {
        // A failed extraction is an empty waveform, as the extraction's own
        // failures are.
        if (!outcome.cancelled()) publish(outcome.value ? std::move(*outcome.value) : std::vector<float>{});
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

std::vector<float> WaveformData::extract(const std::filesystem::path& url, double samplesPerSecond,
                                         std::stop_token stop) {
  // Runs on whatever background thread the caller chose, which may catch nothing.
  try {
    return extractPeaks(url, samplesPerSecond, stop);
  } catch (const std::exception& error) {
    qCWarning(lcWaveform).noquote() << "Waveform of" << QString::fromStdString(url.string())
                                    << "failed:" << error.what();
    return {};
  }
}

std::vector<float> WaveformData::extractPeaks(const std::filesystem::path& url, double samplesPerSecond,
                                              std::stop_token stop) {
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
    if (stop.stop_requested()) return {};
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
