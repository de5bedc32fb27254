#include "preview/preview_renderer.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/media/video_frame.h"
#include "preview/screen_decoder.h"
#include "render/frame_render_step.h"
#include "render/render_queries.h"

namespace korvane::preview {

namespace {

// A playhead that moved forward by no more than this since the last frame
// continues it: the frame then carries the zoom's motion blur, as the
// export's next frame would.
constexpr double kContinuousStep = 0.25;

// A frame drawn ahead for a time this close before a picture's start shows
// that picture.
constexpr double kPictureStartSlack = 1e-3;

// The power-of-two reduction of a recording of `natural` size whose
// picture still covers `shown` (the screen's zoomed rectangle in the view)
// pixel for pixel: the size limit of the decoder, or 0 × 0 for the full
// size. Sides that do not halve evenly are not reduced, so the reduced
// picture has the recording's exact shape.
QSize reducedSize(SizeD natural, const RectD& shown) {
  const int width = static_cast<int>(natural.width);
  const int height = static_cast<int>(natural.height);
  if (width <= 0 || height <= 0 || !(shown.width > 0.0) || !(shown.height > 0.0)) return {};
  int halvings = 0;
  while (halvings < 3) {
    const int factor = 1 << (halvings + 1);
    if (width % factor != 0 || height % factor != 0) break;
    if (width / factor < shown.width || height / factor < shown.height) break;
    ++halvings;
  }
  return halvings == 0 ? QSize() : QSize(width >> halvings, height >> halvings);
}

// The reduction of a webcam movie of `natural` size whose picture still
// fills `box` pixel for pixel, zoomed by `zoom` (as the composer fills it:
// the picture covers the box, then zooms).
RectD scaled(const RectD& r, double factor) {
  return {r.x * factor, r.y * factor, r.width * factor, r.height * factor};
}

QSize reducedWebcamSize(SizeD natural, const RectD& box, double zoom) {
  if (!(natural.width >= 1.0) || !(natural.height >= 1.0)) return {};
  const double scale = std::max(box.width / natural.width, box.height / natural.height) * std::max(zoom, 1.0);
  return reducedSize(natural, RectD{0.0, 0.0, natural.width * scale, natural.height * scale});
}

}  // namespace

struct PreviewRenderer::Worker {
  render::FrameRenderStep step;
  ScreenDecoder screen;
  // The webcam movie, decoded ahead alike while playing: its key frames cost
  // the render thread nothing.
  ScreenDecoder webcam;
  std::optional<double> lastTime;
  std::optional<AnimatableTransform> lastTransform;
  // The time of the playing request before the one last answered: the step
  // between the two foretells the next.
  std::optional<double> previousPlayed;
  std::optional<double> lastPlayed;
  // The frame drawn ahead while playing, for the time the next request is
  // expected at, from pictures the decoders held already.
  struct Ahead {
    Request request;  // as the request it was drawn for would be (its time)
    Frame frame;
    double step = 0.0;                 // between the requests that foretold it
    std::optional<double> webcamTime;  // of the webcam picture drawn
    // The motion blur's state before it, back in place when it is not used.
    std::optional<double> lastTime;
    std::optional<AnimatableTransform> lastTransform;
  };
  std::optional<Ahead> ahead;
  std::vector<QImage> pool;
  // Shows a frame drawn from a picture near the time while the exact one is
  // decoded.
  std::function<void(std::shared_ptr<Frame>)> showNear;

  // A buffer of `size` that no published frame shares any more.
  // Returned by reference: drawing through a copy would detach it.
  QImage& buffer(QSize size) {
    for (QImage& image : pool)
      if (image.size() == size && image.isDetached()) return image;
    pool.erase(std::remove_if(pool.begin(), pool.end(), [&](const QImage& i) { return i.size() != size; }),
               pool.end());
    pool.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
    if (pool.size() > 4) pool.erase(pool.begin());
    return pool.back();
  }

