#include "platform/pulse/system_audio.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <cmath>
#include <mutex>

#include "capture/recording_clock.h"
#include "capture/session_writer.h"
#include "platform/media/audio_decoder.h"
#include "platform/x11/screen_capture.h"
#include "support/memory_sinks.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

using test::TempDir;
using test::TestClient;
using test::TestPulseServer;
using test::TestXServer;

constexpr int kRate = 48000;

// Plays a prepared stretch of sound into the default sink and tells when a given moment
// of it sounds, on the uptime clock.
class Player {
 public:
  Player(const std::string& server, std::vector<float> mono) : samples_(std::move(mono)) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "korvane-test-player");
    pa_context_set_state_callback(context_, &signal, loop_);
    pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_start(loop_);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        throw std::runtime_error("player: no PulseAudio");
      pa_threaded_mainloop_wait(loop_);
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    stream_ = pa_stream_new(context_, "tone", &spec, nullptr);
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* loop) { signal(nullptr, loop); }, loop_);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50'000, &spec));
    attributes.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
    attributes.minreq = static_cast<std::uint32_t>(-1);
    pa_stream_connect_playback(
        stream_, nullptr, &attributes,
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE), nullptr,
        nullptr);
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) throw std::runtime_error("player: no stream");
      pa_threaded_mainloop_wait(loop_);
    }
    pa_stream_write(stream_, samples_.data(), samples_.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(loop_);
  }

  ~Player() {
    pa_threaded_mainloop_lock(loop_);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // The uptime (ns) at which the sample at `seconds` into the sound plays; none until
  // the stream plays.
  std::optional<std::int64_t> uptimeOf(double seconds) {
    pa_threaded_mainloop_lock(loop_);
    pa_usec_t position = 0;
    const bool known = pa_stream_get_time(stream_, &position) == 0 && position > 0;
    const std::int64_t now = uptimeNanoseconds();
    pa_threaded_mainloop_unlock(loop_);
    if (!known) return std::nullopt;
    return now + static_cast<std::int64_t>(seconds * 1e9) - static_cast<std::int64_t>(position) * 1000;
  }

 private:
  static void signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }

  std::vector<float> samples_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
};

std::vector<float> decodeMono(const std::filesystem::path& file) {
  media::AudioFormat format;
  format.sampleRate = kRate;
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

TEST(SystemAudioCapture, FailsToStartWithoutAServer) {
  SystemAudioCapture capture("unix:/nonexistent/korvane-pulse", std::make_shared<test::MemoryAudioSink>());
  EXPECT_THROW(capture.start(), std::runtime_error);
  capture.stop();  // safe after a failed start
}

TEST(SystemAudioCapture, ToneIsInTheFileInTimeWithTheMovie) {
  TestXServer server(320, 240);
  TestPulseServer pulse;
  TestClient client(server.name());
  const xcb_window_t window = client.createWindow(0, 0, 320, 240, 0x000000);
  TempDir dir;
  auto writer = std::make_shared<SessionWriter>(dir.path());
  X11ScreenCaptureManager capture(SessionWriter::sinks(writer), server.name(), pulse.server());
  const ShareableDisplay display{1, 320, 240, RectD{0, 0, 320, 240}};
  capture.startCapture(ContentFilter::displayExcludingWindows(display, {}), display, true,
                       CaptureMode::display, std::nullopt);
  ASSERT_TRUE(
      test::waitUntil([&] { return writer->videoFrameCount() >= 5 && writer->systemAudioStarted(); }));

  // A flash on screen, and then half a second of tone after 0.3 s of silence.
  const std::int64_t beforeFlash = uptimeNanoseconds();
  client.fill(window, 0xFFFFFF);
  const std::int64_t afterFlash = uptimeNanoseconds();
  std::vector<float> sound(static_cast<std::size_t>(kRate * 0.8), 0.0f);
  for (std::size_t i = static_cast<std::size_t>(kRate * 0.3); i < sound.size(); ++i)
    sound[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
  Player player(pulse.server(), sound);
  std::optional<std::int64_t> toneUptime;
  ASSERT_TRUE(test::waitUntil([&] { return (toneUptime = player.uptimeOf(0.3)).has_value(); }));
  ASSERT_TRUE(test::waitUntil([&] { return uptimeNanoseconds() > *toneUptime + 600'000'000; }));
  capture.stopCapture();
  writer->finalize(1000, 0, 1000);

  // The movie's clock: when the flash shows in it.
  const auto frames = test::readFrames(writer->recordingDir() / SessionWriter::videoFilename);
  double flashInMovie = -1;
  for (const media::VideoFrame& frame : frames) {
    if (test::near(test::colourAt(frame, 160, 120), 0xFFFFFF)) {
      flashInMovie = frame.time.seconds();
      break;
    }
  }
  ASSERT_GE(flashInMovie, 0);
  // The picture with the flash was read between the paint and one frame interval after it.
  const double movieStart = (static_cast<double>(beforeFlash + afterFlash) / 2e9) - flashInMovie + 1.0 / 120;

  // The tone in the system audio file.
  const std::vector<float> audio = decodeMono(writer->recordingDir() / SessionWriter::systemAudioFilename);
  std::size_t onset = 0;
  while (onset < audio.size() && std::fabs(audio[onset]) < 0.05f) ++onset;
  ASSERT_LT(onset, audio.size()) << "no tone in the system audio";
  double energy = 0;
  const std::size_t toneSamples = static_cast<std::size_t>(kRate * 0.3);
  for (std::size_t i = onset; i < std::min(audio.size(), onset + toneSamples); ++i)
    energy += audio[i] * audio[i];
  EXPECT_GT(std::sqrt(energy / static_cast<double>(toneSamples)), 0.2);

  const double toneInAudioFile = static_cast<double>(onset) / kRate;
  const double toneOnMovieClock = static_cast<double>(*toneUptime) / 1e9 - movieStart;
  EXPECT_NEAR(toneInAudioFile, toneOnMovieClock, 0.05);
}

}  // namespace
}  // namespace korvane
