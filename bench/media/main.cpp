// Media layer benchmark. Prints our frames per second beside the ffmpeg
// tool's on the same input and settings, and the time the waveform and
// loudness analyses take on a generated hour of mono audio.
//
//   bench_media [work-folder]   (default: ./bench-media-data; inputs are kept for reuse)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/auto_duck_rms.h"
#include "analysis/waveform_data.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr int kSeconds = 20;
constexpr int kEncodeFrames = 600;
constexpr int kDistinctFrames = 60;
constexpr const char* kPreset = "veryfast";
constexpr int kCrf = 23;
constexpr int kRuns = 3;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

// Best wall time of a few runs of a command.
double timeCommand(const std::string& command) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    if (!run(command)) {
      std::fprintf(stderr, "failed: %s\n", command.c_str());
      std::exit(1);
    }
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_media: %s\n", what.c_str());
    std::exit(1);
  }
}

void report(const char* what, double ours, double tool) {
  std::printf("%-28s ours %8.1f fps   ffmpeg %8.1f fps   ratio %.3f\n", what, ours, tool, ours / tool);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("bench-media-data");
  fs::create_directories(folder);
  const fs::path input = folder / "input-1080p.mp4";
  const fs::path raw = folder / "frames-1080p.bgra";
  const fs::path hour = folder / "hour-mono.m4a";
  const std::string quoted = "'" + input.string() + "'";

  if (!fs::exists(input)) {
    std::printf("generating %s\n", input.c_str());
    check(run("ffmpeg -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " + std::to_string(kSeconds) +
              " -c:v libx264 -preset " + kPreset + " -crf " + std::to_string(kCrf) + " -pix_fmt yuv420p " +
              quoted),
          "cannot generate the 1080p input");
  }

  // Decoding to BGRA.
  double ourDecode = 1e30;
  int decoded = 0;
  std::vector<media::VideoFrame> frames;
  for (int i = 0; i < kRuns; ++i) {
    auto reader = media::VideoReader::open(input);
    check(bool(reader), "cannot open the input");
    media::VideoFrame frame;
    decoded = 0;
    const auto start = Clock::now();
    for (;;) {
      auto more = reader->read(frame);
      check(bool(more), "decoding failed");
      if (!*more) break;
      if (i == 0 && static_cast<int>(frames.size()) < kDistinctFrames) frames.push_back(frame);
      ++decoded;
    }
    ourDecode = std::min(ourDecode, seconds(Clock::now() - start));
  }
  const double toolDecode = timeCommand("ffmpeg -i " + quoted + " -f rawvideo -pix_fmt bgra -y /dev/null");
  report("decode 1080p H.264 to BGRA", decoded / ourDecode, decoded / toolDecode);

  // Encoding BGRA frames (the same pictures, over and over) to H.264.
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = kWidth;
  video.height = kHeight;
  video.frameRate = kFrameRate;
  video.preset = kPreset;
  video.crf = kCrf;
  settings.video = video;
  double ourEncode = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    auto writer = media::MovieWriter::create(folder / "ours.mp4", settings);
    check(bool(writer), "cannot create the output");
    for (int n = 0; n < kEncodeFrames; ++n) {
      const media::VideoFrame& frame = frames[static_cast<std::size_t>(n) % frames.size()];
      check(bool(writer->appendVideo(media::ImageView::of(frame), {n * 600 / kFrameRate, 600})),
            "encoding failed");
    }
    check(bool(writer->finish()), "finishing failed");
    ourEncode = std::min(ourEncode, seconds(Clock::now() - start));
  }
  if (!fs::exists(raw)) {
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    check(out != nullptr, "cannot write the raw frames");
    for (const media::VideoFrame& frame : frames)
      for (int y = 0; y < frame.height; ++y)
        std::fwrite(frame.row(y), 1, static_cast<std::size_t>(kWidth) * 4, out);
    std::fclose(out);
  }
  const double toolEncode = timeCommand("ffmpeg -f rawvideo -pix_fmt bgra -s 1920x1080 -r 30 -stream_loop " +
                                        std::to_string(kEncodeFrames / kDistinctFrames - 1) + " -i '" +
                                        raw.string() + "' -c:v libx264 -preset " + kPreset + " -crf " +
                                        std::to_string(kCrf) + " -g " + std::to_string(kFrameRate) +
                                        " -pix_fmt yuv420p -y '" + (folder / "tool.mp4").string() + "'");
  report("encode BGRA to 1080p H.264", kEncodeFrames / ourEncode, kEncodeFrames / toolEncode);

  // An hour of mono audio, as a microphone recording would be stored.
  if (!fs::exists(hour)) {
    std::printf("generating %s\n", hour.c_str());
    check(run("ffmpeg -y -f lavfi -i \"sine=frequency=220:sample_rate=48000:duration=3600\" -ac 1 -c:a aac "
              "-b:a 96k '" +
              hour.string() + "'"),
          "cannot generate the hour of audio");
  }
  auto start = Clock::now();
  const std::vector<float> peaks = WaveformData::extract(hour, 100);
  const double peakSeconds = seconds(Clock::now() - start);
  std::printf("%-28s %zu values in %.2f s\n", "waveform peaks, 60 min", peaks.size(), peakSeconds);
  start = Clock::now();
  const std::vector<float> rms = AutoDuckEngine::computeRMS(hour);
  std::printf("%-28s %zu values in %.2f s\n", "ducking loudness, 60 min", rms.size(),
              seconds(Clock::now() - start));
  return 0;
}
