#include "capture/audio_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace korvane {

namespace {

std::int64_t framesBetween(std::int64_t fromNs, std::int64_t toNs, int sampleRate) {
  return std::llround(static_cast<double>(toNs - fromNs) * sampleRate / 1e9);
}

}  // namespace

// ---- AudioStreamClock

std::int64_t AudioStreamClock::stamp(std::int64_t measuredNs, std::int64_t frames) {
  std::int64_t start = anchorNs_ + framesSinceAnchor_ * 1'000'000'000 / sampleRate_;
  // A measurement can come late but not early, so an earlier one is the better: the clock
  // follows it. A later one within kReanchorNs is taken for lateness and left alone.
  if (!anchored_ || measuredNs < start || measuredNs - start > kReanchorNs) {
    anchored_ = true;
    anchorNs_ = measuredNs;
    framesSinceAnchor_ = 0;
    start = measuredNs;
  }
  framesSinceAnchor_ += frames;
  return start;
}

// ---- SilenceFill

void SilenceFill::writeAudioSample(const CapturedAudio& audio) {
  std::lock_guard lock(mutex_);
  if (audio.sampleRate > 0 && audio.channels > 0) {
    const std::int64_t end = audio.uptimeNs + audio.frameCount() * 1'000'000'000 / audio.sampleRate;
    if (!begun_ || end > endNs_) endNs_ = end;
    begun_ = true;
    sampleRate_ = audio.sampleRate;
    channels_ = audio.channels;
  }
  if (next_) next_->writeAudioSample(audio);
}

void SilenceFill::fillUntil(std::int64_t uptimeNs) {
  std::lock_guard lock(mutex_);
  if (!begun_ || uptimeNs <= endNs_ || !next_) return;
  const std::int64_t missing = framesBetween(endNs_, uptimeNs, sampleRate_);
  const std::int64_t frames =
      std::min(missing, static_cast<std::int64_t>(kSilenceBlockSeconds * sampleRate_));
  if (frames <= 0) return;
  silence_.assign(static_cast<std::size_t>(frames * channels_), 0.0f);
  CapturedAudio block;
  block.interleaved = silence_;
  block.sampleRate = sampleRate_;
  block.channels = channels_;
  block.uptimeNs = uptimeNs - frames * 1'000'000'000 / sampleRate_;
  next_->writeAudioSample(block);
  endNs_ = uptimeNs;
}

// ---- FirstPictureAlignment

class FirstPictureAlignment::Video : public VideoSink {
 public:
  explicit Video(FirstPictureAlignment& owner) : owner_(owner) {}
  void prepareVideo(int width, int height, int framesPerSecond) override {
    owner_.movie_->prepareVideo(width, height, framesPerSecond);
  }
  void writeVideoSample(const media::ImageView& image, std::int64_t uptimeNs) override {
    owner_.pictureArrived(image.width, image.height, uptimeNs);
    owner_.movie_->writeVideoSample(image, uptimeNs);
  }
  void writeVideoSample(SharedPicture picture, std::int64_t uptimeNs) override {
    owner_.pictureArrived(picture.image.width, picture.image.height, uptimeNs);
    owner_.movie_->writeVideoSample(std::move(picture), uptimeNs);
  }
  void notePicturesMissed(std::int64_t count) override { owner_.movie_->notePicturesMissed(count); }

 private:
  FirstPictureAlignment& owner_;
};

class FirstPictureAlignment::Audio : public AudioSink {
 public:
  explicit Audio(FirstPictureAlignment& owner) : owner_(owner) {}
  void writeAudioSample(const CapturedAudio& audio) override { owner_.audioArrived(audio); }

 private:
  FirstPictureAlignment& owner_;
};

FirstPictureAlignment::FirstPictureAlignment(std::shared_ptr<VideoSink> movie,
                                             std::shared_ptr<AudioSink> audio)
    : movie_(std::move(movie)), audioFile_(std::move(audio)) {
  if (movie_) video_ = std::make_shared<Video>(*this);
  if (audioFile_) audio_ = std::make_shared<Audio>(*this);
}

void FirstPictureAlignment::pictureArrived(int width, int height, std::int64_t uptimeNs) {
  // The movie starts with its first picture of at least 2 by 2 pixels.
  if (width < 2 || height < 2 || firstPictureNs_.load() >= 0) return;
  std::int64_t none = -1;
  firstPictureNs_.compare_exchange_strong(none, uptimeNs);
}

void FirstPictureAlignment::beginAt(std::int64_t uptimeNs) {
  std::int64_t none = -1;
  firstPictureNs_.compare_exchange_strong(none, uptimeNs);
}

void FirstPictureAlignment::audioArrived(const CapturedAudio& block) {
  const std::int64_t start = firstPictureNs_;
  if (start < 0 || block.channels <= 0 || block.sampleRate <= 0) return;  // the movie has not begun
  const std::int64_t frames = block.frameCount();

  if (!audioBegun_ && block.uptimeNs > start) {
    // Nothing played when the movie began: the file begins with silence up to this block.
    audioBegun_ = true;
    const std::int64_t missing = framesBetween(start, block.uptimeNs, block.sampleRate);
    const auto chunk = static_cast<std::int64_t>(kSilenceBlockSeconds * block.sampleRate);
    const std::vector<float> silence(static_cast<std::size_t>(std::min(chunk, missing) * block.channels),
                                     0.0f);
    for (std::int64_t done = 0; done < missing; done += chunk) {
      CapturedAudio quiet = block;
      const std::int64_t count = std::min(chunk, missing - done);
      quiet.interleaved =
          std::span<const float>(silence.data(), static_cast<std::size_t>(count * block.channels));
      quiet.uptimeNs = start + done * 1'000'000'000 / block.sampleRate;
      audioFile_->writeAudioSample(quiet);
    }
  }

  const std::int64_t skip =
      block.uptimeNs >= start ? 0 : framesBetween(block.uptimeNs, start, block.sampleRate);
  if (skip >= frames) return;  // sound from before the movie
  audioBegun_ = true;
  if (skip == 0) {
    audioFile_->writeAudioSample(block);
    return;
  }
  CapturedAudio rest = block;
  rest.interleaved = block.interleaved.subspan(static_cast<std::size_t>(skip * block.channels));
  rest.uptimeNs = start;
  audioFile_->writeAudioSample(rest);
}

// ---- AudioPlacement

void AudioPlacement::begin(int sampleRate, std::int64_t firstNs) {
  sampleRate_ = sampleRate;
  firstNs_ = firstNs;
  framesPlaced_ = 0;
}

std::optional<std::int64_t> AudioPlacement::placeAt(std::int64_t uptimeNs) const {
  const std::int64_t offsetNs = uptimeNs - firstNs_;
  const std::int64_t expectedNs = framesPlaced_ * 1'000'000'000 / sampleRate_;
  if (std::llabs(offsetNs - expectedNs) <= kDriftToleranceNs) return std::nullopt;
  return std::max<std::int64_t>(0, framesBetween(firstNs_, uptimeNs, sampleRate_));
}

void AudioPlacement::written(std::int64_t startFrame, std::int64_t frames) {
  framesPlaced_ = std::max(framesPlaced_, startFrame + frames);
}

}  // namespace korvane
