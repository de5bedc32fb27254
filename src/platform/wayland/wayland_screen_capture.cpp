#include "platform/wayland/wayland_screen_capture.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QSettings>

#include <chrono>
#include <cmath>
#include <cstring>

#include "capture/recording_clock.h"
#include "capture/recording_error.h"
#include "platform/pulse/system_audio.h"
#include "platform/wayland/pipewire_stream.h"
#include "platform/wayland/screencast_portal.h"
#include "platform/x11/cursor_images.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcWaylandCapture, "korvane.wayland.screencapture")

RestoreTokenStore RestoreTokenStore::settings() {
  // Output names are plain ("DP-1"); anything that QSettings reads as a path is kept out.
  const auto key = [](const std::string& output) {
    return "screenCastRestoreTokens/" +
           QString::fromStdString(output.empty() ? std::string("default") : output).replace('/', '_');
  };
  RestoreTokenStore store;
  store.load = [key](const std::string& output) {
    return QSettings().value(key(output)).toString().toStdString();
  };
  store.save = [key](const std::string& output, const std::string& token) {
    QSettings settings;
    if (token.empty())
      settings.remove(key(output));
    else
      settings.setValue(key(output), QString::fromStdString(token));
  };
  return store;
}

void KeptPictures::keep(const std::string& output, Picture picture) {
  std::lock_guard lock(mutex_);
  pictures_[output] = std::move(picture);
}

std::optional<KeptPictures::Picture> KeptPictures::find(const std::string& output) const {
  std::lock_guard lock(mutex_);
  const auto found = pictures_.find(output);
  if (found == pictures_.end()) return std::nullopt;
  return found->second;
}

namespace {

// The output a shared monitor is, from its size and, among outputs of that size, where the
// portal says it lies; none when it tells no size, or when no output, or more than one that
// the place cannot tell apart, fits. A place that no output of the size has counts for nothing:
// wlroots' portal backend gives 0,0 as every output's place.
const WaylandScreenCaptureManager::Options::Output* sharedOutput(
    const wayland::PortalStream& stream,
    const std::vector<WaylandScreenCaptureManager::Options::Output>& outputs) {
  if (!stream.width || !stream.height) return nullptr;
  std::vector<const WaylandScreenCaptureManager::Options::Output*> sized, placed;
  for (const auto& output : outputs) {
    const ShareableDisplay& d = output.display;
    if (*stream.width != d.width || *stream.height != d.height) continue;
    sized.push_back(&output);
    if (stream.x && stream.y && *stream.x == int(d.frame.x) && *stream.y == int(d.frame.y))
      placed.push_back(&output);
  }
  if (placed.size() == 1) return placed.front();
  return sized.size() == 1 ? sized.front() : nullptr;  // two of one size and no place: cannot tell
}

std::string describe(const ShareableDisplay& display, const std::string& name) {
  return name + " (" + std::to_string(display.width) + "×" + std::to_string(display.height) + ")";
}

}  // namespace

