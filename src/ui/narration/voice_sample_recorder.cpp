#include "ui/narration/voice_sample_recorder.h"

#include <algorithm>
#include <stdexcept>

#include "platform/pulse/audio_input_devices.h"
#include "platform/pulse/pulse_record_stream.h"
#include "tts/waveform_output.h"

namespace korvane::ui {

PulseVoiceSampleRecorder::PulseVoiceSampleRecorder(std::string server) : server_(std::move(server)) {}

PulseVoiceSampleRecorder::~PulseVoiceSampleRecorder() {
  stop();
}

std::vector<AudioDeviceInfo> PulseVoiceSampleRecorder::microphones() {
  return availableInputDevices(server_);
}

std::optional<std::string> PulseVoiceSampleRecorder::defaultMicrophone() {
  const std::optional<AudioDeviceInfo> input = defaultInputDevice(server_);
  if (!input) return std::nullopt;
  return input->id;
}

void PulseVoiceSampleRecorder::start(const std::optional<std::string>& id) {
  stop();
  {
    std::lock_guard lock(mutex_);
    samples_.clear();
  }
  PulseRecordStream::Options options;
  options.server = server_;
  options.source = id;
  options.sampleRate = kSampleRate;
  options.channels = 1;
  options.streamName = "Korvane voice sample";
  auto stream = std::make_unique<PulseRecordStream>(options);
  if (!stream->input()) throw std::runtime_error("No microphone is connected.");
  const auto limit = static_cast<std::size_t>(kMaxSeconds * kSampleRate);
  stream->start([this, limit](const float* mono, std::int64_t frames, std::int64_t) {
    std::lock_guard lock(mutex_);
    const auto take = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)),
                                            limit - std::min(limit, samples_.size()));
    // A hole in the stream keeps its length as silence.
    if (mono) {
      samples_.insert(samples_.end(), mono, mono + take);
    } else {
      samples_.insert(samples_.end(), take, 0.0f);
    }
  });
  stream_ = std::move(stream);
}

double PulseVoiceSampleRecorder::seconds() const {
  std::lock_guard lock(mutex_);
  return static_cast<double>(samples_.size()) / kSampleRate;
}

void PulseVoiceSampleRecorder::stop() {
  if (stream_) stream_->stop();
  stream_.reset();
}

void PulseVoiceSampleRecorder::write(const std::filesystem::path& file) {
  std::vector<float> samples;
  {
    std::lock_guard lock(mutex_);
    samples = samples_;
  }
  if (samples.empty()) throw std::runtime_error("Nothing was recorded.");
  tts::writeWav(samples, kSampleRate, file);
}

}  // namespace korvane::ui