  Frame draw(const Request& request) {
    const render::RenderState& state = *request.state;
    screen.follow(state.media.video);
    webcam.follow(state.webcam.showWebcam ? state.media.webcam : std::nullopt);

    // The layers as the recording's size lays them out; they also say how
    // large a picture the view needs.
    const SizeD natural = screen.naturalSize();
    const double webcamDuration = webcam.duration();
    PreviewLayers layers = buildPreviewLayers(state, request.time, request.viewSize, natural, webcamDuration);
    const double ratio = request.pixelRatio;
    const QSize limit = reducedSize(natural, scaled(layers.videoFrame(), ratio));
    screen.setSizeLimit(limit.width(), limit.height());
    const QSize webcamLimit =
        reducedWebcamSize(webcam.naturalSize(), scaled(layers.webcam.frame, ratio), state.webcam.webcamZoom);
    webcam.setSizeLimit(webcamLimit.width(), webcamLimit.height());

    // A frame shown in passing takes the webcam's key frame picture (or the
    // one at hand), as it takes the screen's, rather than decode on to the
    // time.
    const auto near = [&](const ScreenPicture& picture) {
      if (!showNear) return;
      std::optional<ScreenPicture> camera;
      if (layers.webcam.sourceTime) camera = webcam.pictureNear(*layers.webcam.sourceTime);
      auto frame =
          std::make_shared<Frame>(drawWith(request, layers, &picture, camera, webcamDuration, false));
      showNear(std::move(frame));
    };
    // After a jump both movies decode at once, each on its own thread.
    if (layers.webcam.sourceTime) webcam.prepare(*layers.webcam.sourceTime, request.playing);
    const std::optional<ScreenPicture> picture = screen.pictureAt(request.time, request.playing, near);
    if (picture && (natural.width < 1.0 || natural.height < 1.0)) {
      const SizeD size{static_cast<double>(picture->frame->width),
                       static_cast<double>(picture->frame->height)};
      layers = buildPreviewLayers(state, request.time, request.viewSize, size, webcamDuration);
    }
    std::optional<ScreenPicture> camera;
    if (layers.webcam.sourceTime) camera = webcam.pictureAt(*layers.webcam.sourceTime, request.playing);
    return drawWith(request, layers, picture ? &*picture : nullptr, camera, webcamDuration, true);
  }

  // The layers of `request` as the recording's size lays them out; they
  // also say how large a picture the view needs.
  PreviewLayers layersOf(const Request& request) const {
    return buildPreviewLayers(*request.state, request.time, request.viewSize, screen.naturalSize(),
                              webcam.duration());
  }

  // Notes the time of a playing request answered, or that playback stopped.
  void played(const Request& request) {
    previousPlayed = request.playing ? lastPlayed : std::nullopt;
    lastPlayed = request.playing ? std::optional<double>(request.time) : std::nullopt;
  }

  // While playing: draws the frame of the time that the next request is
  // expected at (as far on from the last as that was from the one before)
  // from pictures that the decoders hold or are reading ahead to. False when
  // it drew nothing.
  bool drawAhead(const Request& last) {
    ahead.reset();
    if (!last.playing || !lastPlayed || !previousPlayed) return false;
    const double step = *lastPlayed - *previousPlayed;
    if (!(step > 0.0) || step > kContinuousStep) return false;
    const double duration = screen.duration();
    Request next = last;
    next.time = last.time + step;
    if (duration > 0.0 && next.time >= duration) return false;
    // A picture that starts a hair after the time (the sum's rounding) is
    // the one meant.
    const std::optional<ScreenPicture> picture = screen.pictureAhead(next.time + kPictureStartSlack);
    if (screen.isOpen() && !picture) return false;
    if (picture && picture->start > next.time) next.time = picture->start;
    const PreviewLayers layers = layersOf(next);
    std::optional<ScreenPicture> camera;
    if (layers.webcam.sourceTime) {
      camera = webcam.pictureAhead(*layers.webcam.sourceTime);
      if (webcam.isOpen() && !camera) return false;
    }
    Ahead drawn;
    drawn.request = next;
    drawn.step = step;
    drawn.lastTime = lastTime;
    drawn.lastTransform = lastTransform;
    drawn.webcamTime = layers.webcam.sourceTime;
    drawn.frame = drawWith(next, layers, picture ? &*picture : nullptr, camera, webcam.duration(), true);
    ahead = std::move(drawn);
    return true;
  }

  // The frame drawn ahead when it answers `request` as well: the same
  // snapshot and view, still playing, and a time less than half a step from
  // its own (the playhead's ticks wander a little). Else nothing, and the
  // motion blur goes on from the frame before it.
  std::optional<Frame> takeAhead(const Request& request) {
    if (!ahead) return std::nullopt;
    Ahead drawn = std::move(*ahead);
    ahead.reset();
    if (!request.playing || request.state != drawn.request.state ||
        request.viewSize != drawn.request.viewSize || request.pixelRatio != drawn.request.pixelRatio ||
        !(std::fabs(request.time - drawn.request.time) < drawn.step / 2)) {
      lastTime = drawn.lastTime;
      lastTransform = drawn.lastTransform;
      return std::nullopt;
    }
    // The decoders move on to the pictures drawn (held already: no waiting)
    // and decode further ahead.
    screen.pictureAt(drawn.request.time, true);
    if (drawn.webcamTime) webcam.pictureAt(*drawn.webcamTime, true);
    return std::move(drawn.frame);
  }

