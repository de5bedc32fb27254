#include "flash_and_tone.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "capture/recording_clock.h"
#include "capture/session_writer.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/video_reader.h"
#include "platform/x11/screen_capture.h"
#include "x11_test_support.h"

namespace korvane::test {

namespace {

constexpr int kRate = kToneRate;

void signalContext(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

constexpr double kToneSeconds = 0.3;
constexpr double kFlashSeconds = 0.3;
constexpr float kToneAmplitude = 0.5f;

void sleepUntil(std::int64_t uptimeNs) {
  const std::int64_t wait = uptimeNs - uptimeNanoseconds();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

}  // namespace

TonePlayer::TonePlayer(const std::string& server, std::vector<float> mono) : samples_(std::move(mono)) {
  // A second of silence after the soundtrack keeps the stream fed while its user is held up.
  samples_.resize(samples_.size() + kRate, 0.0f);
  loop_ = pa_threaded_mainloop_new();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "korvane-test-player");
  pa_context_set_state_callback(context_, &signalContext, loop_);
  pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_lock(loop_);
  pa_threaded_mainloop_start(loop_);
  while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
      pa_threaded_mainloop_unlock(loop_);
      throw std::runtime_error("player: no PulseAudio");
    }
    pa_threaded_mainloop_wait(loop_);
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kToneRate, 1};
  stream_ = pa_stream_new(context_, "tone", &spec, nullptr);
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* loop) { signalContext(nullptr, loop); }, loop_);
  pa_stream_set_write_callback(
      stream_,
      [](pa_stream*, std::size_t bytes, void* self) { static_cast<TonePlayer*>(self)->write(bytes); }, this);
  pa_stream_set_underflow_callback(
      stream_, [](pa_stream*, void* self) { ++static_cast<TonePlayer*>(self)->underflows_; }, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50'000, &spec));
  attributes.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
  attributes.minreq = static_cast<std::uint32_t>(-1);
  pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr);
  while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
      pa_threaded_mainloop_unlock(loop_);
      throw std::runtime_error("player: no stream");
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

