// Records with fake sources in real time until it is killed: pictures at the frame rate given
// as its first argument (30 a second when none is given), of the size given as the next two
// (160 by 120 when none is given), system audio and microphone in blocks of
// one picture's length, pointer moves handed over once a second, and a click every third
// picture. It prints the session folder, then "frame <n>" after each picture, so the test
// knows how far it got. A fourth argument holds the encoder up on the first picture for that
// many milliseconds: its buffer takes that long to be given back (on any thread but the one
// that hands the pictures over).

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "capture/app_state.h"
#include "capture/recording_engine.h"
#include "fake_capture.h"
#include "platform/media/media_log.h"

using namespace korvane;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  media::setLogLevel(media::LogLevel::warning);
  const int fps = argc > 1 ? std::atoi(argv[1]) : 30;
  if (fps < 1 || fps > 120) {
    std::fprintf(stderr, "recorder child: frame rate from 1 to 120 expected\n");
    return 2;
  }
  const int width = argc > 3 ? std::atoi(argv[2]) : 160;
  const int height = argc > 3 ? std::atoi(argv[3]) : 120;
  const std::chrono::milliseconds hold(argc > 4 ? std::atoi(argv[4]) : 0);
  if (width < 160 || height < 120 || width > 7680 || height > 4320) {
    std::fprintf(stderr, "recorder child: a size from 160 by 120 to 7680 by 4320 expected\n");
    return 2;
  }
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
  const int framesPerPicture = kRate / fps;
  std::vector<float> stereo(framesPerPicture * 2);
  std::vector<float> mono(framesPerPicture);
  // A grey screen with a small square moving across it: like a pointer over a still desktop,
  // nothing that would make the encoder start a key frame of its own.
  const std::vector<std::uint8_t> grey = test::solidPicture(width, height, 90, 90, 90);
  const auto clockStart = std::chrono::steady_clock::now();
  for (long i = 0;; ++i) {
    std::this_thread::sleep_until(clockStart + std::chrono::microseconds(i * 1'000'000 / fps));
    const std::int64_t ns = uptimeNanoseconds();
    const double uptime = static_cast<double>(ns) / 1e9;
    const double unix =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    auto picture = std::make_shared<std::vector<std::uint8_t>>(grey);
    const long left = i * 4 % (width - 16);
    const int top = height / 2 - 8;
    for (int y = top; y < top + 16; ++y)
      for (long x = left; x < left + 16; ++x)
        for (int c = 0; c < 3; ++c) (*picture)[static_cast<std::size_t>((y * width + x) * 4 + c)] = 240;
    const media::ImageView image = media::ImageView::bgra(picture->data(), width, height, width * 4);
    std::shared_ptr<const void> storage(picture->data(),
                                        [picture, held = i == 0 ? hold : std::chrono::milliseconds(0),
                                         source = std::this_thread::get_id()](const void*) {
                                          if (std::this_thread::get_id() != source)
                                            std::this_thread::sleep_for(held);
                                        });
    platform.screen->deliverFrame(SharedPicture{image, std::move(storage)}, ns);
    for (int f = 0; f < framesPerPicture; ++f) {
      const float s =
          0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (i * framesPerPicture + f) / kRate));
      stereo[2 * f] = stereo[2 * f + 1] = s;
      mono[f] = s;
    }
    platform.screen->deliverAudio(stereo, ns);
    platform.microphone->deliver(mono, kRate, ns);
    platform.cursor->move(static_cast<double>(i), 500 - static_cast<double>(i), uptime, unix);
    if (i % fps == 0) platform.cursor->flush();  // the tracker hands its moves over once a second
    if (i % 3 == 0) platform.input->click(10, 20, i % 6 == 0, uptime, unix);

    std::printf("frame %ld\n", i);
    std::fflush(stdout);
  }
}
