#include "platform/pulse/pulse_record_stream.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

#include "capture/recording_clock.h"
#include "platform/pulse/pulse_client.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcRecordStream, "korvane.pulse.input")

namespace {

struct SourceQuery {
  const PulseClient* client = nullptr;
  std::optional<AudioDeviceInfo> found;
  bool monitor = false;
};

// The source called `name` ("@DEFAULT_SOURCE@" for the default), with the lock held.
SourceQuery querySource(const PulseClient& client, const std::string& name) {
  SourceQuery query;
  query.client = &client;
  client.wait(pa_context_get_source_info_by_name(
      client.context(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& q = *static_cast<SourceQuery*>(data);
        if (eol != 0 || !info) {
          q.client->signal();
          return;
        }
        AudioDeviceInfo device;
        device.id = info->name ? info->name : "";
        device.name = info->description ? info->description : device.id;
        device.audioDeviceID = info->index;
        device.sampleRate = static_cast<int>(info->sample_spec.rate);
        device.channels = info->sample_spec.channels;
        q.found = device;
        q.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
      },
      &query));
  return query;
}

}  // namespace

PulseRecordStream::PulseRecordStream(Options options) : options_(std::move(options)) {
  client_ = std::make_unique<PulseClient>(options_.server, "Korvane");
  PulseClient::Lock lock(*client_);
  SourceQuery query;
  if (options_.source) {
    query = querySource(*client_, *options_.source);
    if (!query.found)
      qCInfo(lcRecordStream).noquote()
          << "PulseRecordStream: no source" << options_.source->c_str() << "- recording the default input";
  }
  if (!query.found) query = querySource(*client_, "@DEFAULT_SOURCE@");
  // What an output plays is no input: without a real input there is nothing to record.
  if (!query.found || query.monitor || query.found->sampleRate <= 0 || query.found->channels <= 0) return;
  input_ = query.found;
  if (options_.sampleRate > 0) input_->sampleRate = options_.sampleRate;
  input_->channels = options_.channels > 0 ? options_.channels : std::min(input_->channels, 2);
}

PulseRecordStream::~PulseRecordStream() {
  stop();
}

void PulseRecordStream::start(BlockHandler handler, EndHandler ended) {
  if (!input_ || stream_) return;
  handler_ = std::move(handler);
  endHandler_ = std::move(ended);
  PulseClient::Lock lock(*client_);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(input_->sampleRate),
                            static_cast<std::uint8_t>(input_->channels)};
  pa_channel_map map;
  if (!pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
    throw std::runtime_error("no channel map for " + std::to_string(spec.channels) + " channels");
  frameBytes_ = pa_frame_size(&spec);
  stream_ = pa_stream_new(client_->context(), options_.streamName.c_str(), &spec, &map);
  if (!stream_) throw std::runtime_error("cannot make the record stream: " + client_->lastError());
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* self) { static_cast<PulseRecordStream*>(self)->handleState(); }, this);
  pa_stream_set_read_callback(
      stream_,
      [](pa_stream*, std::size_t, void* self) { static_cast<PulseRecordStream*>(self)->handleReadable(); },
      this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.fragsize = static_cast<std::uint32_t>(std::max<std::size_t>(
      frameBytes_,
      pa_usec_to_bytes(static_cast<pa_usec_t>(options_.fragmentSeconds * PA_USEC_PER_SEC), &spec)));
  auto flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING |
               PA_STREAM_DONT_MOVE;
  if (options_.peakDetect) flags |= PA_STREAM_PEAK_DETECT;
  // Recorded from the chosen source directly: the server's default stays as the user set it.
  const auto fail = [this](const std::string& why) {
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    throw std::runtime_error(why);
  };
  if (pa_stream_connect_record(stream_, input_->id.c_str(), &attributes,
                               static_cast<pa_stream_flags_t>(flags)) < 0)
    fail("cannot record from " + input_->id + ": " + client_->lastError());
  if (!client_->waitUntilReady(stream_))
    fail("cannot record from " + input_->id + ": " + client_->lastError());
  running_ = true;
}

void PulseRecordStream::handleState() {
  const pa_stream_state_t state = pa_stream_get_state(stream_);
  if (running_ && !PA_STREAM_IS_GOOD(state) && !ended_.exchange(true)) {
    // With the server gone the stream fails with the connection; an unplugged source kills it.
    const std::string reason = client_->lastError();
    qCWarning(lcRecordStream).noquote() << "PulseRecordStream:" << options_.streamName.c_str() << "from"
                                        << input_->id.c_str() << "ended:" << reason.c_str();
    if (endHandler_) endHandler_(reason);
  }
  client_->signal();
}

void PulseRecordStream::stop() {
  if (!stream_) return;
  PulseClient::Lock lock(*client_);
  running_ = false;
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

// The uptime at which the frame at the stream's read index was taken: the stream's latency
// is, for a record stream, how long ago that was (the source's buffer, the transfer and what
// waits in the client's buffer). Before the first timing information it is taken as now.
std::int64_t PulseRecordStream::capturedAt(std::int64_t now) const {
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream_, &latency, &negative) < 0) return now;
  const auto ns = static_cast<std::int64_t>(latency) * 1000;
  return negative ? now + ns : now - ns;
}

void PulseRecordStream::handleReadable() {
  while (stream_ && pa_stream_readable_size(stream_) > 0) {
    const std::int64_t captured = capturedAt(uptimeNanoseconds());
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) break;
    const auto frames = static_cast<std::int64_t>(bytes / frameBytes_);
    if (frames > 0 && handler_) handler_(static_cast<const float*>(data), frames, captured);
    pa_stream_drop(stream_);
  }
}

}  // namespace korvane