wayland::PortalStream WaylandScreenCaptureManager::startPortal(const ShareableDisplay& display, bool window,
                                                               std::string& output) {
  const Options::Output* chosen = nullptr;
  for (const Options::Output& output : options_.outputs)
    if (output.display.displayID == display.displayID) chosen = &output;
  const std::string key = chosen ? chosen->name : std::string();
  const bool remember = !window && options_.restoreTokens.save != nullptr;

  // Asked once with the output's token, when there is one; again without it when the token
  // shared another monitor (the outputs were moved or renamed since).
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto portal =
        std::make_unique<wayland::ScreenCastPortal>(options_.bus.value_or(QDBusConnection::sessionBus()));
    wayland::ScreenCastRequest request;
    request.source =
        window ? wayland::ScreenCastRequest::Source::window : wayland::ScreenCastRequest::Source::monitor;
    // A window is chosen anew for each recording; a monitor is remembered.
    request.remember = remember;
    if (remember && attempt == 0 && options_.restoreTokens.load)
      request.restoreToken = options_.restoreTokens.load(key);
    if (request.restoreToken.empty() && options_.choiceNotice) {
      if (window)
        options_.choiceNotice("Choose the window to record in your desktop's prompt.");
      else if (chosen && options_.outputs.size() > 1)
        options_.choiceNotice("Your desktop asks which screen to share: choose " +
                              describe(chosen->display, key) + ".");
    }
    portal->start(request);
    const wayland::PortalStream stream = portal->streams().front();
    const Options::Output* shared = window ? nullptr : sharedOutput(stream, options_.outputs);
    if (chosen && shared && shared != chosen) {
      // Another monitor than the one chosen: its token is kept for that one, and nothing is
      // recorded from it.
      if (remember) options_.restoreTokens.save(shared->name, portal->restoreToken());
      portal->close();
      if (!request.restoreToken.empty()) {
        options_.restoreTokens.save(key, {});
        continue;
      }
      throw wayland::PortalError("The desktop shared " + describe(shared->display, shared->name) + ", not " +
                                 describe(chosen->display, key) + ". Click Record again and choose " + key +
                                 " in your desktop's prompt.");
    }
    if (remember) options_.restoreTokens.save(key, portal->restoreToken());
    // The output shared: the one its size and place tell, else the one chosen where the portal
    // tells neither.
    if (shared)
      output = shared->name;
    else if (chosen && !window && !(stream.width && stream.height))
      output = chosen->name;
    cursorMode_ = portal->cursorMode();
    portal_ = std::move(portal);
    return stream;
  }
  throw RecordingError::captureConfigurationFailed();  // not reached: the second asks
}

// Buffers for the pictures, each back in the pool once the last holder lets go of it.
struct WaylandScreenCaptureManager::Pool : std::enable_shared_from_this<Pool> {
  std::mutex mutex;
  std::size_t bytes = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> spare;

  std::shared_ptr<std::uint8_t> take(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> buffer;
    {
      std::lock_guard lock(mutex);
      if (size != bytes) {
        spare.clear();
        bytes = size;
      }
      if (!spare.empty()) {
        buffer = std::move(spare.back());
        spare.pop_back();
      }
    }
    if (!buffer) buffer.reset(new std::uint8_t[size]);
    std::weak_ptr<Pool> home = weak_from_this();
    return std::shared_ptr<std::uint8_t>(buffer.release(), [home, size](std::uint8_t* pixels) {
      std::unique_ptr<std::uint8_t[]> owned(pixels);
      if (const auto pool = home.lock()) {
        std::lock_guard lock(pool->mutex);
        if (pool->bytes == size && pool->spare.size() < 16) pool->spare.push_back(std::move(owned));
      }
    });
  }
};

WaylandScreenCaptureManager::WaylandScreenCaptureManager(const CaptureSinks& sinks, Options options)
    : alignment_(sinks.display, sinks.systemAudio),
      telemetry_(sinks.telemetry),
      options_(std::move(options)),
      pool_(std::make_shared<Pool>()) {}

WaylandScreenCaptureManager::~WaylandScreenCaptureManager() {
  stopCapture();
}

