#include "tts/flow_matching.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "tts/speech_sampling.h"

namespace korvane::tts {

std::array<float, kFlowSteps + 1> flowTimeSchedule() {
  const float pi = std::bit_cast<float>(0x40490FDAu);
  std::array<float, kFlowSteps + 1> t{};
  for (int i = 1; i <= kFlowSteps; ++i)
    t[static_cast<std::size_t>(i)] =
        1.0f - std::cos(static_cast<float>(i) / static_cast<float>(kFlowSteps) * pi * 0.5f);
  return t;
}

std::vector<float> flowNoise(std::size_t count) {
  SpeechRng rng{kFlowNoiseSeed};
  std::vector<float> noise(count);
  for (float& value : noise) {
    const float u1 = rng.nextUniform();
    const float u2 = rng.nextUniform();
    value = std::sqrt(-2.0f * std::log(std::max(u1, 1e-10f))) * std::cos(6.283185f * u2);
  }
  return noise;
}

std::vector<std::int32_t> flowTokenList(std::span<const std::int32_t> promptTokens,
                                        std::span<const std::int32_t> speechTokens) {
  std::vector<std::int32_t> tokens(promptTokens.begin(), promptTokens.end());
  for (std::int32_t token : speechTokens)
    if (token >= 0 && token <= kLastSpeechToken) tokens.push_back(token);
  if (tokens.size() > static_cast<std::size_t>(kFlowTokenWindow)) tokens.resize(kFlowTokenWindow);
  return tokens;
}

std::size_t keptSpeechTokenCount(std::span<const std::int32_t> speechTokens) {
  return static_cast<std::size_t>(
      std::count_if(speechTokens.begin(), speechTokens.end(),
                    [](std::int32_t token) { return token >= 0 && token <= kLastSpeechToken; }));
}

std::vector<float> batchMuWithUncond(std::span<const float> mu, std::int64_t encoderFrames, int frames) {
  const std::size_t bands = kFlowMelBands;
  const std::size_t T = static_cast<std::size_t>(frames);
  std::vector<float> out(2 * bands * T, 0.0f);
  const std::size_t copied = static_cast<std::size_t>(std::min<std::int64_t>(encoderFrames, frames));
  for (std::size_t i = 0; i < copied; ++i)
    for (std::size_t b = 0; b < bands; ++b) out[b * T + i] = mu[i * bands + b];
  return out;
}

std::vector<float> batchSpkWithUncond(std::span<const float> speaker) {
  std::vector<float> out(2 * kFlowMelBands, 0.0f);
  std::copy_n(speaker.begin(), std::min<std::size_t>(speaker.size(), kFlowMelBands), out.begin());
  return out;
}

std::vector<float> batchDoubleWithUncond(std::span<const float> x, int n) {
  std::vector<float> out;
  out.reserve(x.size() * static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out.insert(out.end(), x.begin(), x.end());
  return out;
}

std::vector<float> flowMask(std::int64_t active, int frames) {
  std::vector<float> mask(2 * static_cast<std::size_t>(frames), 0.0f);
  const std::size_t on = static_cast<std::size_t>(std::clamp<std::int64_t>(active, 0, frames));
  for (std::size_t row = 0; row < 2; ++row)
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(frames)), on, 1.0f);
  return mask;
}

std::vector<float> flowPromptCond(std::span<const float> promptFeat, std::int64_t promptFrames, int frames) {
  const std::size_t bands = kFlowMelBands;
  const std::size_t T = static_cast<std::size_t>(frames);
  std::vector<float> out(2 * bands * T, 0.0f);
  const std::size_t copied = static_cast<std::size_t>(std::clamp<std::int64_t>(promptFrames, 0, frames));
  for (std::size_t j = 0; j < copied; ++j)
    for (std::size_t b = 0; b < bands; ++b) out[b * T + j] = promptFeat[j * bands + b];
  return out;
}

std::vector<float> blendCFG(std::span<const float> dxdt, int frames, float rate) {
  const std::size_t row = kFlowMelBands * static_cast<std::size_t>(frames);
  std::vector<float> out(row);
  for (std::size_t i = 0; i < row; ++i) out[i] = (1.0f + rate) * dxdt[i] - rate * dxdt[row + i];
  return out;
}

void integrateInPlace(std::vector<float>& x, std::span<const float> velocity, float dt) {
  const std::size_t n = std::min(x.size(), velocity.size());
  for (std::size_t i = 0; i < n; ++i) x[i] += velocity[i] * dt;
}

std::vector<float> sliceMelFramesTransposed(std::span<const float> x, int bands, int frames,
                                            std::int64_t start, std::int64_t count) {
  const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(frames - start, count));
  const std::size_t B = static_cast<std::size_t>(bands);
  const std::size_t T = static_cast<std::size_t>(frames);
  std::vector<float> out(static_cast<std::size_t>(n) * B);
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j)
    for (std::size_t b = 0; b < B; ++b) out[j * B + b] = x[b * T + static_cast<std::size_t>(start) + j];
  return out;
}

MeanStd meanStd(std::span<const float> values) {
  if (values.empty()) return {};
  float sum = 0;
  float squares = 0;
  for (float v : values) {
    sum += v;
    squares += v * v;
  }
  const float count = static_cast<float>(values.size());
  const float mean = sum / count;
  return {mean, std::sqrt(std::max(0.0f, squares / count - mean * mean))};
}

}  // namespace korvane::tts