  // The frame of `request` from the screen picture `picture` (none: no
  // screen) and the webcam picture `camera`. A frame that is not `exact`
  // leaves the motion blur's state alone.
  Frame drawWith(const Request& request, const PreviewLayers& layers, const ScreenPicture* picture,
                 const std::optional<ScreenPicture>& camera, double webcamDuration, bool exact) {
    Frame frame;
    frame.time = request.time;
    frame.request = request.serial;
    frame.exact = exact;
    frame.layers = layers;
    if (picture) frame.screenFrameTime = picture->start;
    const render::RenderState& state = *request.state;
    const QRect place = frame.layers.framePixels;
    if (place.isEmpty()) {
      if (exact) lastTime.reset();
      return frame;
    }

    // Motion blur only while the playhead runs on from the last frame.
    std::optional<AnimatableTransform> previous;
    if (exact && request.playing && lastTime && request.time >= *lastTime &&
        request.time - *lastTime <= kContinuousStep)
      previous = lastTransform;

    // Drawn at the screen's own pixels; the lengths set in points keep their
    // size through the preview's screen width in points.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(place.width() * request.pixelRatio))),
                       std::max(1, static_cast<int>(std::lround(place.height() * request.pixelRatio))));
    render::FrameRenderSettings settings;
    settings.width = pixels.width();
    settings.height = pixels.height();
    settings.previewScreenWidth = frame.layers.screenWidth();
    render::FrameRenderSources sources;
    if (camera) {
      sources.webcamPicture = camera->frame;
      sources.webcamDuration = webcamDuration;
    }
    QImage& image = buffer(pixels);
    image.setDevicePixelRatio(request.pixelRatio);
    const media::ImageView screenView = picture ? media::ImageView::of(*picture->frame) : media::ImageView{};
    const render::FrameRenderResult result = step.renderInto(
        state, screenView, request.time, previous, settings, sources, render::FrameTarget::of(image));
    if (exact) {
      lastTime = request.time;
      lastTransform = result.transform;
    }
    if (!result.ok()) {
      frame.error = result.error;
      return frame;
    }
    frame.image = image;
    return frame;
  }
};

PreviewRenderer::PreviewRenderer(QObject* parent) : QObject(parent), worker_(std::make_unique<Worker>()) {
  worker_->showNear = [this](std::shared_ptr<Frame> frame) {
    {
      std::lock_guard lock(mutex_);
      latest_ = std::move(frame);
    }
    changed_.notify_all();
    emit frameReady();
  };
  thread_ = std::thread([this] { run(); });
}

PreviewRenderer::~PreviewRenderer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::uint64_t PreviewRenderer::update(std::shared_ptr<const render::RenderState> state, SizeD viewSize,
                                      double time, bool playing, double pixelRatio) {
  // A ratio the screen cannot have counts as 1; more than 4 is drawn at 4.
  pixelRatio = std::isfinite(pixelRatio) && pixelRatio > 0.0 ? std::min(pixelRatio, 4.0) : 1.0;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    serial = pending_.serial + 1;
    pending_ = Request{std::move(state), viewSize, time, playing, pixelRatio, serial};
  }
  changed_.notify_all();
  return serial;
}

std::shared_ptr<const PreviewRenderer::Frame> PreviewRenderer::latestFrame() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

std::uint64_t PreviewRenderer::lastRequest() const {
  std::lock_guard lock(mutex_);
  return pending_.serial;
}

std::shared_ptr<const PreviewRenderer::Frame> PreviewRenderer::waitForFrame(std::uint64_t request) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return done_ >= request || stopping_; });
  return latestExact_;
}

PreviewRenderer::Statistics PreviewRenderer::statistics() const {
  std::lock_guard lock(mutex_);
  return statistics_;
}

void PreviewRenderer::run() {
  pthread_setname_np(pthread_self(), "preview-render");
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || pending_.serial > done_; });
      if (stopping_) return;
      request = pending_;
    }
    auto frame = std::make_shared<Frame>();
    bool shownAhead = false;
    if (request.state) {
      if (std::optional<Frame> ahead = worker_->takeAhead(request)) {
        *frame = std::move(*ahead);
        shownAhead = true;
      } else {
        *frame = worker_->draw(request);
      }
      worker_->played(request);
    }
    frame->request = request.serial;
    {
      std::lock_guard lock(mutex_);
      latest_ = frame;
      latestExact_ = std::move(frame);
      done_ = request.serial;
      statistics_.screenSeeks = worker_->screen.seeks();
      statistics_.webcamSeeks = worker_->webcam.seeks();
      ++statistics_.framesDrawn;
      if (shownAhead) ++statistics_.framesShownAhead;
    }
    changed_.notify_all();
    emit frameReady();
    // While playing and nothing more is asked, the next frame is drawn.
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = !stopping_ && pending_.serial == done_;
    }
    if (request.state && idle && worker_->drawAhead(request)) {
      std::lock_guard lock(mutex_);
      ++statistics_.framesDrawnAhead;
    }
  }
}

}  // namespace korvane::preview
