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

#include "export/frame_clock.h"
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
    : state_(std::move(state)), parts_(std::move(parts)), control_(parts_.observer) {
  if (!parts_.frameSource) parts_.frameSource = videoReaderSource();
  if (!parts_.writer) parts_.writer = movieWriterFactory();
}

ExportOutcome ExportEngine::exportMovie(const ExportSettings& settings, std::stop_token stop) {
  return run(settings, stop);
}

JobHandle ExportEngine::start(QObject* context, const ExportSettings& settings,
                              std::function<void(ExportOutcome)> onDone) {
  std::shared_ptr<ExportEngine> self = shared_from_this();
  return startExportJob(
      context, "Export",
      // The owner going away ends the export as a cancel would.
      [self, settings](std::stop_token stop) { return self->exportMovie(settings, stop); },
      std::move(onDone));
}

ExportOutcome ExportEngine::run(const ExportSettings& settings, const std::stop_token& stop) {
  if (std::optional<ExportError> problem = exportStartProblem(state_.get(), !settingsProblem(settings),
                                                              settings.outputURL, /*soundAlone=*/true))
    return ExportOutcome::failure(std::move(*problem));
  // The edited length as the editor knows it; measured again below.
  if (std::optional<ExportError> problem =
          editedLengthProblem(render::OutputTimeline(*state_).outputDuration(), settings.frameRate))
    return ExportOutcome::failure(std::move(*problem));

  ExportRun run(control_, stop, "Preparing...");

  // The recording: its length, picture size and reader; a recording whose screen sent no
  // picture lasts as long as its sound and shows the background where the screen would be.
  const std::optional<fs::path>& video = state_->media.video;
  const media::TrackInfo* track = nullptr;
  media::Result<media::MediaInfo> info = media::Error{"no screen movie"};
  double videoDuration = 0.0;
  if (video) {
    info = media::probe(*video);
    if (!info) return run.failed(ExportError::platform(info.error().message));
    track = info->firstVideoTrack();
    std::optional<media::MediaTime> length = info->duration;
    if (!length && track) length = track->duration;
    if (!length)
      return run.failed(ExportError::platform("The length of \"" + video->string() + "\" is unknown"));
    if (!track) return run.failed(ExportError::noVideo());
    videoDuration = length->seconds();
  } else if (const std::optional<double> seconds = soundLength(state_->media)) {
    videoDuration = *seconds;
  } else {
    return run.failed(ExportError::platform("The length of the recording's sound is unknown"));
  }
  auto timeline = std::make_shared<const render::OutputTimeline>(*state_, videoDuration);
  if (std::optional<ExportError> problem =
          editedLengthProblem(timeline->outputDuration(), settings.frameRate))
    return run.failed(std::move(*problem));
  // The frames of the output timeline: trimmed time cut, speed regions applied.
  const std::optional<std::int64_t> estimate = outputFrameCount(*timeline, settings.frameRate);
  if (!estimate) return run.failed(ExportError::writeFailed("Invalid export settings"));
  const std::int64_t totalFrames = *estimate;

  media::Result<std::unique_ptr<ExportFrameSource>> source =
      video ? parts_.frameSource(*video)
            : media::Result<std::unique_ptr<ExportFrameSource>>(picturelessSource(videoDuration));
  if (!source) return run.failed(ExportError::platform(source.error().message));

  RenderSetup setup;
  setup.state = state_;
  setup.settings = settings;
  setup.videoDuration = videoDuration;
  setup.timeline = std::move(timeline);
  const bool turned = track && (track->rotation == 90 || track->rotation == 270);
  setup.naturalSize = track && track->width > 0 && track->height > 0
                          ? SizeD{static_cast<double>(turned ? track->height : track->width),
                                  static_cast<double>(turned ? track->width : track->height)}
                          : SizeD{static_cast<double>(settings.width), static_cast<double>(settings.height)};

  std::unique_ptr<ExportAudio> audio;
  if (parts_.audio) {
    media::Result<std::unique_ptr<ExportAudio>> made = parts_.audio(setup);
    if (!made) return run.failed(ExportError::platform(made.error().message));
    audio = std::move(made).value();
  }

  if (!parts_.renderer) return run.failed(ExportError::writeFailed("No frame renderer"));
  const int workers = parts_.workers > 0 ? parts_.workers : defaultExportWorkers();
  std::vector<std::unique_ptr<FrameRenderer>> renderers;
  for (int i = 0; i < workers; ++i) {
    media::Result<std::unique_ptr<FrameRenderer>> renderer = parts_.renderer(setup);
    if (!renderer) return run.failed(ExportError::platform(renderer.error().message));
    renderers.push_back(std::move(renderer).value());
  }

  media::Result<TemporaryOutput> output = TemporaryOutput::create(settings.outputURL);
  if (!output) return run.failed(ExportError::writeFailed(output.error().message));
  media::Result<std::unique_ptr<ExportWriter>> madeWriter =
      parts_.writer(output->path(), writerSettings(settings, audio != nullptr));
  if (!madeWriter)
    return run.failed(ExportError::platform(output->forDestination(madeWriter.error().message)));
  std::unique_ptr<ExportWriter> writer = std::move(madeWriter).value();

  // Rendering.
  run.setStatus("Rendering frames...");
  const auto cancelPath = [&] {
    writer->cancel();
    output->discard();
    return run.cancelled();
  };
  const auto fail = [&](const std::string& message) {
    writer->cancel();
    const std::string shown = output->forDestination(message);
    output->discard();
    return run.failed(ExportError::writeFailed(shown));
  };
  if (run.cancelRequested()) return cancelPath();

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
        video ? static_cast<std::int64_t>(setup.naturalSize.width * setup.naturalSize.height * 4) : 0;
    config.frameCount = totalFrames;
    FramePipeline pipeline(config, state_, setup.timeline, **source, std::move(renderers), run.cancelToken());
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

      const media::Status appended = writer->appendVideo(
          out.picture, media::MediaTime{out.index, static_cast<std::int32_t>(settings.frameRate)});
      pipeline.release();
      const std::int64_t framesDone = out.index + 1;
      if (appended) {
        pumpAudio(static_cast<double>(framesDone) / static_cast<double>(settings.frameRate) +
                  kAudioLeadSeconds);
      }
      if (!appended || writerFailed) {
        const std::string message =
            output->forDestination(!appended ? appended.error().message : *audioFailure);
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
      std::optional<std::string> status;
      if (framesDone - lastStatusFrame >= kStatusFrames || now - lastStatusTime >= kStatusInterval) {
        lastStatusFrame = framesDone;
        lastStatusTime = now;
        status = "Rendering frame " + std::to_string(framesDone) + " / ~" + std::to_string(totalFrames);
      }
      run.setProgress(progress, std::move(status));
      if (run.cancelRequested()) {
        pipeline.stop();
        return cancelPath();
      }
    }
  }

  // Finishing: the rest of the sound, then the file. A cancel request no
  // longer has any effect.
  if (audioActive) {
    run.setStatus("Finishing audio...");
    if (!pumpAudio(1e300) || audioActive) return fail(audioFailure.value_or("Audio could not be written"));
  }
  run.setProgress(0.98, "Finalizing...");
  if (media::Status finished = writer->finish(); !finished) return fail(finished.error().message);
  return run.commit(*output, "Export complete");
}

}  // namespace korvane::exporting
