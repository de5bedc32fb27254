#include "platform/pulse/system_audio.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <QLoggingCategory>

#include <cstdlib>
#include <stdexcept>

#include "capture/recording_clock.h"
#include "platform/pulse/pulse_client.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcSystemAudio, "korvane.pulse.systemaudio")

namespace {

constexpr double kFragmentSeconds = 0.01;

}  // namespace

struct SystemAudioCapture::Pulse {
  std::unique_ptr<PulseClient> client;
  pa_stream* stream = nullptr;
};

SystemAudioCapture::SystemAudioCapture(std::string server, std::shared_ptr<AudioSink> sink)
    : server_(std::move(server)), sink_(std::move(sink)) {}

SystemAudioCapture::~SystemAudioCapture() {
  stop();
}

void SystemAudioCapture::start() {
  if (pulse_) return;
  pulse_ = std::make_unique<Pulse>();
  Pulse& p = *pulse_;
  auto fail = [this](const std::string& what) {
    const std::string message = "System audio: " + what;
    stop();
    throw std::runtime_error(message);
  };
  try {
    p.client = std::make_unique<PulseClient>(server_, "Korvane");
  } catch (const std::runtime_error& error) {
    fail(error.what());
  }
  // Made with the loop's lock held; a failure is reported after letting go of it.
  const std::string error = [&]() -> std::string {
    PulseClient::Lock lock(*p.client);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    p.stream = pa_stream_new(p.client->context(), "System audio", &spec, &map);
    if (!p.stream) return "cannot make the record stream: " + p.client->lastError();
    pa_stream_set_state_callback(
        p.stream, [](pa_stream*, void* self) { static_cast<SystemAudioCapture*>(self)->handleStreamState(); },
        this);
    pa_stream_set_read_callback(
        p.stream,
        [](pa_stream*, std::size_t, void* self) { static_cast<SystemAudioCapture*>(self)->handleReadable(); },
        this);
    // After a skip in the sound (the sink was suspended, the stream moved to another sink, the
    // buffer overflowed) the blocks' times are known again only from fresh timing information.
    const auto untimed = [](pa_stream*, void* self) {
      static_cast<SystemAudioCapture*>(self)->timed_ = false;
    };
    pa_stream_set_suspended_callback(p.stream, untimed, this);
    pa_stream_set_moved_callback(p.stream, untimed, this);
    pa_stream_set_overflow_callback(p.stream, untimed, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(kFragmentSeconds * PA_USEC_PER_SEC), &spec));
    // Timing information comes from the start and is brought up to date as the stream runs
    // (see handleReadable()).
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    // The monitor of whatever sink is the default one.
    if (pa_stream_connect_record(p.stream, "@DEFAULT_MONITOR@", &attributes, flags) < 0 ||
        !p.client->waitUntilReady(p.stream))
      return "cannot record the default sink's monitor: " + p.client->lastError();
    return {};
  }();
  if (!error.empty()) fail(error);
}

void SystemAudioCapture::stop() {
  if (!pulse_) return;
  Pulse& p = *pulse_;
  if (p.stream) {
    PulseClient::Lock lock(*p.client);
    pa_stream_set_read_callback(p.stream, nullptr, nullptr);
    pa_stream_set_state_callback(p.stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(p.stream, nullptr, nullptr);
    pa_stream_set_moved_callback(p.stream, nullptr, nullptr);
    pa_stream_set_overflow_callback(p.stream, nullptr, nullptr);
    pa_stream_disconnect(p.stream);
    pa_stream_unref(p.stream);
    p.stream = nullptr;
  }
  pulse_.reset();
}

void SystemAudioCapture::handleStreamState() {
  Pulse& p = *pulse_;
  const pa_stream_state_t state = pa_stream_get_state(p.stream);
  if (state == PA_STREAM_FAILED && !stoppedReported_) {
    // The server went away or dropped the stream: no more blocks arrive.
    stoppedReported_ = true;
    qCWarning(lcSystemAudio).noquote()
        << "SCStream stopped with error:" << QString::fromStdString(p.client->lastError());
  }
  p.client->signal();
}

void SystemAudioCapture::askForTiming() {
  if (timingAsked_) return;
  timingAsked_ = true;
  pa_operation* asked = pa_stream_update_timing_info(
      pulse_->stream,
      [](pa_stream* stream, int success, void* self) {
        auto& capture = *static_cast<SystemAudioCapture*>(self);
        capture.timingAsked_ = false;
        const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
        capture.timed_ = timing && !timing->write_index_corrupt && !timing->read_index_corrupt;
        if (capture.timed_) capture.handleReadable();
      },
      this);
  if (asked)
    pa_operation_unref(asked);
  else
    timingAsked_ = false;
}

// When a frame of the stream sounds, on the uptime clock.
//
// A sink's monitor takes in each frame the sink plays as the sink renders it, which is ahead
// of its playing by the sink's buffer, and holds it back for a while (so that the sink can
// still rewrite what it rendered); the server then buffers it for the client. All three
// differ from one connection to the next and over time: the sink's buffer follows the
// latencies its clients ask for (tens of milliseconds to seconds), the hold-back the sink's
// rewinds. The stream's timing information has them as they stood at one moment, its
// timestamp, when the server answered: the frame last written into the server's buffer (the
// write index) then had been held back for the source's latency and sounded after the sink's
// latency. Each later frame follows it by its length: the frames the client has read up to
// (the read index, kept current as it reads) sound that much later, whatever the age of the
// information. The answer's way to this thread (its transport time) is no part of it: an
// answer this thread got to late, held up on a busy machine, places the frames as a prompt one
// does.
//
// (pa_stream_get_latency() says the same for the frame at the read index, but holds the
// stream's time at zero while the sink still plays what it rendered before the stream joined
// it, and never lets it run backwards, so that a first estimate that is too late holds for
// seconds.)
std::int64_t SystemAudioCapture::soundsAt(const pa_timing_info& timing) {
  const std::int64_t taken =
      uptimeAtUnixTime(static_cast<std::int64_t>(pa_timeval_load(&timing.timestamp)) * 1000);
  const std::int64_t ahead = (timing.read_index - timing.write_index) /
                             static_cast<std::int64_t>(kFrameBytes) * 1'000'000'000 / kSampleRate;
  return taken + ahead + static_cast<std::int64_t>(timing.sink_usec) * 1000 -
         static_cast<std::int64_t>(timing.source_usec) * 1000;
}

void SystemAudioCapture::handleReadable() {
  pa_stream* stream = pulse_->stream;
  while (pa_stream_readable_size(stream) > 0) {
    // Until the stream's timing is known the frames wait in its buffer.
    const pa_timing_info* timing = timed_ ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->read_index_corrupt) {
      timed_ = false;
      askForTiming();
      return;
    }
    const std::int64_t measured = soundsAt(*timing);

    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    const std::int64_t frames = static_cast<std::int64_t>(bytes / kFrameBytes);
    const std::int64_t start = clock_.stamp(measured, frames);

    // A hole (data null) is a stretch the server has no samples for: it only moves the clock.
    if (data && frames > 0 && !paused_) {
      CapturedAudio block;
      block.interleaved = std::span<const float>(static_cast<const float*>(data),
                                                 static_cast<std::size_t>(frames) * kChannels);
      block.sampleRate = kSampleRate;
      block.channels = kChannels;
      block.uptimeNs = start;
      if (sink_) sink_->writeAudioSample(block);
      ++blocksDelivered_;
    }
    pa_stream_drop(stream);
  }
}

}  // namespace korvane