TonePlayer::~TonePlayer() {
  pa_threaded_mainloop_lock(loop_);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

std::optional<std::int64_t> TonePlayer::uptimeOf(double seconds) {
  pa_threaded_mainloop_lock(loop_);
  // Fresh timing information: the null sink's clock can fall behind on a busy machine.
  bool updated = false;
  struct Update {
    pa_threaded_mainloop* loop;
    bool* updated;
  } update{loop_, &updated};
  if (pa_operation* asked = pa_stream_update_timing_info(
          stream_,
          [](pa_stream*, int, void* data) {
            auto* u = static_cast<Update*>(data);
            *u->updated = true;
            pa_threaded_mainloop_signal(u->loop, 0);
          },
          &update)) {
    while (!updated && pa_operation_get_state(asked) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(asked);
  }
  // The information as the server took it, at its timestamp: the frame at the read index had
  // just gone to the sink, which plays it after the sink's latency, and each later frame
  // follows it by its length. (pa_stream_get_time() ties the information to when this thread
  // read the server's answer instead: an answer read 60 ms late, as on a busy machine, put the
  // tone 60 ms later than it sounded, and the flash with it.)
  std::optional<std::int64_t> sounds;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  if (timing && timing->playing && !timing->read_index_corrupt) {
    const std::int64_t taken =
        uptimeAtUnixTime(static_cast<std::int64_t>(pa_timeval_load(&timing->timestamp)) * 1000);
    const std::int64_t frames =
        std::llround(seconds * kRate) - timing->read_index / static_cast<std::int64_t>(sizeof(float));
    sounds = taken + frames * 1'000'000'000 / kRate + static_cast<std::int64_t>(timing->sink_usec) * 1000;
  }
  pa_threaded_mainloop_unlock(loop_);
  return sounds;
}

void TonePlayer::write(std::size_t bytes) {
  // The whole soundtrack goes at the first request, beyond the stream's target length (which
  // sets the sink's latency, and stays small): a player thread held up on a busy machine then
  // cannot starve the stream and move or split a tone.
  std::vector<float> block(
      std::max(bytes / sizeof(float), samples_.size() - std::min(next_, samples_.size())), 0.0f);
  for (float& sample : block) {
    if (next_ < samples_.size()) sample = samples_[next_];
    ++next_;
  }
  pa_stream_write(stream_, block.data(), block.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
}

std::vector<float> decodeMono(const std::filesystem::path& file) {
  media::AudioFormat format;
  format.sampleRate = kToneRate;
  format.channels = 1;
  auto decoder = media::AudioDecoder::open(file, format);
  if (!decoder) throw std::runtime_error(decoder.error().message);
  std::vector<float> all;
  media::AudioBuffer buffer;
  for (;;) {
    auto more = decoder->read(buffer);
    if (!more || !*more) break;
    all.insert(all.end(), buffer.float32.begin(), buffer.float32.begin() + buffer.frameCount);
  }
  return all;
}

double FlashAndToneResult::Flash::offsetMs() const {
  return (toneOnset + paintLag - (lastDarkPicture + firstLitPicture) / 2) * 1000;
}

double FlashAndToneResult::Flash::uncertaintyMs() const {
  return ((firstLitPicture - lastDarkPicture) / 2 + paintSpread) * 1000;
}

FlashAndToneResult recordFlashesAndTones(const std::string& display, const std::string& pulseServer,
                                         const std::filesystem::path& folder,
                                         const FlashAndToneSettings& settings) {
  FlashAndToneResult result;
  TestClient client(display);
  const xcb_setup_t* setup = xcb_get_setup(client.get());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const int width = screen->width_in_pixels;
  const int height = screen->height_in_pixels;
  const xcb_window_t window = client.createWindow(0, 0, width, height, 0x000000);

  auto writer = std::make_shared<SessionWriter>(folder);
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), display, pulseServer,
                                  settings.framesPerSecond);
  const ShareableDisplay shown{1, width, height,
                               RectD{0, 0, static_cast<double>(width), static_cast<double>(height)}};
  capture.startCapture(ContentFilter::displayExcludingWindows(shown, {}), shown, true, CaptureMode::display,
                       std::nullopt);
  if (!waitUntil([&] { return writer->videoFrameCount() >= 5 && writer->systemAudioStarted(); })) {
    capture.stopCapture();
    writer->abandon();
    result.problem = "the recording did not start";
    return result;
  }

  // The soundtrack: a tone at each flash, silence between.
  const double tail = kToneSeconds + 0.3;
  std::vector<float> sound(
      static_cast<std::size_t>(
          kRate * (settings.firstFlashSeconds + settings.flashEverySeconds * (settings.flashes - 1) + tail)),
      0.0f);
  std::vector<double> toneAt;
  for (int k = 0; k < settings.flashes; ++k) {
    toneAt.push_back(settings.firstFlashSeconds + settings.flashEverySeconds * k);
    const auto first = static_cast<std::size_t>(std::llround(toneAt.back() * kRate));
    for (std::size_t i = 0; i < static_cast<std::size_t>(kToneSeconds * kRate); ++i)
      sound[first + i] =
          kToneAmplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
  }

  std::vector<std::pair<double, double>> paints;  // lag and spread
  std::int64_t end = 0;
  int underflows = 0;
  {
    TonePlayer player(pulseServer, std::move(sound));
    for (double at : toneAt) {
      std::optional<std::int64_t> tone;
      if (!waitUntil([&] { return (tone = player.uptimeOf(at)).has_value(); })) break;
      // Close in on the tone's instant, asking the player again on the way (its clock is
      // refined as the stream plays), and paint the flash at it.
      while (*tone - uptimeNanoseconds() > 3'000'000) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(
            std::min<std::int64_t>(*tone - uptimeNanoseconds() - 2'000'000, 20'000'000)));
        if (const auto again = player.uptimeOf(at)) tone = again;
      }
      while (uptimeNanoseconds() < *tone) std::this_thread::yield();
      const std::int64_t before = uptimeNanoseconds();
      client.fill(window, 0xFFFFFF);
      const std::int64_t after = uptimeNanoseconds();
      paints.emplace_back(static_cast<double>((before + after) / 2 - *tone) / 1e9,
                          static_cast<double>(after - before) / 2e9);
      sleepUntil(*tone + static_cast<std::int64_t>(kFlashSeconds * 1e9));
      client.fill(window, 0x000000);
      end = *tone + static_cast<std::int64_t>(tail * 1e9);
    }
    sleepUntil(end);
    underflows = player.underflows();
  }
  capture.stopCapture();
  const double durationMs = static_cast<double>(uptimeNanoseconds() - capture.firstFrameUptimeNs()) / 1e6;
  writer->finalize(durationMs, 0, durationMs);
  if (paints.size() != toneAt.size()) {
    result.problem = "the player did not play";
    return result;
  }
  if (underflows > 0) {
    // The player's thread was held up past what its stream held: the sink played a gap in
    // the soundtrack, which moved or split a tone.
    result.playerRanDry = true;
    result.problem = "the test's player ran dry " + std::to_string(underflows) + " time(s)";
    return result;
  }

  // The flashes in the movie: its pictures that turn from dark to lit.
  // (Read small: the screen shows one colour at a time.)
  auto movie = media::VideoReader::open(writer->recordingDir() / SessionWriter::videoFilename, {16, 12});
  if (!movie) {
    result.problem = movie.error().message;
    return result;
  }
  std::vector<std::pair<double, double>> flashes;
  bool lit = false;
  double previous = 0;
  media::VideoFrame frame;
  for (;;) {
    const auto more = movie->read(frame);
    if (!more || !*more) break;
    const bool now = near(colourAt(frame, 8, 6), 0xFFFFFF);
    if (now && !lit) flashes.emplace_back(previous, frame.time.seconds());
    lit = now;
    previous = frame.time.seconds();
  }
  result.movieSeconds = previous;

  // The tones in the system audio: where the sound first reaches half the tone's height
  // (well above the encoder's pre-echo, and within a twelfth of a period of the onset).
  const std::vector<float> audio = decodeMono(writer->recordingDir() / SessionWriter::systemAudioFilename);
  std::vector<double> onsets;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    if (std::fabs(audio[i]) < kToneAmplitude / 2) continue;
    onsets.push_back(static_cast<double>(i) / kRate);
    i += static_cast<std::size_t>((kToneSeconds + 0.1) * kRate);
  }

  if (flashes.size() != toneAt.size() || onsets.size() != toneAt.size()) {
    result.problem = std::to_string(toneAt.size()) + " flashes made, " + std::to_string(flashes.size()) +
                     " in the movie, " + std::to_string(onsets.size()) + " tones in the system audio";
    return result;
  }
  for (std::size_t k = 0; k < toneAt.size(); ++k) {
    FlashAndToneResult::Flash flash;
    flash.lastDarkPicture = flashes[k].first;
    flash.firstLitPicture = flashes[k].second;
    flash.toneOnset = onsets[k];
    flash.paintLag = paints[k].first;
    flash.paintSpread = paints[k].second;
    result.flashes.push_back(flash);
  }
  return result;
}

}  // namespace korvane::test
