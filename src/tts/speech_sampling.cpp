#include "tts/speech_sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace korvane::tts {

namespace {
constexpr float kNegInf = -std::numeric_limits<float>::infinity();
}

std::uint64_t initialRngState(std::int64_t seed) {
  std::uint64_t value = 0;
  if (seed > 0) {
    value = static_cast<std::uint64_t>(seed);
  } else {
    std::random_device device;
    std::uniform_int_distribution<std::int64_t> draw(1, std::numeric_limits<std::int64_t>::max());
    value = static_cast<std::uint64_t>(draw(device));
  }
  return value | 1u;
}

std::int32_t sampleTopKP(std::span<const float> logits, std::int64_t topK, float topP, float minP,
                         SpeechRng& rng) {
  const std::size_t count = logits.size();
  float greatest = kNegInf;
  for (float v : logits) greatest = std::max(greatest, v);
  std::vector<float> p(count);
  float sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    float e = std::exp(logits[i] - greatest);
    if (!(e >= 0)) e = 0;  // all −∞ (or NaN) would give NaN: such an entry is never likely
    p[i] = e;
    sum += e;
  }
  if (sum > 0)
    for (float& v : p) v /= sum;

  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p[a] > p[b]; });

  std::size_t k =
      topK >= 2 ? static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(topK)))
                : std::min<std::size_t>(1, count);
  std::size_t kept = k;
  float running = 0;
  for (std::size_t i = 0; i < k; ++i) {
    running += p[order[i]];
    if (running >= topP) {
      kept = i + 1;
      break;
    }
  }
  if (minP > 0 && kept >= 2) {
    const float threshold = minP * p[order[0]];
    for (std::size_t i = 0; i < kept; ++i) {
      if (p[order[i]] < threshold) {
        kept = std::max<std::size_t>(i, 1);
        break;
      }
    }
  }
  float total = 0;
  for (std::size_t i = 0; i < kept; ++i) total += p[order[i]];

  const float threshold = rng.nextUniform() * total;
  if (kept == 0) return 0;
  running = 0;
  for (std::size_t i = 0; i < kept; ++i) {
    running += p[order[i]];
    if (running >= threshold) return static_cast<std::int32_t>(order[i]);
  }
  return static_cast<std::int32_t>(order[kept - 1]);
}

void applyGuidance(std::vector<float>& conditioned, std::span<const float> unconditioned, float weight) {
  const std::size_t n = std::min(conditioned.size(), unconditioned.size());
  for (std::size_t i = 0; i < n; ++i)
    conditioned[i] = conditioned[i] + weight * (conditioned[i] - unconditioned[i]);
}

void applyRepetitionPenalty(std::vector<float>& logits, std::span<const std::int32_t> generated,
                            float penalty) {
  if (!(penalty > 1.0f)) return;
  for (std::int32_t id : generated) {
    if (id < 0 || static_cast<std::size_t>(id) >= logits.size()) continue;
    float& v = logits[static_cast<std::size_t>(id)];
    if (v == kNegInf) continue;
    v = v >= 0 ? v / penalty : v * penalty;
  }
}

void applyTemperature(std::vector<float>& logits, double temperature) {
  const float narrowed = static_cast<float>(temperature);
  if (!(temperature <= 0.05) && narrowed == 1.0f) return;
  const float divisor = temperature <= 0.05 ? 0.05f : narrowed;
  for (float& v : logits)
    if (v != kNegInf) v /= divisor;
}

std::vector<std::int32_t> sampleSpeechTokens(SpeechTokenModel& model, const SamplingSettings& settings,
                                             const std::stop_token& stop,
                                             const std::function<void(double)>& progress,
                                             const std::function<void(const std::string&)>& log) {
  const std::int64_t maxTokens = std::min(settings.maxSpeechTokens, kSpeechTokenCap);
  const bool guided = settings.cfg > 0;
  const float weight = static_cast<float>(settings.cfg);
  const float penalty = static_cast<float>(settings.repetitionPenalty);
  const std::int64_t topK = settings.topK < 1 ? std::numeric_limits<std::int64_t>::max() : settings.topK;
  SpeechRng rng{initialRngState(settings.seed)};

  std::vector<std::int32_t> generated;
  bool stopped = false;
  for (std::int64_t step = 0; step < maxTokens; ++step) {
    if (stop.stop_requested()) throw SpeechCancelled();
    std::vector<float> logits = model.nextLogits(true);
    if (guided) {
      const std::vector<float> unconditioned = model.nextLogits(false);
      applyGuidance(logits, unconditioned, weight);
    }
    if (settings.startToken >= 0 && static_cast<std::size_t>(settings.startToken) < logits.size())
      logits[static_cast<std::size_t>(settings.startToken)] = kNegInf;
    applyRepetitionPenalty(logits, generated, penalty);
    applyTemperature(logits, settings.temperature);
    const std::int32_t token =
        sampleTopKP(logits, topK, static_cast<float>(settings.topP), static_cast<float>(settings.minP), rng);
    if (token == settings.stopToken) {
      stopped = true;
      break;
    }
    generated.push_back(token);
    model.appendToken(token, step + 1, guided);
    if (step % 10 == 0 && progress) progress(static_cast<double>(step) / static_cast<double>(maxTokens));
  }
  if (!stopped && maxTokens > 0 && static_cast<std::int64_t>(generated.size()) == maxTokens && log)
    log("[diag] speech-token limit of " + std::to_string(maxTokens) +
        " reached before the stop token: the rest of this text is not spoken");
  return generated;
}

}  // namespace korvane::tts