void WaylandScreenCaptureManager::startCapture(const ContentFilter& filter, const ShareableDisplay& display,
                                               bool captureAudio, CaptureMode captureMode,
                                               const std::optional<RectD>& sourceRect) {
  if (stream_) return;
  if (!alignment_.video()) throw RecordingError::captureConfigurationFailed();  // nowhere to record to
  const bool window = captureMode == CaptureMode::window || filter.kind == ContentFilter::Kind::window;

  int fd = -1;
  std::uint32_t node = 0;
  std::optional<wayland::PortalStream> shared;
  std::string output;
  if (options_.pipeWireNode) {
    node = *options_.pipeWireNode;
    output = "pipewire-node-" + std::to_string(node);
  } else {
    shared = startPortal(display, window, output);
    node = shared->nodeId;
    try {
      fd = portal_->openPipeWireRemote();
    } catch (...) {
      portal_->close();
      portal_.reset();
      throw;
    }
  }

  wayland::PipeWireScreenStream::Callbacks callbacks;
  callbacks.picture = [this](const media::ImageView& picture) { receivePicture(picture); };
  callbacks.cursor = [this](const wayland::StreamCursor& cursor) { receiveCursor(cursor); };
  callbacks.ended = [this](const std::string& why) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || ended_) return;
      ended_ = true;  // no pictures follow
    }
    qCWarning(lcWaylandCapture).noquote() << "SCStream stopped with error:" << QString::fromStdString(why);
    reportStreamStopped(why);
  };
  auto stream = std::make_unique<wayland::PipeWireScreenStream>(std::move(callbacks));

  // What the stream's pixels map onto, and the area's crop in them, follow from the format the
  // stream agrees; a picture it hands over before they are set is kept whole until then.
  wayland::StreamFormat format;
  {
    std::unique_lock lock(mutex_);
    stopping_ = false;
    ended_ = false;
    configured_ = false;  // what comes before the crop is known waits for it
    early_.reset();
    earlyCursor_.reset();
    latest_.reset();
    latestIsNew_ = false;
    received_ = false;
    noPicture_ = false;
    kept_.reset();
    lock.unlock();
    try {
      format = stream->connect(fd, node);
    } catch (...) {
      if (portal_) portal_->close();
      portal_.reset();
      throw;
    }
  }
  if (options_.connected) options_.connected();
  RectD cursorSpace = window ? filter.window.frame.standardized() : display.frame.standardized();
  if (cursorSpace.width <= 0 || cursorSpace.height <= 0)
    cursorSpace = RectD{cursorSpace.x, cursorSpace.y, double(format.width), double(format.height)};
  if (shared && shared->width && shared->height && !window &&
      (*shared->width != display.width || *shared->height != display.height))
    qCWarning(lcWaylandCapture).noquote() << QString(
                                                 "ScreenCaptureManager: the desktop shares a monitor of "
                                                 "%1x%2 points; the display chosen is %3x%4")
                                                 .arg(*shared->width)
                                                 .arg(*shared->height)
                                                 .arg(display.width)
                                                 .arg(display.height);

  Crop crop;
  if (!window && captureMode == CaptureMode::area && sourceRect) {
    const RectD area = sourceRect->standardized();
    const double scaleX = display.width > 0 ? double(format.width) / display.width : 1.0;
    const double scaleY = display.height > 0 ? double(format.height) / display.height : 1.0;
    const double width = std::trunc(area.width * scaleX);
    const double height = std::trunc(area.height * scaleY);
    if (!(width >= 2 && height >= 2 && width <= 32767 && height <= 32767)) {
      stream->disconnect();
      if (portal_) portal_->close();
      portal_.reset();
      throw RecordingError::captureConfigurationFailed();
    }
    crop = Crop{static_cast<int>(std::floor(area.x * scaleX)), static_cast<int>(std::floor(area.y * scaleY)),
                static_cast<int>(width), static_cast<int>(height)};
  }
  // The last recording's picture of the output, where the stream is of its size and the picture
  // shows the area (the whole output shows any).
  std::optional<SharedPicture> kept;
  if (const auto found =
          options_.keptPictures && !output.empty() ? options_.keptPictures->find(output) : std::nullopt;
      found && found->streamWidth == format.width && found->streamHeight == format.height) {
    if (found->width == 0 && crop.width > 0)
      kept = cropped(found->picture.image, crop);
    else if (found->x == crop.x && found->y == crop.y && found->width == crop.width &&
             found->height == crop.height)
      kept = found->picture;
  }
  // The desktop sends the screen the moment the stream starts, and may send nothing more while
  // it stays still: what came before the crop was known is taken now, cut to it.
  std::optional<SharedPicture> early;
  {
    std::lock_guard lock(mutex_);
    crop_ = crop;
    cursorSpace_ = cursorSpace;
    streamWidth_ = format.width;
    streamHeight_ = format.height;
    output_ = output;
    kept_ = std::move(kept);
    configured_ = true;
    early = std::move(early_);
    early_.reset();
    if (earlyCursor_) {
      const auto at = inCursorSpace(earlyCursor_->x, earlyCursor_->y);
      // The picture it came with is either here or the next one the stream hands over.
      if (earlyCursor_->withPicture && !early)
        cursorWithPicture_ = at;
      else
        cursorAt_ = at;
      earlyCursor_.reset();
    }
  }
  if (early) {
    SharedPicture picture = crop.width > 0 ? cropped(early->image, crop) : std::move(*early);
    std::lock_guard lock(mutex_);
    if (latest_) {
      ++statistics_.picturesReplaced;  // a newer one came meanwhile
    } else {
      latest_ = std::move(picture);
      latestIsNew_ = true;
    }
  }
  framesPerSecond_ = options_.framesPerSecond > 0 ? options_.framesPerSecond : kFramesPerSecond;
  if (format.maxFramerate > 0) framesPerSecond_ = std::min(framesPerSecond_, format.maxFramerate);

  VideoSink& video = *alignment_.video();
  video.prepareVideo(crop.width > 0 ? crop.width : format.width, crop.width > 0 ? crop.height : format.height,
                     framesPerSecond_);

  if (captureAudio && alignment_.audio()) {
    try {
      auto audio = std::make_unique<SystemAudioCapture>(options_.pulseServer, alignment_.audio());
      audio->setPaused(paused_);
      audio->start();
      systemAudio_ = std::move(audio);
    } catch (...) {
      stream->disconnect();
      if (portal_) portal_->close();
      portal_.reset();
      throw;
    }
  }

  stream_ = std::move(stream);
  thread_ = std::thread([this] { run(); });
}

