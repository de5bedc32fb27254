#include "export/gif_exporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "export/frame_clock.h"
#include "export/gif_frame_compositor.h"
#include "export/temporary_output.h"
#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "render/output_timeline.h"

namespace korvane::exporting {
namespace fs = std::filesystem;

namespace {

// Frames whose colours make the palette.
constexpr int kPaletteSamples = 100;
constexpr std::int64_t kGifStatusFrames = 10;
// Written pictures between two returns of freed memory (returnFreedMemory()).
constexpr std::int64_t kTrimPictures = 30;

// The longest side the recording is read at: the fitted screen at the
// strongest zoom of the export, never more than the recording's own.
SizeD readSize(const render::RenderState& state, const GifSettings& settings, int codedWidth,
               int codedHeight) {
  if (codedWidth <= 0 || codedHeight <= 0) return {0, 0};
  double zoom = 1.0;
  for (const auto& keyframe : state.screenTransform.keyframes())
    if (std::isfinite(keyframe.value.scale)) zoom = std::max(zoom, keyframe.value.scale);
  const double fit = std::min(static_cast<double>(settings.width) / codedWidth,
                              static_cast<double>(settings.height) / codedHeight);
  const double factor = std::min(1.0, fit * zoom);
  // Even sizes, at least 2 pixels.
  const auto even = [](double v) { return std::max(2.0, 2.0 * std::round(v / 2.0)); };
  return {even(codedWidth * factor), even(codedHeight * factor)};
}

// Hands memory freed since the last call back to the system. Decoded pictures
// are big and are freed on the decoding threads; glibc keeps what they free in
// those threads' arenas, and once one such block has been freed it no longer
// maps the next ones on their own. Without this a 720p GIF of a 1080p
// recording held 30 to 80 MB more at its peak, differing from run to run; a
// return every few pictures costs no measurable time.
void returnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

std::optional<std::string> gifSettingsProblem(const GifSettings& settings) {
  if (settings.outputURL.empty()) return "No output file";
  if (settings.width < 2 || settings.width > 8192 || settings.height < 2 || settings.height > 8192)
    return "The size must lie within 2…8192 pixels";
  if (settings.frameRate < 1 || settings.frameRate > 50) return "The frame rate must lie within 1…50";
  if (settings.loopCount < -1 || settings.loopCount > 65535) return "Invalid loop count";
  return std::nullopt;
}

GifFrameSourceFactory scaledVideoReaderSource() {
  return [](const fs::path& video, int width, int height) {
    return openVideoReaderSource(video, width, height, 2, true);
  };
}

std::shared_ptr<GifExporter> GifExporter::create(std::shared_ptr<const render::RenderState> state,
                                                 Parts parts) {
  return std::shared_ptr<GifExporter>(new GifExporter(std::move(state), std::move(parts)));
}

std::shared_ptr<GifExporter> GifExporter::create(std::shared_ptr<const render::RenderState> state) {
  return create(std::move(state), Parts{});
}

GifExporter::GifExporter(std::shared_ptr<const render::RenderState> state, Parts parts)
    : state_(std::move(state)), parts_(std::move(parts)), control_(parts_.observer) {
  if (!parts_.frameSource) parts_.frameSource = scaledVideoReaderSource();
}

ExportOutcome GifExporter::exportGif(const GifSettings& settings, std::stop_token stop) {
  return run(settings, stop);
}

JobHandle GifExporter::start(QObject* context, const GifSettings& settings,
                             std::function<void(ExportOutcome)> onDone) {
  std::shared_ptr<GifExporter> self = shared_from_this();
  return startExportJob(
      context, "GIF export",
      [self, settings](std::stop_token stop) { return self->exportGif(settings, stop); }, std::move(onDone));
}

ExportOutcome GifExporter::run(const GifSettings& settings, const std::stop_token& stop) {
  if (std::optional<ExportError> problem =
          exportStartProblem(state_.get(), !gifSettingsProblem(settings), settings.outputURL))
    return ExportOutcome::failure(std::move(*problem));
  // The edited length as the editor knows it; measured again below.
  if (std::optional<ExportError> problem =
          editedLengthProblem(render::OutputTimeline(*state_).outputDuration(), settings.frameRate))
    return ExportOutcome::failure(std::move(*problem));

  ExportRun run(control_, stop, "Preparing GIF...");

  // The recording and the output timeline the MP4 export uses too: trims
  // cut, speed regions retimed.
  const fs::path& video = *state_->media.video;
  media::Result<media::MediaInfo> info = media::probe(video);
  if (!info) return run.failed(ExportError::platform(info.error().message));
  const media::TrackInfo* track = info->firstVideoTrack();
  if (!track) return run.failed(ExportError::noVideo());
  std::optional<media::MediaTime> length = info->duration;
  if (!length) length = track->duration;
  if (!length)
    return run.failed(ExportError::platform("The length of \"" + video.string() + "\" is unknown"));
  const render::OutputTimeline timeline(*state_, length->seconds());
  if (std::optional<ExportError> problem = editedLengthProblem(timeline.outputDuration(), settings.frameRate))
    return run.failed(std::move(*problem));
  const std::optional<std::int64_t> estimate = outputFrameCount(timeline, settings.frameRate);
  if (!estimate || *estimate > 1'000'000'000)
    return run.failed(ExportError::writeFailed("Invalid export settings"));
  const std::int64_t expected = *estimate;

  const SizeD size = readSize(*state_, settings, track->width, track->height);
  const int width = static_cast<int>(settings.width);
  const int height = static_cast<int>(settings.height);
  std::shared_ptr<const render::RenderState> drawn = state_;
  if (!settings.includeWebcam && state_->webcam.showWebcam) {
    auto withoutWebcam = std::make_shared<render::RenderState>(*state_);
    withoutWebcam->webcam.showWebcam = false;
    drawn = std::move(withoutWebcam);
  }
  GifFrameCompositor compositor(drawn);
  QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
  const auto view = [&] {
    return media::ImageView::bgra(canvas.constBits(), width, height, static_cast<int>(canvas.bytesPerLine()));
  };

  // The palette, from frames spread over the kept time.
  GifPalette palette{};
  {
    media::Result<std::unique_ptr<GifPaletteBuilder>> builder = GifPaletteBuilder::create(width, height);
    if (!builder) return run.failed(ExportError::writeFailed(builder.error().message));
    media::FrameGrabber::Options options;
    options.maxWidth = static_cast<int>(size.width);
    options.maxHeight = static_cast<int>(size.height);
    options.threads = 2;          // each decoding thread holds pictures of its own
    options.sharpScaling = true;  // as the frames are read below
    media::Result<media::FrameGrabber> grabber = media::FrameGrabber::open(video, options);
    if (!grabber) return run.failed(ExportError::platform(grabber.error().message));
    const std::int64_t samples = std::clamp<std::int64_t>(expected, 1, kPaletteSamples);
    int added = 0;
    for (std::int64_t k = 0; k < samples; ++k) {
      if (run.cancelRequested()) return run.cancelled();
      // An output frame's own picture: a recording faster than the GIF has
      // pictures the GIF never shows, and a palette made from those fits
      // the shown ones less well (a third more dithering noise in a 30 fps
      // recording whose pictures alternate in sharpness).
      const std::int64_t n = (2 * k + 1) * expected / (2 * samples);
      const double at = timeline.toSource(static_cast<double>(n) / static_cast<double>(settings.frameRate));
      media::Result<media::VideoFrame> frame = grabber->frameAt(at, 2.0, 0.0);
      if (!frame) return run.failed(ExportError::platform(frame.error().message));
      if (!compositor.compose(media::ImageView::of(*frame), at, canvas)) continue;
      if (media::Status status = (*builder)->add(view()); !status)
        return run.failed(ExportError::writeFailed(status.error().message));
      ++added;
      returnFreedMemory();
    }
    if (added > 0) {
      media::Result<GifPalette> made = (*builder)->finish();
      if (!made) return run.failed(ExportError::writeFailed(made.error().message));
      palette = *made;
    }
  }

  media::Result<std::unique_ptr<ExportFrameSource>> source =
      parts_.frameSource(video, static_cast<int>(size.width), static_cast<int>(size.height));
  if (!source) return run.failed(ExportError::platform(source.error().message));
  media::Result<TemporaryOutput> output = TemporaryOutput::create(settings.outputURL);
  if (!output) return run.failed(ExportError::writeFailed(output.error().message));
  GifFileWriter::Options writerOptions;
  writerOptions.width = width;
  writerOptions.height = height;
  writerOptions.loopCount = static_cast<int>(settings.loopCount);
  writerOptions.dither = parts_.dither;
  media::Result<std::unique_ptr<GifFileWriter>> writer =
      GifFileWriter::create(output->path(), palette, writerOptions);
  if (!writer) {
    std::printf("GifExporter: %s\n", writer.error().message.c_str());
    std::fflush(stdout);
    return run.failed(ExportError::writeFailed("Failed to create GIF destination"));
  }

  run.setStatus("Rendering GIF frames...");
  const auto fail = [&](const std::string& message) {
    writer->reset();
    const std::string shown = output->forDestination(message);
    output->discard();
    return run.failed(ExportError::writeFailed(shown));
  };
  // Output frame n is due at n / rate and shows the source frame nearest to
  // that time. A picture is written once, for the frames it shows: a source
  // slower than the rate (or slowed down) lengthens its delay.
  FrameClock clock(timeline, settings.frameRate, 0.5);
  std::int64_t shown = 0;      // output frames the written pictures cover
  std::int64_t lastStart = 0;  // the output frame the last picture starts at
  std::int64_t pictures = 0;   // written
  media::VideoFrame frame;
  for (;;) {
    if (run.cancelRequested()) {
      writer->reset();
      output->discard();
      return run.cancelled();
    }
    // Only the pictures the GIF shows are scaled and converted: a recording
    // at twice the GIF's rate would spend half of that work on pictures
    // thrown away.
    std::int64_t end = 0;
    media::Result<bool> more = (*source)->readIf(frame, [&](media::MediaTime time) {
      const FrameClock::Step step = clock.advance(time.seconds());
      end = std::min(step.firstFrame + step.frameCount, expected);
      return shown < expected && end > shown;
    });
    if (!more) return fail("Reading the recording failed: " + more.error().message);
    if (!*more) break;
    // The GIF lasts as long as the output timeline.
    if (shown >= expected) break;
    const double t = frame.time.seconds();
    if (end <= shown) continue;
    // A picture that cannot be drawn leaves its frames to the next one.
    if (!compositor.compose(media::ImageView::of(frame), t, canvas)) continue;
    if (media::Status appended =
            (*writer)->append(view(), gifFrameDelay(shown, settings.frameRate, end - shown));
        !appended)
      return fail(appended.error().message);
    const std::int64_t before = shown;
    lastStart = shown;
    shown = end;
    const double progress =
        expected > 0 ? std::min(static_cast<double>(shown) / static_cast<double>(expected), 1.0) : 1.0;
    std::optional<std::string> status;
    if (shown / kGifStatusFrames > before / kGifStatusFrames)
      status = "GIF frame " + std::to_string(shown) + " / " + std::to_string(expected);
    run.setProgress(progress, std::move(status));
    if (++pictures % kTrimPictures == 0) returnFreedMemory();
  }

  run.setStatus("Finalizing GIF...");
  // The last picture lasts to the end of the output timeline.
  const int lastDelay = gifFrameDelay(lastStart, settings.frameRate, std::max(expected, shown) - lastStart);
  if (media::Status finished = (*writer)->finish(lastDelay); !finished) {
    std::printf("GifExporter: %s\n", output->forDestination(finished.error().message).c_str());
    std::fflush(stdout);
    // A write that failed (a full disk) is said as every export says it.
    const bool writing = finished.error().message.starts_with("Cannot write ");
    return fail(writing ? finished.error().message : "Failed to finalize GIF");
  }
  writer->reset();
  return run.commit(*output, "GIF export complete");
}

}  // namespace korvane::exporting
