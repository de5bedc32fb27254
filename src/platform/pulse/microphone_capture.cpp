#include "platform/pulse/microphone_capture.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "capture/recording_clock.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcMicrophone, "korvane.pulse.microphone")

PulseMicrophoneCapture::PulseMicrophoneCapture(std::shared_ptr<AudioSink> sink, std::string server)
    : sink_(std::move(sink)), server_(std::move(server)) {}

PulseMicrophoneCapture::~PulseMicrophoneCapture() {
  stopCapture();
}

void PulseMicrophoneCapture::applyGain(std::span<float> samples) {
  for (float& sample : samples) sample = std::isnan(sample) ? 0.0f : std::clamp(sample * kGain, -1.0f, 1.0f);
}

void PulseMicrophoneCapture::startCapture(const std::optional<std::string>& deviceID) {
  if (stream_) return;
  PulseRecordStream::Options options;
  options.server = server_;
  options.source = deviceID;
  options.streamName = "Microphone";
  auto stream = std::make_unique<PulseRecordStream>(options);
  if (!stream->input()) {
    qCInfo(lcMicrophone).noquote() << "AudioCaptureManager: invalid input format, skipping mic recording";
    return;
  }
  input_ = stream->input();
  qCInfo(lcMicrophone).noquote() << "AudioCaptureManager: mic format:" << input_->id.c_str()
                                 << input_->sampleRate << "Hz," << input_->channels << "channels, float";
  stream->start([this](const float* interleaved, std::int64_t frames,
                       std::int64_t capturedNs) { deliver(interleaved, frames, capturedNs); },
                [this](const std::string& reason) {
                  qCWarning(lcMicrophone).noquote()
                      << "AudioCaptureManager: the microphone went away:" << input_->id.c_str() << "-"
                      << reason.c_str();
                  reportInputLost(input_->name);
                });
  stream_ = std::move(stream);
  qCInfo(lcMicrophone).noquote() << "AudioCaptureManager: mic recording started";
}

void PulseMicrophoneCapture::stopCapture() {
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  qCInfo(lcMicrophone).noquote() << "AudioCaptureManager: mic recording stopped";
}

void PulseMicrophoneCapture::deliver(const float* interleaved, std::int64_t frames, std::int64_t capturedNs) {
  // The file holds every frame the source gave, in order: a block's place is the first
  // block's capture time plus the frames before it, also across a pause, whose blocks are
  // dropped but counted. Arrival times only count when frames were lost (the client fell
  // behind and the server dropped some): a block measured well after its counted place
  // starts the count again there.
  const std::int64_t counted = anchorNs_ + framesSinceAnchor_ * 1'000'000'000 / input_->sampleRate;
  if (!anchored_ || capturedNs - counted > kLostNs) {
    anchored_ = true;
    anchorNs_ = capturedNs;
    framesSinceAnchor_ = 0;
  }
  const std::int64_t start = anchorNs_ + framesSinceAnchor_ * 1'000'000'000 / input_->sampleRate;
  framesSinceAnchor_ += frames;
  framesCaptured_ += frames;
  if (!interleaved || paused_ || !sink_) return;
  const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(input_->channels);
  buffer_.assign(interleaved, interleaved + count);
  applyGain(buffer_);
  sink_->writeAudioSample(CapturedAudio{buffer_, input_->sampleRate, input_->channels, start});
}

}  // namespace korvane
