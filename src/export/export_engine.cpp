#include "export/export_engine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "export/frame_pipeline.h"
#include "export/temporary_output.h"
#include "platform/media/media_info.h"

namespace korvane::exporting {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The sound is written this far ahead of the pictures, so that the muxer
// always has both to interleave.
constexpr double kAudioLeadSeconds = 0.5;
// The status text is renewed after this many frames, or this much time,
// whichever comes first.
constexpr std::int64_t kStatusFrames = 10;
constexpr auto kStatusInterval = std::chrono::milliseconds(50);

ExportOutcome failedWith(ExportError error) {
  return ExportOutcome{ExportOutcome::Kind::failed, std::move(error)};
}

}  // namespace

int defaultExportWorkers() {
  // Composing costs far less than encoding: half the processors, at most
  // three (each worker holds a decoded and an output picture, and a fourth
  // only took processor time from the encoder in bench/export).
  return std::clamp(exportProcessorCount() / 2, 1, 3);
}

std::shared_ptr<ExportEngine> ExportEngine::create(std::shared_ptr<const render::RenderState> state,
                                                   Parts parts) {
  return std::shared_ptr<ExportEngine>(new ExportEngine(std::move(state), std::move(parts)));
}

ExportEngine::ExportEngine(std::shared_ptr<const render::RenderState> state, Parts parts)
    : state_(std::move(state)), parts_(std::move(parts)) {
  if (!parts_.frameSource) parts_.frameSource = videoReaderSource();
  if (!parts_.writer) parts_.writer = movieWriterFactory();
}

ExportRunState ExportEngine::runState() const {
  std::lock_guard lock(mutex_);
  return runState_;
}

void ExportEngine::cancel() {
  std::lock_guard lock(mutex_);
  runState_.cancelled = true;
  stop_.request_stop();
}

void ExportEngine::update(const std::function<void(ExportRunState&)>& change) {
  ExportRunState copy;
  {
    std::lock_guard lock(mutex_);
    change(runState_);
    copy = runState_;
  }
  if (parts_.observer) parts_.observer(copy);
}

ExportOutcome ExportEngine::exportMovie(const ExportSettings& settings, std::stop_token stop) {
  return run(settings, stop);
}

JobHandle ExportEngine::start(QObject* context, const ExportSettings& settings,
                              std::function<void(ExportOutcome)> onDone) {
  std::shared_ptr<ExportEngine> self = shared_from_this();
  return runJob(
      context, "Export",
      // The owner going away ends the export as a cancel would.
      [self, settings](std::stop_token stop) { return self->exportMovie(settings, stop); },
      [onDone = std::move(onDone)](JobOutcome<ExportOutcome> outcome) {
        if (!onDone) return;
        if (outcome.value) {
          onDone(std::move(*outcome.value));
        } else if (outcome.cancelled()) {
          onDone(ExportOutcome{ExportOutcome::Kind::cancelled, std::nullopt});
        } else {
          onDone(failedWith(ExportError::writeFailed(outcome.error)));
        }
      });
}

