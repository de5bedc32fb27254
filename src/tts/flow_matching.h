#pragma once

// The arithmetic of turning speech tokens into a mel spectrogram by flow matching: the cosine
// time schedule, the fixed-seed noise, the guidance batch of the velocity estimator, the blend
// and the Euler step, and the cut of the prompt's frames. Plain row-major float lists.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane::tts {

inline constexpr int kFlowMelBands = 80;
inline constexpr int kFlowTokenWindow = 400;
inline constexpr int kFlowFrameWindow = 1024;
inline constexpr int kFlowSteps = 25;
inline constexpr float kFlowGuidanceRate = 0.7f;
inline constexpr std::uint64_t kFlowNoiseSeed = 43;
inline constexpr std::int32_t kLastSpeechToken = 6560;

// t₀ = 0, tᵢ = 1 − cos(i ÷ 25 × π × 0.5) in 32-bit floats with π = 3.1415925 (so t₂₅ = 0.99999994).
std::array<float, kFlowSteps + 1> flowTimeSchedule();

// `count` standard normal values from the generator started at 43: per value two draws
// u₁, u₂ and √(−2 ln max(u₁, 1e−10)) × cos(6.283185 u₂), in 32-bit floats.
std::vector<float> flowNoise(std::size_t count);

// The reference tokens followed by the sampled tokens that are speech (0…6560), cut to the
// 400-token window.
std::vector<std::int32_t> flowTokenList(std::span<const std::int32_t> promptTokens,
                                        std::span<const std::int32_t> speechTokens);
// How many sampled tokens are speech (0…6560).
std::size_t keptSpeechTokenCount(std::span<const std::int32_t> speechTokens);

// [2, 80, frames]: row 0 the encoder output [1, F, 80] transposed to bands × frames (cut or
// padded with zeros to `frames`), row 1 zeros.
std::vector<float> batchMuWithUncond(std::span<const float> mu, std::int64_t encoderFrames, int frames);
// [2, 80]: row 0 the projection, row 1 zeros.
std::vector<float> batchSpkWithUncond(std::span<const float> speaker);
// [n, …]: n copies.
std::vector<float> batchDoubleWithUncond(std::span<const float> x, int n);
// [2, 1, frames]: 1 for the first `active` frames of both rows.
std::vector<float> flowMask(std::int64_t active, int frames);
// [2, 80, frames]: row 0 the prompt's mel frames [1, Tp, 80] transposed (at most `frames`), zeros
// elsewhere; row 1 zeros.
std::vector<float> flowPromptCond(std::span<const float> promptFeat, std::int64_t promptFrames, int frames);
// [1, 80, frames] = (1 + rate) × row 0 − rate × row 1 of a [2, 80, frames] velocity.
std::vector<float> blendCFG(std::span<const float> dxdt, int frames, float rate);
// x[i] += velocity[i] × dt.
void integrateInPlace(std::vector<float>& x, std::span<const float> velocity, float dt);
// Frames start … start + count − 1 of a [_, bands, frames] tensor's row 0 as [1, n, bands]
// (frame-major), n = max(0, min(frames − start, count)).
std::vector<float> sliceMelFramesTransposed(std::span<const float> x, int bands, int frames,
                                            std::int64_t start, std::int64_t count);

// Mean and standard deviation √max(0, E[x²] − E[x]²) in 32-bit floats.
struct MeanStd {
  float mean = 0;
  float std = 0;
};
MeanStd meanStd(std::span<const float> values);

}  // namespace korvane::tts
