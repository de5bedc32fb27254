// Records with fake sources in real time until it is killed: 30 pictures a second, system
// audio, microphone, pointer moves handed over once a second, and clicks. It prints the
// session folder, then "frame <n>" after each picture, so the test knows how far it got.

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "capture/app_state.h"
#include "capture/recording_engine.h"
#include "fake_capture.h"

using namespace korvane;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  AppState state;
  test::FakeCapturePlatform platform;
  test::FakeCapturePlatform::fillStandardContent(platform);
  platform.synchronousDelivery = false;  // real time: the encoders keep up or drop
  RecordingEngine engine(state, platform);
  try {
    engine.startRecording();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recorder child: %s\n", e.what());
    return 1;
  }
  std::printf("folder %s\n", engine.sessionDirectory()->c_str());
  std::fflush(stdout);

  constexpr int kRate = 48000;
  constexpr int kFps = 30;
  constexpr int kFramesPerPicture = kRate / kFps;
  std::vector<float> stereo(kFramesPerPicture * 2);
  std::vector<float> mono(kFramesPerPicture);
  const auto clockStart = std::chrono::steady_clock::now();
  for (long i = 0;; ++i) {
    std::this_thread::sleep_until(clockStart + std::chrono::microseconds(i * 1'000'000 / kFps));
    const std::int64_t ns = uptimeNanoseconds();
    const double uptime = static_cast<double>(ns) / 1e9;
    const double unix =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    const auto level = static_cast<std::uint8_t>(i * 7 % 256);
    platform.screen->deliverFrame(test::solidPicture(160, 120, level, 128, 255 - level), 160, 120, ns);
    for (int f = 0; f < kFramesPerPicture; ++f) {
      const float s =
          0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (i * kFramesPerPicture + f) / kRate));
      stereo[2 * f] = stereo[2 * f + 1] = s;
      mono[f] = s;
    }
    platform.screen->deliverAudio(stereo, ns);
    platform.microphone->deliver(mono, kRate, ns);
    platform.cursor->move(static_cast<double>(i), 500 - static_cast<double>(i), uptime, unix);
    if (i % kFps == 0) platform.cursor->flush();  // the tracker hands its moves over once a second
    if (i % 3 == 0) platform.input->click(10, 20, i % 6 == 0, uptime, unix);

    std::printf("frame %ld\n", i);
    std::fflush(stdout);
  }
}