ExportOutcome ExportEngine::run(const ExportSettings& settings, const std::stop_token& stop) {
  // Checks that touch nothing: neither the run state nor any file.
  if (!state_ || !state_->media.video) return failedWith(ExportError::noVideo());
  if (settingsProblem(settings)) return failedWith(ExportError::writeFailed("Invalid export settings"));
  {
    std::error_code ec;
    if (fs::is_directory(settings.outputURL, ec))
      return failedWith(
          ExportError::writeFailed("The destination \"" + settings.outputURL.string() + "\" is a folder"));
  }

  std::stop_token cancelToken;
  update([&](ExportRunState& s) {
    s.isExporting = true;
    s.cancelled = false;
    s.progress = 0.0;
    s.statusMessage = "Preparing...";
    stop_ = std::stop_source();
    cancelToken = stop_.get_token();
  });
  // A stop of the caller (a cancelled job) counts as a cancel, also when it
  // came before this export began.
  std::stop_callback forward(stop, [this] { cancel(); });
  const auto abort = [&](ExportError error) {
    update([](ExportRunState& s) { s.isExporting = false; });
    return failedWith(std::move(error));
  };

  // The recording: its length, picture size and reader.
  const fs::path& video = *state_->media.video;
  media::Result<media::MediaInfo> info = media::probe(video);
  if (!info) return abort(ExportError::platform(info.error().message));
  const media::TrackInfo* track = info->firstVideoTrack();
  std::optional<media::MediaTime> length = info->duration;
  if (!length && track) length = track->duration;
  if (!length) return abort(ExportError::platform("The length of \"" + video.string() + "\" is unknown"));
  if (!track) return abort(ExportError::noVideo());
  const double videoDuration = length->seconds();
  const double estimate = static_cast<double>(settings.frameRate) * videoDuration;
  if (!std::isfinite(estimate) || estimate < 0 || estimate > 9.0e18)
    return abort(ExportError::writeFailed("Invalid export settings"));
  const std::int64_t totalFrames = static_cast<std::int64_t>(estimate);

  media::Result<std::unique_ptr<ExportFrameSource>> source = parts_.frameSource(video);
  if (!source) return abort(ExportError::platform(source.error().message));

  RenderSetup setup;
  setup.state = state_;
  setup.settings = settings;
  setup.videoDuration = videoDuration;
  setup.timeline = std::make_shared<const render::OutputTimeline>(*state_, videoDuration);
  const bool turned = track->rotation == 90 || track->rotation == 270;
  setup.naturalSize = track->width > 0 && track->height > 0
                          ? SizeD{static_cast<double>(turned ? track->height : track->width),
                                  static_cast<double>(turned ? track->width : track->height)}
                          : SizeD{static_cast<double>(settings.width), static_cast<double>(settings.height)};

  std::unique_ptr<ExportAudio> audio;
  if (parts_.audio) {
    media::Result<std::unique_ptr<ExportAudio>> made = parts_.audio(setup);
    if (!made) return abort(ExportError::platform(made.error().message));
    audio = std::move(made).value();
  }

  if (!parts_.renderer) return abort(ExportError::writeFailed("No frame renderer"));
  const int workers = parts_.workers > 0 ? parts_.workers : defaultExportWorkers();
  std::vector<std::unique_ptr<FrameRenderer>> renderers;
  for (int i = 0; i < workers; ++i) {
    media::Result<std::unique_ptr<FrameRenderer>> renderer = parts_.renderer(setup);
    if (!renderer) return abort(ExportError::platform(renderer.error().message));
    renderers.push_back(std::move(renderer).value());
  }

  media::Result<TemporaryOutput> output = TemporaryOutput::create(settings.outputURL);
  if (!output) return abort(ExportError::platform(output.error().message));
  media::Result<std::unique_ptr<ExportWriter>> madeWriter =
      parts_.writer(output->path(), writerSettings(settings, audio != nullptr));
  if (!madeWriter) return abort(ExportError::platform(madeWriter.error().message));
  std::unique_ptr<ExportWriter> writer = std::move(madeWriter).value();

  // Rendering.
  update([](ExportRunState& s) { s.statusMessage = "Rendering frames..."; });
  const auto cancelPath = [&] {
    writer->cancel();
    output->discard();
    update([](ExportRunState& s) {
      s.progress = 0.0;
      s.statusMessage = "Cancelled";
      s.isExporting = false;
    });
    return ExportOutcome{ExportOutcome::Kind::cancelled, std::nullopt};
  };
  const auto fail = [&](std::string message) {
    writer->cancel();
    output->discard();
    return abort(ExportError::writeFailed(std::move(message)));
  };
  if (cancelToken.stop_requested()) return cancelPath();

  // The sound, written a little ahead of the pictures.
  std::int64_t audioEnd = 0;  // output samples written
  bool audioActive = audio != nullptr;
  std::optional<std::string> audioFailure;
  bool writerFailed = false;
  const auto pumpAudio = [&](double untilSeconds) {
    while (audioActive && static_cast<double>(audioEnd) < untilSeconds * kExportSampleRate) {
      media::Result<ExportAudioBlock> block = audio->next();
      if (!block) {
        audioFailure = "Mixing the audio failed: " + block.error().message;
        return false;
      }
      if (block->atEnd()) {
        audioActive = false;
        break;
      }
      const media::Status appended =
          writer->appendAudio(block->samples, media::MediaTime{block->startFrame, kExportSampleRate});
      if (!appended) {
        audioFailure = appended.error().message;
        writerFailed = true;
        return false;
      }
      audioEnd = block->startFrame + static_cast<std::int64_t>(block->samples.size()) / kExportChannels;
    }
    return true;
  };

  {
    FramePipeline::Config config;
    config.width = static_cast<int>(settings.width);
    config.height = static_cast<int>(settings.height);
    config.frameRate = settings.frameRate;
    config.sourceFrameBytes =
        static_cast<std::int64_t>(setup.naturalSize.width * setup.naturalSize.height * 4);
    FramePipeline pipeline(config, state_, setup.timeline, **source, std::move(renderers), cancelToken);
    pipeline.start();

    std::int64_t lastStatusFrame = 0;
    Clock::time_point lastStatusTime = Clock::now();
    for (;;) {
      FramePipeline::Output out = pipeline.next();
      if (out.kind == FramePipeline::Output::Kind::cancelled) {
        pipeline.stop();
        return cancelPath();
      }
      if (out.kind == FramePipeline::Output::Kind::failed) {
        pipeline.stop();
        return fail(out.error);
      }
      if (out.kind == FramePipeline::Output::Kind::end) break;

      const media::Status appended =
          writer->appendVideo(media::ImageView::of(*out.frame),
                              media::MediaTime{out.index, static_cast<std::int32_t>(settings.frameRate)});
      pipeline.release();
      const std::int64_t framesDone = out.index + 1;
      if (appended) {
        pumpAudio(static_cast<double>(framesDone) / static_cast<double>(settings.frameRate) +
                  kAudioLeadSeconds);
      }
      if (!appended || writerFailed) {
        const std::string message = !appended ? appended.error().message : *audioFailure;
        std::printf("ExportEngine: writer failed during rendering: %s\n", message.c_str());
        std::fflush(stdout);
        pipeline.stop();
        return fail(message);
      }
      if (audioFailure) {
        pipeline.stop();
        return fail(*audioFailure);
      }

      const double progress = std::min(
          static_cast<double>(framesDone) / static_cast<double>(std::max<std::int64_t>(totalFrames, 1)), 1.0);
      const Clock::time_point now = Clock::now();
      const bool renewStatus =
          framesDone - lastStatusFrame >= kStatusFrames || now - lastStatusTime >= kStatusInterval;
      if (renewStatus) {
        lastStatusFrame = framesDone;
        lastStatusTime = now;
      }
      update([&](ExportRunState& s) {
        s.progress = progress;
        if (renewStatus)
          s.statusMessage =
              "Rendering frame " + std::to_string(framesDone) + " / ~" + std::to_string(totalFrames);
      });
      if (cancelToken.stop_requested()) {
        pipeline.stop();
        return cancelPath();
      }
    }
  }

  // Finishing: the rest of the sound, then the file. A cancel request no
  // longer has any effect.
  if (audioActive) {
    update([](ExportRunState& s) { s.statusMessage = "Finishing audio..."; });
    if (!pumpAudio(1e300) || audioActive) return fail(audioFailure.value_or("Audio could not be written"));
  }
  update([](ExportRunState& s) {
    s.progress = 0.98;
    s.statusMessage = "Finalizing...";
  });
  if (media::Status finished = writer->finish(); !finished) return fail(finished.error().message);
  if (media::Status committed = output->commit(settings.outputURL); !committed) {
    output->discard();
    return abort(ExportError::writeFailed(committed.error().message));
  }
  update([](ExportRunState& s) {
    s.progress = 1.0;
    s.statusMessage = "Export complete";
    s.isExporting = false;
  });
  return ExportOutcome{ExportOutcome::Kind::completed, std::nullopt};
}

}  // namespace korvane::exporting
