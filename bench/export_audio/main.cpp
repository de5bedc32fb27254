// Export audio benchmark: the sound of a 60-minute project (microphone with
// gain regions, ducked system audio, two ducked music regions, 2,000 typing
// clicks, two trims and two speed spans) mixed at 48 kHz, alone and encoded to
// AAC, in seconds per hour of exported audio, beside the ffmpeg tool encoding
// an hour of stereo to AAC at the same rate and bit rate on one thread.
//
//   bench_export_audio [work-folder]   (default: ./bench-export-audio-data; inputs are kept for reuse)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "codetyping/typing_sounds.h"
#include "export/export_audio_mix.h"
#include "platform/media/movie_writer.h"
#include "platform/media/wav_writer.h"

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kProjectSeconds = 3600.0;
constexpr int kRate = 48000;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_export_audio: %s\n", what.c_str());
    std::exit(1);
  }
}

// A 16-bit WAV of a slowly wandering tone with a little noise, written in pieces.
void makeSound(const fs::path& path, int rate, int channels, double length, double frequency) {
  if (fs::exists(path)) return;
  const fs::path partial = path.string() + ".partial";
  auto writer = media::WavWriter::create(partial, {rate, channels, media::SampleFormat::int16});
  check(bool(writer), "cannot write " + partial.string());
  const auto total = static_cast<std::int64_t>(length * rate);
  std::vector<std::int16_t> block;
  std::uint32_t noise = 12345;
  double phase = 0;
  for (std::int64_t done = 0; done < total;) {
    const std::int64_t n = std::min<std::int64_t>(rate, total - done);
    block.resize(static_cast<std::size_t>(n * channels));
    for (std::int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(done + i) / rate;
      phase += 2 * std::numbers::pi * frequency * (1.0 + 0.2 * std::sin(t * 0.1)) / rate;
      noise = noise * 1664525u + 1013904223u;
      const double v = 0.3 * std::sin(phase) + 0.02 * (static_cast<double>(noise) / 4294967295.0 - 0.5);
      for (int c = 0; c < channels; ++c)
        block[static_cast<std::size_t>(i * channels + c)] = static_cast<std::int16_t>(v * 32767);
    }
    check(bool(writer->append(std::span<const std::int16_t>(block))), "cannot write " + partial.string());
    done += n;
  }
  check(bool(writer->finish()), "cannot finish " + partial.string());
  fs::rename(partial, path);
}

render::RenderState project(const fs::path& dir) {
  render::RenderState s;
  s.duration = kProjectSeconds;
  s.sessionDirectory = dir;
  s.media.microphone = dir / "mic.wav";
  s.media.systemAudio = dir / "system.wav";
  for (int i = 0; i < 10; ++i) {
    AudioGainRegionModel g;
    g.startTime = 100.0 + 300.0 * i;
    g.endTime = g.startTime + 60.0;
    g.gain = 1.5;
    s.regions.micGainRegions.push_back(g);
  }
  render::TrackCurveMap envelopes;
  std::vector<float> envelope(static_cast<std::size_t>(kProjectSeconds * 100) + 1);
  for (std::size_t k = 0; k < envelope.size(); ++k) envelope[k] = (k / 700) % 2 ? 0.3f : 1.0f;
  envelopes[AudioTrackRef::systemAudio()] = envelope;
  for (int r = 0; r < 2; ++r) {
    BGMusicRegionModel m;
    m.startTime = 60.0 + 1800.0 * r;
    m.endTime = m.startTime + 1500.0;
    m.clipStartTime = 10.0;
    m.fileURL = r == 0 ? "music1.wav" : "music2.wav";
    m.volume = 0.4;
    m.fadeInDuration = 2.0;
    m.fadeOutDuration = 3.0;
    envelopes[AudioTrackRef::music(m.id)] = envelope;
    s.regions.musicRegions.push_back(m);
  }
  s.autoDuckEnvelopes = std::make_shared<const render::TrackCurveMap>(std::move(envelopes));

  // 20 code-typing regions of 100 keys each: 2,000 clicks.
  render::TypingScheduleMap schedules;
  for (int r = 0; r < 20; ++r) {
    CodeTypingRegionModel region;
    region.startTime = 30.0 + 170.0 * r;
    region.endTime = region.startTime + 20.0;
    region.sourceCode = std::string(100, 'x');
    std::vector<TypingEvent> events;
    for (int i = 0; i < 100; ++i) events.push_back({0.12 * i, i + 1, std::nullopt});
    schedules[region.id] = events;
    s.regions.codeTypingRegions.push_back(region);
  }
  s.codeTypingSchedules = std::make_shared<const render::TypingScheduleMap>(std::move(schedules));

  auto trim = [](double a, double b) {
    TrimRegionModel t;
    t.startTime = a;
    t.endTime = b;
    return t;
  };
  auto speed = [](double a, double b, double v) {
    SpeedRegionModel r;
    r.startTime = a;
    r.endTime = b;
    r.speed = v;
    return r;
  };
  s.regions.trimRegions = {trim(500, 530), trim(2000, 2030)};
  s.regions.speedRegions = {speed(1000, 1300, 2.0), speed(2500, 2620, 0.5)};
  return s;
}

