// Speech engine benchmark: what one synthesis costs outside the model calls (tokenising, sampling,
// the flow stage's noise and Euler steps, statistics, loudness, the WAV file) per second of speech,
// on one processor, with the tiny stand-in models of the tests, whose calls cost next to nothing.
// Goal: under 50 ms per second of speech, so that a real model set's own time is all a user waits.
// Beside it, measured in the same run: the stand-in models' call time, and writing the WAV alone.
//
// A second of speech is 50 mel frames (24 kHz, 480 samples per frame, as the real vocoder makes
// them; the stand-in vocoder makes only 4). The stand-in token model is let run to the limit of
// 240 tokens, the longest text one synthesis speaks: 480 frames, 9.6 s.
//
//   bench_speech [work-folder]   (default: a temporary folder, removed at the end)

#include <ATen/Parallel.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "fixture/tts_fixture.h"
#include "support/bench_support.h"
#include "tts/ml_model.h"
#include "tts/model_set.h"
#include "tts/synthesis_run.h"
#include "tts/voice_library.h"
#include "tts/waveform_output.h"

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;
constexpr double kFramesPerSecond = 24000.0 / 480.0;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The diagnostic lines go to standard output on every synthesis; they are kept out of the figures.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_ = -1;
};

tts::ModelLookup folderLookup(const fs::path& folder) {
  return [folder](std::string_view name) -> std::optional<fs::path> {
    fs::path item = folder / std::string(name);
    if (item.extension() == ".mlpackage") item.replace_extension(".mlmodelc");
    if (fs::exists(item)) return item;
    return std::nullopt;
  };
}

}  // namespace

int main(int argc, char** argv) {
  bench::keepToProcessors(1);
  at::set_num_threads(1);
  at::set_num_interop_threads(1);
  bench::WorkFolder work("bench-speech", argc > 1 ? fs::path(argv[1]) : fs::path());

  tts::fixture::SetOptions options;
  options.models.stopAtLength = 100000;  // never: the 240-token limit ends every text
  tts::fixture::writeModelSet(work.path() / "models", options);
  const tts::ModelSet models = tts::ModelSet::load(folderLookup(work.path() / "models"));
  tts::VoiceLibrary library(work.path() / "voices");

  tts::Job job;
  job.text = "Welcome back. In this recording I show how the export settings work, step by step.";
  job.exaggeration = 0.5;
  job.cfg = 0.5;
  job.temperature = 0.8;
  job.topP = 0.95;
  job.topK = 1000;
  job.minP = 0.05;
  job.repetitionPenalty = 1.2;
  job.seed = 42;
  job.normalizeLoudness = true;

  std::vector<double> totals, modelCalls, engine;
  std::int64_t frames = 0;
  for (int run = 0; run <= kRuns; ++run) {  // run 0 warms up
    std::string melShape;
    const auto calls = tts::Model::totalPredictionTime();
    const auto start = Clock::now();
    {
      QuietOutput quiet;
      tts::runSynthesis(models, library, job, work.path() / "out.wav", [&](const tts::Status& status) {
        if (status.text.starts_with("[diag] mel shape=")) melShape = status.text;
      });
    }
    const double total = ms(Clock::now() - start);
    const double model = ms(tts::Model::totalPredictionTime() - calls);
    // "[diag] mel shape=[1, F, 80] …"
    frames = std::stoll(melShape.substr(melShape.find(", ") + 2));
    if (run == 0) continue;
    totals.push_back(total);
    modelCalls.push_back(model);
    engine.push_back(total - model);
  }
  const double seconds = static_cast<double>(frames) / kFramesPerSecond;

  // Reference: writing the WAV file of that much real speech (24 kHz) alone.
  const std::vector<float> samples(static_cast<std::size_t>(seconds * 24000), 0.25f);
  std::vector<double> wav;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    tts::writeWav(samples, 24000, work.path() / "alone.wav");
    wav.push_back(ms(Clock::now() - start));
  }

  std::printf("speech synthesis on one processor, tiny stand-in models, %d runs (median)\n", kRuns);
  std::printf("  one text: %lld mel frames = %.1f s of speech\n", static_cast<long long>(frames), seconds);
  std::printf("  whole run           %8.1f ms  (%6.2f ms per second of speech)\n", median(totals),
              median(totals) / seconds);
  std::printf("  model calls         %8.1f ms  (%6.2f ms per second of speech)   reference\n",
              median(modelCalls), median(modelCalls) / seconds);
  std::printf("  writing the WAV     %8.1f ms  (%6.2f ms per second of speech)   reference\n", median(wav),
              median(wav) / seconds);
  const double perSecond = median(engine) / seconds;
  std::printf("  engine's own cost   %8.1f ms  (%6.2f ms per second of speech)   goal < 50: %s\n",
              median(engine), perSecond, perSecond < 50 ? "met" : "NOT MET");
  return 0;
}