void WaylandScreenCaptureManager::stopCapture() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    noPicture_ = !received_ && !statistics_.keptPictureUsed;
    if (noPicture_)
      qCWarning(lcWaylandCapture).noquote()
          << QString::fromUtf8(kNoPictureMessage.data(), static_cast<qsizetype>(kNoPictureMessage.size()));
    // The output's last picture, for its next recording.
    if (received_ && latest_ && !output_.empty() && options_.keptPictures)
      options_.keptPictures->keep(
          output_, KeptPictures::Picture{streamWidth_, streamHeight_, crop_.x, crop_.y, crop_.width,
                                         crop_.height, *latest_});
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (stream_) stream_->disconnect();
  stream_.reset();
  if (systemAudio_) systemAudio_->stop();
  systemAudio_.reset();
  if (portal_) portal_->close();
  portal_.reset();
  flushMoves();
  std::lock_guard lock(mutex_);
  latest_.reset();
  early_.reset();
  kept_.reset();
}

std::optional<std::string> WaylandScreenCaptureManager::stopNotice() const {
  std::lock_guard lock(mutex_);
  if (!noPicture_) return std::nullopt;
  return std::string(kNoPictureMessage);
}

void WaylandScreenCaptureManager::setPaused(bool paused) {
  paused_ = paused;
  if (systemAudio_) systemAudio_->setPaused(paused);
}

WaylandScreenCaptureManager::Statistics WaylandScreenCaptureManager::statistics() const {
  std::lock_guard lock(mutex_);
  return statistics_;
}

