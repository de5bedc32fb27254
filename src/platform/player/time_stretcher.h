#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace korvane {

// Changes the speed of interleaved float audio without changing its pitch
// (FFmpeg's "atempo" filter, which keeps the pitch by overlapping and adding
// short windows of the input). Tempo 2 plays twice as fast: the output has
// about half as many frames as the input. One atempo filter slows down to
// half speed at most; slower tempos chain two, each taking the square root.
class TimeStretcher {
 public:
  static constexpr double kMinimumTempo = 0.25;
  static constexpr double kMaximumTempo = 100.0;

  // Null when the filter cannot be set up (tempo outside [kMinimumTempo,
  // kMaximumTempo], or other than 1 or 2 channels).
  static std::unique_ptr<TimeStretcher> create(int sampleRate, int channels, double tempo);
  ~TimeStretcher();

  TimeStretcher(const TimeStretcher&) = delete;
  TimeStretcher& operator=(const TimeStretcher&) = delete;

  double tempo() const { return tempo_; }

  // Feeds `frameCount` frames; appends whatever output is ready to `output`.
  // False when the filter failed.
  bool push(const float* samples, std::int64_t frameCount, std::vector<float>& output);
  // No more input: appends the rest of the output.
  bool finish(std::vector<float>& output);

 private:
  struct Graph;
  TimeStretcher(std::unique_ptr<Graph> graph, int sampleRate, int channels, double tempo);
  bool drain(std::vector<float>& output);

  std::unique_ptr<Graph> graph_;
  int sampleRate_;
  int channels_;
  double tempo_;
  std::int64_t nextPts_ = 0;
  bool finished_ = false;
};

}  // namespace korvane
