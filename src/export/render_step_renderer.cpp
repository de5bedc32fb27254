#include "export/render_step_renderer.h"

#include <mutex>
#include <optional>

#include "platform/media/frame_grabber.h"
#include "platform/media/media_info.h"
#include "render/frame_composer.h"
#include "render/frame_render_step.h"

namespace korvane::exporting {
namespace {

class RenderStepFrames final : public FrameRenderer {
 public:
  RenderStepFrames(std::shared_ptr<const render::FrameRenderStep> step, const RenderSetup& setup)
      : step_(std::move(step)), state_(setup.state) {
    settings_.width = static_cast<int>(setup.settings.width);
    settings_.height = static_cast<int>(setup.settings.height);
    settings_.includeWebcam = setup.settings.includeWebcam;
    settings_.includeCursor = setup.settings.includeCursor;
    settings_.previewScreenWidth = setup.settings.previewScreenWidth;
    // A webcam that cannot be opened or measured is left out of every frame.
    if (setup.settings.includeWebcam && state_->media.webcam) {
      // One thread: each worker has a grabber of its own, and a webcam picture is small.
      media::FrameGrabber::Options options;
      options.threads = 1;
      media::Result<media::FrameGrabber> grabber = media::FrameGrabber::open(*state_->media.webcam, options);
      media::Result<media::MediaInfo> info = media::probe(*state_->media.webcam);
      if (grabber) {
        grabber_.emplace(std::move(grabber).value());
        sources_.webcam = &*grabber_;
        if (info && info->duration) sources_.webcamDuration = info->duration->seconds();
      }
    }
  }

  media::Status render(const FrameRequest& request, media::VideoFrame& target) override {
    const render::FrameRenderResult result =
        step_->renderInto(*state_, media::ImageView::of(request.source), request.sourceTime,
                          request.previousTransform, settings_, sources_, render::FrameTarget::of(target));
    if (!result.ok()) return media::Error{result.error};
    return {};
  }

 private:
  std::shared_ptr<const render::FrameRenderStep> step_;
  std::shared_ptr<const render::RenderState> state_;
  render::FrameRenderSettings settings_;
  std::optional<media::FrameGrabber> grabber_;
  render::FrameRenderSources sources_;
};

}  // namespace

FrameRendererFactory renderStepRenderer() {
  // Made on first use and shared by every worker of every export made
  // through this factory: the step renders from several threads at once.
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const render::FrameRenderStep> step;
  };
  auto shared = std::make_shared<Shared>();
  return [shared](const RenderSetup& setup) -> media::Result<std::unique_ptr<FrameRenderer>> {
    std::shared_ptr<const render::FrameRenderStep> step;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->step) shared->step = std::make_shared<const render::FrameRenderStep>();
      step = shared->step;
    }
    return std::unique_ptr<FrameRenderer>(std::make_unique<RenderStepFrames>(std::move(step), setup));
  };
}

}  // namespace korvane::exporting
