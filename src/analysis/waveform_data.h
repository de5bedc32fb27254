#pragma once

#include <QObject>
#include <filesystem>
#include <stop_token>
#include <vector>

namespace korvane {

// The waveform of one audio file for the timeline: normalised peak values
// (0…1, the loudest bucket 1), `samplesPerSecond` buckets per second, worked
// out once in the background and published on the object's thread.
//
// Lives on the main thread (results are delivered through the application's
// event loop). The signals fire only when a value really changes, so
// publishing an equal list again redraws nothing.
class WaveformData : public QObject {
  Q_OBJECT

 public:
  explicit WaveformData(std::filesystem::path url, QObject* parent = nullptr);

  const std::filesystem::path& url() const { return url_; }
  const std::vector<float>& samples() const { return samples_; }
  double samplesPerSecond() const { return samplesPerSecond_; }
  bool isLoaded() const { return isLoaded_; }

  void setSamplesPerSecond(double value);

  // Starts the extraction as a background job unless the waveform is
  // loaded; returns at once. The job ends with the object.
  void load();

  // The peaks of the file's first audio track decoded to 16-bit mono at
  // 44.1 kHz, in buckets of ⌊44 100 ÷ samplesPerSecond⌋ samples (a short last
  // bucket included), divided by the loudest bucket (at least 0.0001).
  // Empty on any failure (logged when it is an exception), and when `stop` is
  // requested. Blocking.
  static std::vector<float> extract(const std::filesystem::path& url, double samplesPerSecond,
                                    std::stop_token stop = {});

 signals:
  void samplesChanged();
  void samplesPerSecondChanged();
  void isLoadedChanged();

 private:
  void publish(std::vector<float> samples);
  static std::vector<float> extractPeaks(const std::filesystem::path& url, double samplesPerSecond,
                                         std::stop_token stop);

  const std::filesystem::path url_;
  std::vector<float> samples_;
  double samplesPerSecond_ = 100;
  bool isLoaded_ = false;
};

}  // namespace korvane
