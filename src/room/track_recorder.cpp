#include "room/track_recorder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "capture/recording_clock.h"
#include "platform/media/fragmented_file.h"

namespace korvane::room {

namespace fs = std::filesystem;

void writeLine(const Log& log, const std::string& line) {
  if (log) {
    log(line);
    return;
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The sinks hold their recorder weakly: what the client delivers after the recorder is gone
// is dropped.
class LiveKitTrackRecorder::VideoBridge : public VideoFrameSink {
 public:
  explicit VideoBridge(std::weak_ptr<LiveKitTrackRecorder> parent) : parent_(std::move(parent)) {}
  void onVideoFrame(const media::ImageView& frame) override {
    if (auto parent = parent_.lock()) parent->handleVideoFrame(frame);
  }

 private:
  std::weak_ptr<LiveKitTrackRecorder> parent_;
};

class LiveKitTrackRecorder::AudioBridge : public AudioBufferSink {
 public:
  explicit AudioBridge(std::weak_ptr<LiveKitTrackRecorder> parent) : parent_(std::move(parent)) {}
  void onAudioBuffer(const AudioFrameView& buffer) override {
    if (auto parent = parent_.lock()) parent->handleAudioBuffer(buffer);
  }

 private:
  std::weak_ptr<LiveKitTrackRecorder> parent_;
};

LiveKitTrackRecorder::LiveKitTrackRecorder(bool isVideo, fs::path outputURL, double recordingStartHostTime,
                                           const RecordingClock& clock, Log log)
    : isVideo_(isVideo),
      recordingStartHostTime_(recordingStartHostTime),
      clock_(clock),
      log_(std::move(log)),
      outputURL_(std::move(outputURL)) {}

std::shared_ptr<LiveKitTrackRecorder> LiveKitTrackRecorder::forVideo(std::shared_ptr<RemoteVideoTrack> track,
                                                                     fs::path outputURL,
                                                                     double recordingStartHostTime,
                                                                     const RecordingClock& clock, Log log) {
  std::shared_ptr<LiveKitTrackRecorder> recorder(
      new LiveKitTrackRecorder(true, std::move(outputURL), recordingStartHostTime, clock, std::move(log)));
  recorder->videoTrack_ = std::move(track);
  return recorder;
}

std::shared_ptr<LiveKitTrackRecorder> LiveKitTrackRecorder::forAudio(std::shared_ptr<RemoteAudioTrack> track,
                                                                     fs::path outputURL,
                                                                     double recordingStartHostTime,
                                                                     const RecordingClock& clock, Log log) {
  std::shared_ptr<LiveKitTrackRecorder> recorder(
      new LiveKitTrackRecorder(false, std::move(outputURL), recordingStartHostTime, clock, std::move(log)));
  recorder->audioTrack_ = std::move(track);
  return recorder;
}

LiveKitTrackRecorder::~LiveKitTrackRecorder() {
  // A recorder dropped without a stop still closes its file.
  std::lock_guard guard(lock_);
  closeAudioFile();
}

double LiveKitTrackRecorder::millisSinceStart(double hostTime) const {
  return std::max(0.0, hostTime - recordingStartHostTime_) * 1000.0;
}

std::string LiveKitTrackRecorder::fileName() const {
  return outputURL_.filename().string();
}

fs::path LiveKitTrackRecorder::outputURL() const {
  std::lock_guard guard(lock_);
  return outputURL_;
}

void LiveKitTrackRecorder::setOutputURL(fs::path url) {
  std::lock_guard guard(lock_);
  outputURL_ = std::move(url);
}

std::optional<double> LiveKitTrackRecorder::firstFrameMillis() const {
  std::lock_guard guard(lock_);
  return firstFrameMillis_;
}

std::optional<double> LiveKitTrackRecorder::endedAtMillis() const {
  std::lock_guard guard(lock_);
  return endedAtMillis_;
}

std::optional<int> LiveKitTrackRecorder::width() const {
  std::lock_guard guard(lock_);
  return width_;
}

std::optional<int> LiveKitTrackRecorder::height() const {
  std::lock_guard guard(lock_);
  return height_;
}

std::optional<double> LiveKitTrackRecorder::sampleRate() const {
  std::lock_guard guard(lock_);
  return sampleRate_;
}

std::optional<std::uint32_t> LiveKitTrackRecorder::channelCount() const {
  std::lock_guard guard(lock_);
  return channelCount_;
}

bool LiveKitTrackRecorder::fileIsGood() const {
  std::lock_guard guard(lock_);
  if (failed_) return false;
  return isVideo_ ? videoFinished_ : audioClosed_;
}

// --- start and stop -----------------------------------------------------------------------

void LiveKitTrackRecorder::start() {
  const fs::path url = outputURL();
  std::error_code ignored;
  fs::remove(url, ignored);
  writeLine(log_, std::string("LiveKitTrackRecorder: start ") + (isVideo_ ? "video" : "audio") + " → " +
                      url.filename().string());
  if (isVideo_) {
    auto bridge = std::make_shared<VideoBridge>(weak_from_this());
    videoBridge_ = bridge;
    if (videoTrack_) videoTrack_->addSink(bridge);
  } else {
    auto bridge = std::make_shared<AudioBridge>(weak_from_this());
    audioBridge_ = bridge;
    if (audioTrack_) audioTrack_->addSink(bridge);
  }
}

void LiveKitTrackRecorder::halt() {
  std::lock_guard guard(lock_);
  if (stopped_.exchange(true)) return;
  closeAudioFile();
  haltedWriter_ = std::move(writer_);
  writer_.reset();
  endedAtMillis_ = millisSinceStart(clock_.uptimeSeconds());
}

void LiveKitTrackRecorder::stop() {
  halt();
  std::optional<media::MovieWriter> writer;
  {
    std::lock_guard guard(lock_);
    if (stopDone_) return;
    stopDone_ = true;
    writer = std::move(haltedWriter_);
    haltedWriter_.reset();
  }
  if (videoBridge_) {
    if (videoTrack_) videoTrack_->removeSink(videoBridge_);
    videoBridge_.reset();
  }
  if (audioBridge_) {
    if (audioTrack_) audioTrack_->removeSink(audioBridge_);
    audioBridge_.reset();
  }
  if (!writer) return;
  const fs::path path = writer->path();
  const media::Status finished = writer->finish();
  writer.reset();
  if (!finished) {
    writeLine(log_, "LiveKitTrackRecorder: video writer finish failed — " + finished.error().message);
    std::lock_guard guard(lock_);
    failed_ = true;
    return;
  }
  // The movie was written in fragments, so that a crash keeps all but its last second; now
  // it becomes an ordinary file that players open and seek at once.
  const media::Result<media::OrdinaryFile> ordinary = media::finishFragmentedFile(path);
  if (!ordinary)
    writeLine(log_, "LiveKitTrackRecorder: the movie stays in fragments — " + ordinary.error().message);
  std::lock_guard guard(lock_);
  videoFinished_ = true;
}

// --- video --------------------------------------------------------------------------------

media::Status LiveKitTrackRecorder::setupVideoWriter(int width, int height, media::ImageView::Format format) {
  // The encoder takes even sizes: a 1281 × 721 picture makes a 1280 × 720 movie.
  const int evenWidth = std::clamp(width & ~1, 2, 16384);
  const int evenHeight = std::clamp(height & ~1, 2, 16384);
  media::WriterSettings settings;
  settings.container = media::Container::mp4;
  settings.fragmented = true;
  settings.fragmentSeconds = 1.0;
  media::VideoEncoding video;
  video.width = evenWidth;
  video.height = evenHeight;
  video.frameRate = 30;
  video.timescale = kVideoTimescale;
  video.bitRate = kVideoBitRate;
  video.keyframeInterval = kMaxKeyFrameInterval;
  video.lowLatency = true;  // pictures come in real time and are written as they come
  video.threads = 4;
  video.inputFormat = format;
  settings.video = video;
  media::Result<media::MovieWriter> writer = media::MovieWriter::create(outputURL_, settings);
  if (!writer) return writer.error();
  writer_.emplace(std::move(*writer));
  writerFormat_ = format;
  writerWidth_ = evenWidth;
  writerHeight_ = evenHeight;
  return {};
}

void LiveKitTrackRecorder::handleVideoFrame(const media::ImageView& frame) {
  if (stopped_.load()) return;
  const bool convertible =
      frame.planes[0] && frame.strides[0] > 0 &&
      (frame.format == media::ImageView::Format::bgra ||
       (frame.planes[1] && frame.planes[2] && frame.strides[1] > 0 && frame.strides[2] > 0));
  if (!convertible) {
    writeLine(log_, "LiveKitTrackRecorder: video frame had no convertible picture (" +
                        outputURL().filename().string() + ")");
    return;
  }
  if (frame.width <= 0 || frame.height <= 0) return;

  std::string setupError;
  bool madeWriter = false;
  bool appended = false;
  std::string appendError;
  std::string name;
  {
    std::lock_guard guard(lock_);
    // A frame that passed the first test while stop() ran must not touch the finished movie.
    if (stopped_.load()) return;
    name = fileName();
    if (!writer_ && !failed_) {
      width_ = frame.width;
      height_ = frame.height;
      firstFrameMillis_ = millisSinceStart(clock_.uptimeSeconds());
      const media::Status setup = setupVideoWriter(frame.width, frame.height, frame.format);
      if (!setup) {
        setupError = setup.error().message;
      } else {
        madeWriter = true;
      }
    }
    if (writer_ && !failed_) {
      const double now = clock_.uptimeSeconds();
      std::int64_t pts = 0;
      if (!firstFrameHostTime_) {
        firstFrameHostTime_ = now;
      } else {
        pts = std::llround((now - *firstFrameHostTime_) * kVideoTimescale);
      }
      // Times must rise; a picture that comes at the same moment as the last one is dropped.
      if (pts > lastPts_) {
        media::ImageView view = frame;
        const bool writerSize = frame.format == writerFormat_ && frame.width - writerWidth_ >= 0 &&
                                frame.width - writerWidth_ <= 1 && frame.height - writerHeight_ >= 0 &&
                                frame.height - writerHeight_ <= 1;
        bool ready = true;
        if (writerSize) {
          // An odd first picture loses its last column or row.
          view.width = writerWidth_;
          view.height = writerHeight_;
        } else {
          // A picture of another size (or kind) is scaled into the movie's size.
          media::Result<media::ImageView> fitted =
              scaler_.fit(frame, writerFormat_, writerWidth_, writerHeight_);
          if (fitted) {
            view = *fitted;
          } else {
            ready = false;
            appendError = fitted.error().message;
          }
        }
        if (ready) {
          const media::Status status = writer_->appendVideo(view, media::MediaTime{pts, kVideoTimescale});
          if (status) {
            appended = true;
            lastPts_ = pts;
          } else {
            appendError = status.error().message;
            failed_ = true;
          }
        }
      }
    }
  }
  if (!setupError.empty()) writeLine(log_, "LiveKitTrackRecorder: video writer setup failed — " + setupError);
  if (!appendError.empty()) writeLine(log_, "LiveKitTrackRecorder: video append failed — " + appendError);
  if (madeWriter)
    writeLine(log_, "LiveKitTrackRecorder: first video frame " + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height) + " → " + name +
                        " appended=" + (appended ? "true" : "false"));
}

// --- audio --------------------------------------------------------------------------------

bool LiveKitTrackRecorder::openAudioFile(const AudioFrameView& buffer, std::string& error) {
  SF_INFO info{};
  info.samplerate = buffer.sampleRate;
  info.channels = buffer.channels;
  info.format = SF_FORMAT_CAF |
                (buffer.sampleFormat == media::SampleFormat::int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
  SNDFILE* file = sf_open(outputURL_.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return false;
  }
  audioFile_ = file;
  fileLayout_ = media::PcmLayout{buffer.sampleRate, buffer.channels, buffer.sampleFormat, true};
  framesWritten_ = 0;
  return true;
}

bool LiveKitTrackRecorder::writeFloat(const std::vector<float>& interleaved, std::string& error) {
  const sf_count_t frames = sf_count_t(interleaved.size() / std::size_t(fileLayout_.channels));
  if (frames == 0) return true;
  const sf_count_t written = sf_writef_float(audioFile_, interleaved.data(), frames);
  framesWritten_ += written;
  if (written != frames) {
    error = sf_strerror(audioFile_);
    return false;
  }
  return true;
}

bool LiveKitTrackRecorder::writeSilence(std::int64_t frames, std::string& error) {
  const std::int64_t block = std::max(1, fileLayout_.sampleRate);
  std::vector<float> zeros;
  while (frames > 0) {
    const std::int64_t count = std::min(frames, block);
    zeros.assign(static_cast<std::size_t>(count * fileLayout_.channels), 0.0f);
    if (!writeFloat(zeros, error)) return false;
    frames -= count;
  }
  return true;
}

bool LiveKitTrackRecorder::flushConverter(std::string& error) {
  if (!converter_) return true;
  converted_.clear();
  const media::Status flushed = converter_->flush(converted_);
  converter_.reset();
  if (!flushed) {
    error = flushed.error().message;
    return false;
  }
  return writeFloat(converted_, error);
}

bool LiveKitTrackRecorder::writeAudio(const AudioFrameView& buffer, std::string& error) {
  const media::PcmLayout layout{buffer.sampleRate, buffer.channels, buffer.sampleFormat, buffer.interleaved};
  const bool sameFormat = buffer.sampleRate == fileLayout_.sampleRate &&
                          buffer.channels == fileLayout_.channels &&
                          buffer.sampleFormat == fileLayout_.sampleFormat;
  if (sameFormat) {
    if (!flushConverter(error)) return false;
    const void* data = buffer.data;
    const std::size_t bytes = buffer.sampleFormat == media::SampleFormat::int16 ? 2 : 4;
    if (!buffer.interleaved && buffer.channels > 1) {
      // Planar samples are interleaved, as the file keeps them.
      interleaved_.resize(static_cast<std::size_t>(buffer.frameCount) * buffer.channels * bytes);
      const auto* source = static_cast<const std::uint8_t*>(buffer.data);
      for (std::int64_t f = 0; f < buffer.frameCount; ++f)
        for (int c = 0; c < buffer.channels; ++c)
          std::copy_n(source + (static_cast<std::size_t>(c) * buffer.frameCount + f) * bytes, bytes,
                      interleaved_.data() + (static_cast<std::size_t>(f) * buffer.channels + c) * bytes);
      data = interleaved_.data();
    }
    const sf_count_t written =
        buffer.sampleFormat == media::SampleFormat::int16
            ? sf_writef_short(audioFile_, static_cast<const short*>(data), buffer.frameCount)
            : sf_writef_float(audioFile_, static_cast<const float*>(data), buffer.frameCount);
    framesWritten_ += written;
    if (written != buffer.frameCount) {
      error = sf_strerror(audioFile_);
      return false;
    }
    return true;
  }
  // Another rate, channel count or sample format than the file's: converted to the file's.
  if (!converter_ || !(converter_->from() == layout)) {
    if (!flushConverter(error)) return false;
    media::Result<media::AudioConverter> made =
        media::AudioConverter::create(layout, fileLayout_.sampleRate, fileLayout_.channels);
    if (!made) {
      error = made.error().message;
      return false;
    }
    converter_.emplace(std::move(*made));
  }
  converted_.clear();
  const media::Status status = converter_->convert(buffer.data, buffer.frameCount, converted_);
  if (!status) {
    error = status.error().message;
    return false;
  }
  return writeFloat(converted_, error);
}

void LiveKitTrackRecorder::closeAudioFile() {
  if (!audioFile_) return;
  std::string error;
  if (!flushConverter(error)) failed_ = true;
  if (sf_close(audioFile_) != 0) failed_ = true;
  audioFile_ = nullptr;
  audioClosed_ = true;
}

void LiveKitTrackRecorder::handleAudioBuffer(const AudioFrameView& buffer) {
  if (stopped_.load() || buffer.frameCount <= 0) return;
  if (!buffer.data || buffer.sampleRate < 1000 || buffer.sampleRate > 768000 || buffer.channels < 1 ||
      buffer.channels > 64)
    return;

  bool opened = false;
  std::string openError;
  std::string writeError;
  std::string name;
  {
    std::lock_guard guard(lock_);
    // A buffer that passed the first test while stop() ran must not open the file again,
    // which would empty what stop() closed.
    if (stopped_.load()) return;
    name = fileName();
    const double now = clock_.uptimeSeconds();
    if (!audioFile_) {
      if (audioClosed_) return;
      sampleRate_ = buffer.sampleRate;
      channelCount_ = static_cast<std::uint32_t>(buffer.channels);
      firstFrameMillis_ = millisSinceStart(now);
      if (!openAudioFile(buffer, openError)) {
        // The next buffer tries again.
      } else {
        opened = true;
        firstBufferHostTime_ = now;
      }
    }
    if (audioFile_) {
      // Sound that stopped coming for a while (the network, a muted sender) leaves silence
      // in its place, so that what follows stays in time with the recording.
      const std::int64_t due = std::llround((now - firstBufferHostTime_) * fileLayout_.sampleRate);
      const std::int64_t missing = due - framesWritten_;
      bool ok = true;
      if (missing > std::llround(kAudioGapSeconds * fileLayout_.sampleRate))
        ok = flushConverter(writeError) && writeSilence(missing, writeError);
      if (ok) ok = writeAudio(buffer, writeError);
      if (!ok) failed_ = true;
    }
  }
  if (!openError.empty()) writeLine(log_, "LiveKitTrackRecorder: audio file open failed — " + openError);
  if (!writeError.empty()) writeLine(log_, "LiveKitTrackRecorder: audio write failed — " + writeError);
  if (opened) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", double(buffer.sampleRate));
    writeLine(log_, std::string("LiveKitTrackRecorder: first audio buffer sr=") + rate +
                        " ch=" + std::to_string(buffer.channels) +
                        " interleaved=" + (buffer.interleaved ? "true" : "false") + " → " + name);
  }
}

}  // namespace korvane::room
