#pragma once

// Drawing speech tokens: the engine's 64-bit linear congruential generator, the shaping of the
// logits (guidance, start-token suppression, repetition penalty, temperature), the top-k / top-p
// / min-p draw, and the sampling loop over a token model.

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace korvane::tts {

// state ← state × 6364136223846793005 + 1442695040888963407 (mod 2^64).
struct SpeechRng {
  std::uint64_t state = 1;

  void advance() { state = state * 6364136223846793005ull + 1442695040888963407ull; }
  // Advances once; (state >> 11) as a 32-bit float times 2^−53, in 32-bit floats.
  float nextUniform() {
    advance();
    return static_cast<float>(state >> 11) * 0x1p-53f;
  }
};

// The generator's first state for a job's seed: the seed when above 0, else a random value from
// 1 to the largest signed 64-bit integer; its lowest bit set.
std::uint64_t initialRngState(std::int64_t seed);

// One token drawn from `logits`: softmax, the top-k most likely (every index when topK is the
// largest integer; one when topK ≤ 1), cut where their running sum first reaches topP, then cut
// before the first below minP × the best; the generator advances exactly once. Never
// renormalises: the threshold scales with the kept total. All in 32-bit floats.
std::int32_t sampleTopKP(std::span<const float> logits, std::int64_t topK, float topP, float minP,
                         SpeechRng& rng);

// c[i] += g × (c[i] − u[i]) for every index of c (u at least as long as c).
void applyGuidance(std::vector<float>& conditioned, std::span<const float> unconditioned, float weight);
// Divides (positive) or multiplies (negative) the logit of each generated id by `penalty`, once
// per occurrence, when the penalty is above 1; −∞ stays.
void applyRepetitionPenalty(std::vector<float>& logits, std::span<const std::int32_t> generated,
                            float penalty);
// Divides every finite logit by the temperature (at least 0.05); a temperature of exactly 1
// leaves them untouched.
void applyTemperature(std::vector<float>& logits, double temperature);

// What the sampling loop needs of the token model: the next token's logits after the sequence
// so far (the conditioned one, or the one whose text rows are zero), and appending a drawn token
// to both sequences.
class SpeechTokenModel {
 public:
  virtual ~SpeechTokenModel() = default;
  virtual std::vector<float> nextLogits(bool conditioned) = 0;
  // `position` counts the generated tokens from 1 (the start token is position 0).
  virtual void appendToken(std::int32_t token, std::int64_t position, bool withUnconditioned) = 0;
};

struct SamplingSettings {
  double cfg = 0.5;
  double temperature = 0.8;
  double topP = 1.0;
  std::int64_t topK = 1000;
  double minP = 0.05;
  double repetitionPenalty = 1.2;
  std::int64_t seed = 0;
  std::int32_t startToken = 6561;
  std::int32_t stopToken = 6562;
  std::int64_t maxSpeechTokens = 1000;
};

// The most speech tokens one text gets.
inline constexpr std::int64_t kSpeechTokenCap = 240;

// Thrown at a cancellation check once the stop was requested.
struct SpeechCancelled : std::runtime_error {
  SpeechCancelled() : std::runtime_error("cancelled") {}
};

// A cancellation check: throws SpeechCancelled once the stop was requested.
inline void checkStop(const std::stop_token& stop) {
  if (stop.stop_requested()) throw SpeechCancelled();
}

// Draws tokens until the stop token or min(maxSpeechTokens, 240) of them; returns them without
// the start and stop tokens. Checks `stop` before every step (throws SpeechCancelled); after each
// step whose index is a multiple of 10 calls `progress` with index ÷ maxTokens. When the cap ends
// the loop (no stop token drawn), `log` gets one line saying so.
std::vector<std::int32_t> sampleSpeechTokens(SpeechTokenModel& model, const SamplingSettings& settings,
                                             const std::stop_token& stop,
                                             const std::function<void(double)>& progress,
                                             const std::function<void(const std::string&)>& log);

}  // namespace korvane::tts
