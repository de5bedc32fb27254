#include "tts/mel_spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace korvane::tts {
namespace {

using Preset = MelSpectrogram::Preset;

std::vector<float> sine(double rate, std::size_t n, double frequency, double amplitude = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude *
                              std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  return x;
}

TEST(Dft, MatchesTheDirectTransformForEveryLengthInUse) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (int n : {400, 512, 1920, 77, 1}) {
    std::vector<std::complex<double>> x(static_cast<std::size_t>(n));
    for (auto& v : x) v = {normal(random), normal(random)};
    std::vector<std::complex<double>> fast = x;
    Dft(n).forward(fast.data());
    double worst = 0;
    for (int k = 0; k < n; ++k) {
      std::complex<double> direct;
      for (int j = 0; j < n; ++j)
        direct += x[j] * std::polar(1.0, -2 * std::numbers::pi * (double(j) * k) / n);
      worst = std::max(worst, std::abs(direct - fast[static_cast<std::size_t>(k)]));
    }
    EXPECT_LT(worst, 1e-9 * n) << "length " << n;
  }
}

TEST(MelSpectrogram, FrameCountsOfThePresets) {
  struct Case {
    Preset preset;
    std::size_t samples;
    std::size_t frames;
  };
  const Case cases[] = {
      {Preset::veMel, 480000, 3001},
      {Preset::s3tokMel, 480000, 3000},
      {Preset::campplusFbank, 480000, 2998},
      {Preset::s3genMel, 720000, 1500},
      {Preset::s3genMel, 479, 0},
      {Preset::s3genMel, 480, 1},
      {Preset::campplusFbank, 399, 0},
      {Preset::campplusFbank, 400, 1},
      {Preset::veMel, 3, 1},
      {Preset::s3tokMel, 159, 0},
      {Preset::veMel, 32000, 201},
      {Preset::campplusFbank, 1600, 8},
      {Preset::campplusFbank, 4800, 28},
      {Preset::s3genMel, 72000, 150},
  };
  for (const Case& c : cases) {
    const MelSpectrogram mel(c.preset);
    if (c.samples > 100000) {
      // 30 s signals: counted from the framing alone, which compute() follows (less the dropped
      // last frame), to keep the test quick in a sanitizer build.
      const std::size_t framed = mel.framing(c.samples).starts.size();
      EXPECT_EQ(framed - (mel.params().dropLastFrame ? 1 : 0), c.frames)
          << int(c.preset) << " of " << c.samples;
      continue;
    }
    const auto frames = mel.compute(std::vector<float>(c.samples, 0.01f));
    EXPECT_EQ(frames.size(), c.frames) << int(c.preset) << " of " << c.samples;
    for (const auto& frame : frames) ASSERT_EQ(frame.size(), static_cast<std::size_t>(mel.params().nMels));
  }
  for (Preset preset : {Preset::veMel, Preset::campplusFbank, Preset::s3tokMel, Preset::s3genMel})
    EXPECT_TRUE(MelSpectrogram(preset).compute({}).empty());
}

TEST(MelSpectrogram, AToneLandsInTheBandAroundItsFrequency) {
  // veMel's 40 Slaney bands over 0–8 kHz: band 13 is centred at about 1030 Hz, the nearest to 1 kHz
  // (band 12 at about 956 Hz).
  const MelSpectrogram mel(Preset::veMel);
  const auto frames = mel.compute(sine(16000, 16000, 1000));
  std::vector<double> energy(40, 0.0);
  for (const auto& frame : frames)
    for (std::size_t b = 0; b < frame.size(); ++b) energy[b] += frame[b];
  EXPECT_EQ(std::max_element(energy.begin(), energy.end()) - energy.begin(), 13);

  // The 24 kHz prompt mel sees a 3 kHz tone above a 1 kHz one.
  const MelSpectrogram prompt(Preset::s3genMel);
  auto loudestBand = [&](double frequency) {
    const auto f = prompt.compute(sine(24000, 24000, frequency));
    const auto& middle = f[f.size() / 2];
    return std::max_element(middle.begin(), middle.end()) - middle.begin();
  };
  EXPECT_LT(loudestBand(1000), loudestBand(3000));
}

TEST(MelSpectrogram, NormalisationsOfThePresets) {
  std::mt19937 random(3);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::vector<float> speechLike = sine(16000, 16000, 220, 0.3);
  for (float& v : speechLike) v += normal(random);

  // The speaker encoder's filterbank: every band averages 0 over the frames.
  const auto fbank = MelSpectrogram(Preset::campplusFbank).compute(speechLike);
  for (std::size_t b = 0; b < 80; ++b) {
    double sum = 0;
    for (const auto& frame : fbank) sum += frame[b];
    EXPECT_NEAR(sum / fbank.size(), 0.0, 1e-4) << "band " << b;
  }

  // The tokenizer's mel: no value more than 8 / 4 = 2 below the greatest.
  const auto tok = MelSpectrogram(Preset::s3tokMel).compute(speechLike);
  float low = 1e9f, high = -1e9f;
  for (const auto& frame : tok)
    for (float v : frame) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  EXPECT_LE(high - low, 2.0f + 1e-5f);
  EXPECT_GT(high - low, 1.0f);  // the floor cuts a real spread, not everything

  // Silence through the filterbank: ln(max(energy, 1.0)) = 0 before normalising.
  for (const auto& frame : MelSpectrogram(Preset::campplusFbank).compute(std::vector<float>(800, 0.0f)))
    for (float v : frame) EXPECT_EQ(v, 0.0f);
}

TEST(MelSpectrogram, Windows) {
  const MelSpectrogram hann(Preset::veMel);
  EXPECT_EQ(hann.window()[0], 0.0f);
  EXPECT_NEAR(hann.window()[200], 1.0f, 1e-6f);  // periodic: the peak sits at N/2
  const MelSpectrogram povey(Preset::campplusFbank);
  EXPECT_NEAR(povey.window()[399], 0.0f, 1e-6f);  // symmetric: both ends at 0
  EXPECT_NEAR(povey.window()[100], std::pow(0.5f - 0.5f * std::cos(6.283185f * 100 / 399), 0.85f), 1e-6f);
}

}  // namespace
}  // namespace korvane::tts