SharedPicture WaylandScreenCaptureManager::cropped(const media::ImageView& picture, const Crop& crop) {
  const int width = crop.width > 0 ? crop.width : picture.width;
  const int height = crop.width > 0 ? crop.height : picture.height;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::shared_ptr<std::uint8_t> buffer = pool_->take(rowBytes * height);
  std::uint8_t* out = buffer.get();
  const std::uint8_t* in = picture.planes[0];
  const std::size_t inStride = static_cast<std::size_t>(picture.strides[0]);
  if (crop.width == 0) {
    for (int row = 0; row < height; ++row) std::memcpy(out + row * rowBytes, in + row * inStride, rowBytes);
  } else {
    // The part of the area inside the picture; black around it.
    const int left = std::max(0, crop.x), top = std::max(0, crop.y);
    const int right = std::min(picture.width, crop.x + crop.width);
    const int bottom = std::min(picture.height, crop.y + crop.height);
    if (left > crop.x || top > crop.y || right < crop.x + crop.width || bottom < crop.y + crop.height)
      std::memset(out, 0, rowBytes * height);
    for (int row = top; row < bottom && left < right; ++row)
      std::memcpy(out + static_cast<std::size_t>(row - crop.y) * rowBytes +
                      static_cast<std::size_t>(left - crop.x) * 4,
                  in + static_cast<std::size_t>(row) * inStride + static_cast<std::size_t>(left) * 4,
                  static_cast<std::size_t>(right - left) * 4);
  }
  return SharedPicture{media::ImageView::bgra(out, width, height, static_cast<int>(rowBytes)),
                       std::move(buffer)};
}

void WaylandScreenCaptureManager::receivePicture(const media::ImageView& picture) {
  // Before the crop is known the whole picture is kept, and startCapture() cuts it; cut anew
  // when the crop became known while it was copied.
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_ || ended_) return;
    const bool configured = configured_;
    const Crop crop = crop_;
    lock.unlock();
    SharedPicture copy = cropped(picture, configured ? crop : Crop{});
    lock.lock();
    if (configured_ != configured) continue;
    if (!configured) {
      if (early_) ++statistics_.picturesReplaced;
      early_ = std::move(copy);
    } else {
      if (latestIsNew_) ++statistics_.picturesReplaced;
      latest_ = std::move(copy);
      latestIsNew_ = true;
    }
    break;
  }
  received_ = true;
  ++statistics_.picturesReceived;
  if (cursorWithPicture_) {
    cursorAt_ = cursorWithPicture_;
    cursorWithPicture_.reset();
  }
  if (statistics_.picturesReceived == 1) wake_.notify_all();  // the first tick waits for it
}

void WaylandScreenCaptureManager::receiveCursor(const wayland::StreamCursor& cursor) {
  std::optional<std::pair<CursorInfo, std::vector<std::uint8_t>>> picture;
  if (cursor.image && !seenCursorIds_.contains(cursor.id)) {
    // The producer names each picture; a name seen again comes with the same picture.
    seenCursorIds_.insert(cursor.id);
    CursorInfo info;
    info.id = x11::cursorIdentifier({}, *cursor.image);
    info.hotSpot = CursorHotSpot{double(cursor.image->hotX), double(cursor.image->hotY)};
    info.standardSize = CursorStandardSize{double(cursor.image->width), double(cursor.image->height)};
    info.systemCursor = false;
    std::vector<std::uint8_t> png = x11::encodePng(*cursor.image);
    if (!png.empty()) picture.emplace(std::move(info), std::move(png));
  }
  std::lock_guard lock(mutex_);
  if (picture) {
    if (savedCursorIds_.insert(picture->first.id).second) cursorPictures_.push_back(std::move(*picture));
  }
  if (!cursor.visible) return;
  if (!configured_) {
    earlyCursor_ = EarlyCursor{cursor.x, cursor.y, cursor.withPicture};  // placed with the crop
    return;
  }
  if (streamWidth_ <= 0 || streamHeight_ <= 0) return;
  const std::pair<double, double> at = inCursorSpace(cursor.x, cursor.y);
  if (cursor.withPicture)
    cursorWithPicture_ = at;
  else
    cursorAt_ = at;
}

