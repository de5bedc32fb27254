#pragma once

// Parts and helpers for export tests: a stand-in renderer that scales the
// recording to the output size, parts that fail on request, a tone as the
// export's sound, and readers of the exported file.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "export/export_engine.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::test {

namespace ex = korvane::exporting;

// Nearest-neighbour scaling of the source picture to the output size.
class ScaleRenderer final : public ex::FrameRenderer {
 public:
  explicit ScaleRenderer(std::atomic<int>* rendered = nullptr, std::int64_t failAt = -1)
      : rendered_(rendered), failAt_(failAt) {}
  media::Status render(const ex::FrameRequest& request, media::VideoFrame& target) override {
    if (request.index == failAt_) return media::Error{"no buffer"};
    const media::VideoFrame& source = request.source;
    for (int y = 0; y < target.height; ++y) {
      const std::uint8_t* from = source.row(y * source.height / target.height);
      auto* to = reinterpret_cast<std::uint32_t*>(target.row(y));
      for (int x = 0; x < target.width; ++x)
        to[x] = reinterpret_cast<const std::uint32_t*>(from)[x * source.width / target.width];
    }
    if (rendered_) ++*rendered_;
    return {};
  }

 private:
  std::atomic<int>* rendered_;
  std::int64_t failAt_;
};

inline ex::FrameRendererFactory scaleRenderer(std::atomic<int>* rendered = nullptr,
                                              std::int64_t failAt = -1) {
  return [rendered, failAt](const ex::RenderSetup&) -> media::Result<std::unique_ptr<ex::FrameRenderer>> {
    return std::unique_ptr<ex::FrameRenderer>(std::make_unique<ScaleRenderer>(rendered, failAt));
  };
}

// The real writer, failing its video append at a frame or its finish.
class FailingWriter final : public ex::ExportWriter {
 public:
  FailingWriter(std::unique_ptr<ex::ExportWriter> inner, std::int64_t failFrame, bool failFinish)
      : inner_(std::move(inner)), failFrame_(failFrame), failFinish_(failFinish) {}
  media::Status appendVideo(const media::ImageView& image, media::MediaTime time) override {
    if (time.value == failFrame_) return media::Error{"No space left on device"};
    return inner_->appendVideo(image, time);
  }
  media::Status appendAudio(std::span<const float> samples, media::MediaTime at) override {
    return inner_->appendAudio(samples, at);
  }
  media::Status finish() override {
    if (failFinish_) {
      inner_->cancel();
      return media::Error{"Completing the file failed"};
    }
    return inner_->finish();
  }
  void cancel() override { inner_->cancel(); }

 private:
  std::unique_ptr<ex::ExportWriter> inner_;
  std::int64_t failFrame_;
  bool failFinish_;
};

inline ex::ExportWriterFactory failingWriter(std::int64_t failFrame, bool failFinish = false) {
  return [failFrame, failFinish](
             const std::filesystem::path& file,
             const media::WriterSettings& settings) -> media::Result<std::unique_ptr<ex::ExportWriter>> {
    auto inner = ex::movieWriterFactory()(file, settings);
    if (!inner) return inner.error();
    return std::unique_ptr<ex::ExportWriter>(
        std::make_unique<FailingWriter>(std::move(inner).value(), failFrame, failFinish));
  };
}

// The real reader, failing after a number of pictures.
inline ex::FrameSourceFactory failingSource(int goodFrames) {
  class Source final : public ex::ExportFrameSource {
   public:
    Source(std::unique_ptr<ex::ExportFrameSource> inner, int good) : inner_(std::move(inner)), left_(good) {}
    media::Result<bool> read(media::VideoFrame& frame) override {
      if (left_-- <= 0) return media::Error{"Invalid data found when processing input"};
      return inner_->read(frame);
    }

   private:
    std::unique_ptr<ex::ExportFrameSource> inner_;
    int left_;
  };
  return [goodFrames](
             const std::filesystem::path& video) -> media::Result<std::unique_ptr<ex::ExportFrameSource>> {
    auto inner = ex::videoReaderSource()(video);
    if (!inner) return inner.error();
    return std::unique_ptr<ex::ExportFrameSource>(
        std::make_unique<Source>(std::move(inner).value(), goodFrames));
  };
}

// A 440 Hz tone until `seconds`, in blocks of 4096 frames; fails at a block
// when asked.
class ToneAudio final : public ex::ExportAudio {
 public:
  ToneAudio(double seconds, int failBlock) : total_(std::llround(seconds * 44100)), failBlock_(failBlock) {}
  media::Result<ex::ExportAudioBlock> next() override {
    if (block_ == failBlock_) return media::Error{"Cannot decode the music"};
    const std::int64_t start = static_cast<std::int64_t>(block_) * 4096;
    ++block_;
    const std::int64_t frames = std::min<std::int64_t>(4096, total_ - start);
    if (frames <= 0) return ex::ExportAudioBlock{};
    samples_.resize(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
      const float v =
          0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * (start + i) / 44100.0));
      samples_[static_cast<std::size_t>(2 * i)] = samples_[static_cast<std::size_t>(2 * i + 1)] = v;
    }
    return ex::ExportAudioBlock{samples_, start};
  }

 private:
  std::int64_t total_;
  int failBlock_;
  int block_ = 0;
  std::vector<float> samples_;
};

// The tone lasts the export's length and `extraSeconds`.
inline ex::ExportAudioFactory toneAudio(int failBlock = -1, double extraSeconds = 0.0) {
  return [failBlock,
          extraSeconds](const ex::RenderSetup& setup) -> media::Result<std::unique_ptr<ex::ExportAudio>> {
    return std::unique_ptr<ex::ExportAudio>(
        std::make_unique<ToneAudio>(setup.timeline->outputDuration() + extraSeconds, failBlock));
  };
}

// Parts for tests: the stand-in renderer on two workers, the real reader
// and writer, no sound.
inline ex::ExportEngine::Parts testParts() {
  ex::ExportEngine::Parts parts;
  parts.renderer = scaleRenderer();
  parts.workers = 2;
  return parts;
}

// A snapshot showing `video`.
inline std::shared_ptr<render::RenderState> snapshotOf(const std::filesystem::path& video, double duration) {
  auto state = std::make_shared<render::RenderState>();
  state->media.video = video;
  state->duration = duration;
  return state;
}

inline ex::ExportSettings settingsFor(const std::filesystem::path& output, int width = 160, int height = 90,
                                      int frameRate = 30) {
  ex::ExportSettings settings;
  settings.outputURL = output;
  settings.width = width;
  settings.height = height;
  settings.frameRate = frameRate;
  settings.bitrate = 2'000'000;
  return settings;
}

// The index painted on every frame of a movie, in order.
inline std::vector<int> frameIndices(const std::filesystem::path& movie) {
  std::vector<int> indices;
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().message);
  if (!reader) return indices;
  media::VideoFrame frame;
  for (;;) {
    auto more = reader->read(frame);
    if (!more || !*more) break;
    indices.push_back(readIndex(frame));
  }
  return indices;
}

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Output of a command.
inline std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The presentation times of the video packets, as ffprobe reads them, sorted.
inline std::vector<std::string> videoPts(const std::filesystem::path& movie) {
  const std::string text =
      capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + movie.string() +
              "' | sort -n");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The names in a folder.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korvane::test
