#include "platform/pulse/voice_output.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <QLoggingCategory>

#include <stdexcept>

#include "platform/pulse/pulse_client.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcVoiceOutput, "korvane.pulse.voices")

namespace {

constexpr double kLatencySeconds = 0.03;

}  // namespace

struct PulseVoiceOutput::Pulse {
  std::unique_ptr<PulseClient> client;
  pa_stream* stream = nullptr;
};

PulseVoiceOutput::PulseVoiceOutput(std::string server) : server_(std::move(server)) {}

PulseVoiceOutput::~PulseVoiceOutput() {
  stop();
}

bool PulseVoiceOutput::start() {
  if (pulse_) return true;
  pulse_ = std::make_unique<Pulse>();
  Pulse& p = *pulse_;
  auto fail = [this](const std::string& what) {
    qCWarning(lcVoiceOutput).noquote() << "Click and key sounds:" << QString::fromStdString(what);
    stop();
    return false;
  };
  try {
    p.client = std::make_unique<PulseClient>(server_, "Korvane");
  } catch (const std::runtime_error& error) {
    return fail(error.what());
  }
  // Made with the loop's lock held; a failure is reported after letting go of it.
  const std::string error = [&]() -> std::string {
    PulseClient::Lock lock(*p.client);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    p.stream = pa_stream_new(p.client->context(), "Click and key sounds", &spec, &map);
    if (!p.stream) return "cannot make the playback stream: " + p.client->lastError();
    pa_stream_set_state_callback(
        p.stream, [](pa_stream*, void* client) { static_cast<PulseClient*>(client)->signal(); },
        p.client.get());
    pa_stream_set_write_callback(
        p.stream,
        [](pa_stream*, std::size_t bytes, void* self) {
          static_cast<PulseVoiceOutput*>(self)->handleWritable(bytes);
        },
        this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(kLatencySeconds * PA_USEC_PER_SEC), &spec));
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    if (pa_stream_connect_playback(p.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0 ||
        !p.client->waitUntilReady(p.stream))
      return "cannot play to the default sink: " + p.client->lastError();
    return {};
  }();
  return error.empty() || fail(error);
}

void PulseVoiceOutput::stop() {
  if (!pulse_) return;
  Pulse& p = *pulse_;
  if (p.stream) {
    PulseClient::Lock lock(*p.client);
    pa_stream_set_write_callback(p.stream, nullptr, nullptr);
    pa_stream_set_state_callback(p.stream, nullptr, nullptr);
    pa_stream_disconnect(p.stream);
    pa_stream_unref(p.stream);
    p.stream = nullptr;
  }
  pulse_.reset();
}

void PulseVoiceOutput::handleWritable(std::size_t bytes) {
  const std::size_t frames = bytes / (2 * sizeof(float));
  if (frames == 0) return;
  buffer_.resize(frames * 2);
  mixer_.mix(buffer_.data(), frames);
  pa_stream_write(pulse_->stream, buffer_.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

}  // namespace korvane
