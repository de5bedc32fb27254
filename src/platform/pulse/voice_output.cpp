#include "platform/pulse/voice_output.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <QLoggingCategory>

namespace korvane {

Q_LOGGING_CATEGORY(lcVoiceOutput, "korvane.pulse.voices")

namespace {

constexpr double kLatencySeconds = 0.03;

}  // namespace

struct PulseVoiceOutput::Pulse {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  bool running = false;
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
  p.loop = pa_threaded_mainloop_new();
  if (!p.loop) return fail("cannot make the PulseAudio main loop");
  p.context = pa_context_new(pa_threaded_mainloop_get_api(p.loop), "Korvane");
  if (!p.context) return fail("cannot make the PulseAudio context");
  pa_context_set_state_callback(
      p.context,
      [](pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      p.loop);
  if (pa_context_connect(p.context, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0)
    return fail(std::string("cannot reach the PulseAudio server: ") +
                pa_strerror(pa_context_errno(p.context)));

  pa_threaded_mainloop_lock(p.loop);
  if (pa_threaded_mainloop_start(p.loop) < 0) {
    pa_threaded_mainloop_unlock(p.loop);
    return fail("cannot start the PulseAudio main loop");
  }
  p.running = true;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(p.context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      const std::string reason = pa_strerror(pa_context_errno(p.context));
      pa_threaded_mainloop_unlock(p.loop);
      return fail("cannot reach the PulseAudio server: " + reason);
    }
    pa_threaded_mainloop_wait(p.loop);
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  p.stream = pa_stream_new(p.context, "Click and key sounds", &spec, &map);
  if (!p.stream) {
    const std::string reason = pa_strerror(pa_context_errno(p.context));
    pa_threaded_mainloop_unlock(p.loop);
    return fail("cannot make the playback stream: " + reason);
  }
  pa_stream_set_state_callback(
      p.stream,
      [](pa_stream*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      p.loop);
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
  if (pa_stream_connect_playback(p.stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
      0) {
    const std::string reason = pa_strerror(pa_context_errno(p.context));
    pa_threaded_mainloop_unlock(p.loop);
    return fail("cannot play to the default sink: " + reason);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(p.stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      const std::string reason = pa_strerror(pa_context_errno(p.context));
      pa_threaded_mainloop_unlock(p.loop);
      return fail("cannot play to the default sink: " + reason);
    }
    pa_threaded_mainloop_wait(p.loop);
  }
  pa_threaded_mainloop_unlock(p.loop);
  return true;
}

void PulseVoiceOutput::stop() {
  if (!pulse_) return;
  Pulse& p = *pulse_;
  if (p.loop && p.running) pa_threaded_mainloop_lock(p.loop);
  if (p.stream) {
    pa_stream_set_write_callback(p.stream, nullptr, nullptr);
    pa_stream_set_state_callback(p.stream, nullptr, nullptr);
    pa_stream_disconnect(p.stream);
    pa_stream_unref(p.stream);
    p.stream = nullptr;
  }
  if (p.context) {
    pa_context_set_state_callback(p.context, nullptr, nullptr);
    pa_context_disconnect(p.context);
    pa_context_unref(p.context);
    p.context = nullptr;
  }
  if (p.loop) {
    if (p.running) {
      pa_threaded_mainloop_unlock(p.loop);
      pa_threaded_mainloop_stop(p.loop);
    }
    pa_threaded_mainloop_free(p.loop);
    p.loop = nullptr;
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