struct Run {
  double seconds = 0;
  double outputSeconds = 0;
};

Run mixOnce(const std::shared_ptr<const render::RenderState>& state, const std::vector<fs::path>& samples,
            const fs::path* aac) {
  exporting::ExportAudioOptions options;
  options.sampleRate = kRate;
  options.typingSampleFiles = samples;
  options.blockFrames = 1024;
  const auto start = Clock::now();
  auto mix = exporting::ExportAudioMix::create(state, options);
  check(bool(mix), mix ? "" : mix.error().message);
  check(mix->hasAudio() && mix->plan().clicksPlaced == 2000, "the project should have 2,000 clicks");
  std::optional<media::MovieWriter> writer;
  if (aac) {
    media::WriterSettings settings;
    settings.container = media::Container::m4a;
    settings.audio = media::AudioEncoding{kRate, 2, 192000};
    auto created = media::MovieWriter::create(*aac, settings);
    check(bool(created), created ? "" : created.error().message);
    writer.emplace(std::move(created.value()));
  }
  exporting::AudioBlock block;
  for (;;) {
    media::Result<bool> more = mix->next(block);
    check(bool(more), more ? "" : more.error().message);
    if (!*more) break;
    if (writer) check(bool(writer->appendAudio(block.samples)), "AAC append failed");
  }
  if (writer) check(bool(writer->finish()), "AAC finish failed");
  return {seconds(Clock::now() - start), static_cast<double>(mix->totalFrames()) / kRate};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path("bench-export-audio-data");
  fs::create_directories(dir);
  const auto setupStart = Clock::now();
  makeSound(dir / "mic.wav", 48000, 1, kProjectSeconds, 220);
  makeSound(dir / "system.wav", 48000, 2, kProjectSeconds, 330);
  makeSound(dir / "music1.wav", 44100, 2, 1600, 440);
  makeSound(dir / "music2.wav", 44100, 2, 1600, 550);
  const codetyping::TypingSounds sounds({}, dir / "samples");
  std::printf("inputs ready in %.1f s (kept in %s)\n", seconds(Clock::now() - setupStart), dir.c_str());

  auto state = std::make_shared<const render::RenderState>(project(dir));
  const Run mixOnly = mixOnce(state, sounds.sampleFiles(), nullptr);
  const fs::path aacPath = dir / "mix.m4a";
  const Run withAac = mixOnce(state, sounds.sampleFiles(), &aacPath);
  const double hours = mixOnly.outputSeconds / 3600.0;
  std::printf("exported audio: %.1f min from a %.0f min project\n", mixOnly.outputSeconds / 60,
              kProjectSeconds / 60);
  std::printf("mix only:        %6.2f s per audio hour\n", mixOnly.seconds / hours);
  std::printf("mix + AAC:       %6.2f s per audio hour (goal: under 10)\n", withAac.seconds / hours);

  // Reference: the ffmpeg tool encoding the same length of stereo to AAC on one thread.
  const std::string command =
      "ffmpeg -nostdin -y -loglevel error -threads 1 -f lavfi -i \"sine=frequency=330:sample_rate=" +
      std::to_string(kRate) + ":duration=" + std::to_string(mixOnly.outputSeconds) +
      "\" -ac 2 -c:a aac -b:a 192k -threads 1 \"" + (dir / "reference.m4a").string() + "\"";
  const auto refStart = Clock::now();
  const bool refOk = std::system(command.c_str()) == 0;
  if (refOk) {
    std::printf("ffmpeg AAC only: %6.2f s per audio hour (reference)\n",
                seconds(Clock::now() - refStart) / hours);
  } else {
    std::printf("ffmpeg AAC only: not measured (the ffmpeg tool failed)\n");
  }
  fs::remove(dir / "reference.m4a");
  fs::remove(aacPath);
  return 0;
}
