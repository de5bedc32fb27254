#include "export/render_step_renderer.h"

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "render/frame_composer.h"
#include "render/frame_render_step.h"

namespace korvane::exporting {
namespace {

// Pictures kept for the workers still to ask for them: several per worker,
// also when the webcam has more frames per second than the export.
constexpr std::size_t kKeptPictures = 8;
// A request further ahead than this is a jump: the grabber may seek.
constexpr double kLongestStep = 1.0;

// The webcam movie of one export, decoded once for all its workers. The
// workers ask for the pictures of their frames nearly in order; every
// picture is decoded once, in order, and the same picture (which the grabber
// never changes while it is held) is handed to every frame that shows it.
// Each kept picture covers the times from its own up to the next frame's, so
// a worker that asks for an earlier time than another gets the same picture
// its own grabber would have given.
class WebcamFeed {
 public:
  static std::shared_ptr<WebcamFeed> open(const std::filesystem::path& movie,
                                          std::shared_ptr<const render::OutputTimeline> owner) {
    media::FrameGrabber::Options options;
    // One thread: the pictures are decoded one at a time as asked for, and a
    // webcam picture is small.
    options.threads = 1;
    options.keptBuffers = static_cast<int>(kKeptPictures) + 4;
    media::Result<media::FrameGrabber> grabber = media::FrameGrabber::open(movie, options);
    if (!grabber) return nullptr;
    double duration = 0.0;
    if (media::Result<media::MediaInfo> info = media::probe(movie); info && info->duration)
      duration = info->duration->seconds();
    return std::make_shared<WebcamFeed>(std::move(grabber).value(), duration, std::move(owner));
  }

  WebcamFeed(media::FrameGrabber grabber, double duration,
             std::shared_ptr<const render::OutputTimeline> owner)
      : grabber_(std::move(grabber)), duration_(duration), owner_(std::move(owner)) {}

  double duration() const { return duration_; }
  const render::OutputTimeline* owner() const { return owner_.get(); }

  // The picture shown at `seconds` of the webcam movie; null when it cannot be decoded.
  std::shared_ptr<const media::VideoFrame> pictureAt(double seconds) {
    std::lock_guard lock(mutex_);
    if (const Kept* kept = find(seconds)) return kept->picture;
    // Onwards from the latest picture one frame at a time, keeping each.
    if (!kept_.empty() && seconds >= kept_.back().until && seconds - kept_.back().until < kLongestStep) {
      while (seconds >= kept_.back().until) {
        const double until = kept_.back().until;
        if (!grab(until, false) || !(kept_.back().until > until)) break;
      }
      if (const Kept* kept = find(seconds)) return kept->picture;
    }
    // A jump, or a picture no longer kept: asked for directly.
    return grab(seconds, true) ? kept_.back().picture : nullptr;
  }

 private:
  struct Kept {
    double from = 0.0;
    double until = 0.0;  // the next frame's time
    std::shared_ptr<const media::VideoFrame> picture;
  };

  const Kept* find(double seconds) const {
    for (const Kept& kept : kept_)
      if (kept.from <= seconds && seconds < kept.until) return &kept;
    return nullptr;
  }

  // Decodes the picture at the time and keeps it; a jump forgets the kept ones.
  // Exactly: neither the picture at hand (going back) nor a key frame before
  // the time (after a seek) answers in its place.
  bool grab(double seconds, bool jump) {
    media::Result<std::shared_ptr<const media::VideoFrame>> picture = grabber_.pictureAt(seconds);
    if (!picture || !*picture) return false;
    const std::optional<double> next = grabber_.nextFrameTime();
    Kept kept;
    kept.from = std::min(seconds, (*picture)->time.seconds());
    // The picture answers at least the time asked for.
    kept.until =
        next && *next > seconds ? *next : std::nextafter(seconds, std::numeric_limits<double>::infinity());
    kept.picture = std::move(picture).value();
    if (jump) kept_.clear();
    kept_.push_back(std::move(kept));
    if (kept_.size() > kKeptPictures) kept_.pop_front();
    return true;
  }

  std::mutex mutex_;
  media::FrameGrabber grabber_;
  const double duration_;
  // The export the feed serves (kept alive, so that no later export has its address).
  const std::shared_ptr<const render::OutputTimeline> owner_;
  std::deque<Kept> kept_;  // in time order
};

class RenderStepFrames final : public FrameRenderer {
 public:
  RenderStepFrames(std::shared_ptr<const render::FrameRenderStep> step, const RenderSetup& setup,
                   std::shared_ptr<WebcamFeed> webcam)
      : step_(std::move(step)), state_(setup.state), webcam_(std::move(webcam)) {
    settings_.width = static_cast<int>(setup.settings.width);
    settings_.height = static_cast<int>(setup.settings.height);
    settings_.includeWebcam = setup.settings.includeWebcam;
    settings_.includeCursor = setup.settings.includeCursor;
    settings_.previewScreenWidth = setup.settings.previewScreenWidth;
  }

  media::Status render(const FrameRequest& request, media::VideoFrame& target) override {
    render::FrameRenderSources sources;
    if (webcam_) {
      sources.webcamDuration = webcam_->duration();
      if (const std::optional<double> at =
              render::webcamSourceTime(*state_, request.sourceTime, webcam_->duration()))
        sources.webcamPicture = webcam_->pictureAt(*at);
    }
    const render::FrameRenderResult result =
        step_->renderInto(*state_, media::ImageView::of(request.source), request.sourceTime,
                          request.previousTransform, settings_, sources, render::FrameTarget::of(target));
    if (!result.ok()) return media::Error{result.error};
    return {};
  }

 private:
  std::shared_ptr<const render::FrameRenderStep> step_;
  std::shared_ptr<const render::RenderState> state_;
  render::FrameRenderSettings settings_;
  std::shared_ptr<WebcamFeed> webcam_;
};

}  // namespace

FrameRendererFactory renderStepRenderer() {
  // Made on first use and shared by every worker of every export made
  // through this factory: the step renders from several threads at once.
  // The webcam feed is shared by the workers of one export (the factory is
  // asked once per worker with the same timeline).
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const render::FrameRenderStep> step;
    std::weak_ptr<WebcamFeed> webcam;
  };
  auto shared = std::make_shared<Shared>();
  return [shared](const RenderSetup& setup) -> media::Result<std::unique_ptr<FrameRenderer>> {
    std::shared_ptr<const render::FrameRenderStep> step;
    std::shared_ptr<WebcamFeed> webcam;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->step) shared->step = std::make_shared<const render::FrameRenderStep>();
      step = shared->step;
      // A webcam that cannot be opened or measured is left out of every frame.
      if (setup.settings.includeWebcam && setup.state->media.webcam) {
        webcam = shared->webcam.lock();
        if (!webcam || !setup.timeline || webcam->owner() != setup.timeline.get()) {
          webcam = WebcamFeed::open(*setup.state->media.webcam, setup.timeline);
          shared->webcam = webcam;
        }
      }
    }
    return std::unique_ptr<FrameRenderer>(
        std::make_unique<RenderStepFrames>(std::move(step), setup, std::move(webcam)));
  };
}

}  // namespace korvane::exporting