std::pair<double, double> WaylandScreenCaptureManager::inCursorSpace(int x, int y) const {
  return {cursorSpace_.x + x * cursorSpace_.width / streamWidth_,
          cursorSpace_.y + y * cursorSpace_.height / streamHeight_};
}

void WaylandScreenCaptureManager::flushMoves() {
  std::vector<MouseMoveEvent> moves;
  std::vector<std::pair<CursorInfo, std::vector<std::uint8_t>>> pictures;
  {
    std::lock_guard lock(mutex_);
    moves.swap(moves_);
    pictures.swap(cursorPictures_);
  }
  if (!telemetry_) return;
  for (const auto& [info, png] : pictures) telemetry_->writeCursorImage(info.id, png, info);
  if (!moves.empty()) telemetry_->appendMouseMoves(moves);
}

void WaylandScreenCaptureManager::run() {
  using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the uptime
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / framesPerSecond_);
  const auto toUptimeNs = [](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  };
  // The first tick is the recording's start: the movie's first picture is stamped with it
  // whenever it comes, and the sound is kept from it on.
  const auto start = Clock::now();
  const std::int64_t startNs = toUptimeNs(start);
  alignment_.beginAt(startNs);
  auto next = start;
  auto nextFlush = next + std::chrono::seconds(1);
  std::optional<std::pair<double, double>> lastCursor;
  bool delivered = false;  // a picture was handed to the sink

  {
    // A moment for the stream's own first picture; then the kept one stands in.
    std::unique_lock lock(mutex_);
    wake_.wait_until(lock, start + kFirstPictureWait, [this] { return stopping_ || ended_ || received_; });
    if (!received_ && kept_) {
      latest_ = kept_;
      latestIsNew_ = false;
      statistics_.keptPictureUsed = true;
    }
    kept_.reset();
  }

  for (bool first = true;; first = false) {
    std::optional<SharedPicture> picture;
    std::optional<std::pair<double, double>> cursor;
    bool fresh = false;
    {
      std::unique_lock lock(mutex_);
      if (!first && wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      if (!ended_ && latest_) {
        picture = latest_;
        fresh = latestIsNew_;
        latestIsNew_ = false;
      }
      cursor = cursorAt_;
      cursorAt_.reset();
    }
    // Stamped with the tick's own time, not the moment the thread woke: the movie's pictures
    // lie exactly 1/rate apart. The first picture lies at the start, however late it came.
    const std::int64_t uptimeNs = delivered || !picture ? toUptimeNs(next) : startNs;
    // Nothing read while paused reaches the file; the picture stays the newest for the resume.
    if (!paused_) {
      if (picture) {
        alignment_.video()->writeVideoSample(std::move(*picture), uptimeNs);
        delivered = true;
      }
      std::lock_guard lock(mutex_);
      if (picture) {
        ++statistics_.framesDelivered;
        if (!fresh) ++statistics_.framesRepeated;
      }
      if (cursor && cursor != lastCursor) {
        // On the tick of the picture it came with: the movie's time of that picture.
        moves_.push_back(MouseMoveEvent{static_cast<double>(uptimeNs) / 1e6,
                                        RecordingClock::system().unixSeconds() * 1000.0, cursor->first,
                                        cursor->second});
        ++statistics_.cursorSamples;
        lastCursor = cursor;
      }
    }

    if (Clock::now() >= nextFlush) {
      flushMoves();
      nextFlush = Clock::now() + std::chrono::seconds(1);
    }
    next += interval;
    const auto now = Clock::now();
    if (next <= now) {
      // Fell behind: skip the ticks that have passed rather than bunch pictures up. Those of
      // the first tick's wait are not missed: its picture stands for them.
      const auto behind = (now - next) / interval + 1;
      next += behind * interval;
      if (!first) {
        if (!paused_) alignment_.video()->notePicturesMissed(behind);
        std::lock_guard lock(mutex_);
        statistics_.framesMissed += behind;
      }
    }
  }
}

}  // namespace korvane
