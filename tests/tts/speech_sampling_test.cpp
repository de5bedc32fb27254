#include "tts/speech_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvane::tts {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// The state whose next draw gives (about) `u`: the generator run backwards from u × 2^64.
std::uint64_t stateBefore(double u) {
  const std::uint64_t a = 6364136223846793005ull;
  std::uint64_t inverse = a;  // Newton's iteration for a⁻¹ mod 2^64 (a is odd)
  for (int i = 0; i < 6; ++i) inverse *= 2 - a * inverse;
  const auto target = static_cast<std::uint64_t>(u * 18446744073709551616.0);
  return (target - 1442695040888963407ull) * inverse;
}

std::vector<float> logitsOf(std::initializer_list<double> probabilities) {
  std::vector<float> out;
  for (double p : probabilities) out.push_back(p > 0 ? static_cast<float>(std::log(p)) : kNegInf);
  return out;
}

TEST(SpeechRng, TheGeneratorsNumbers) {
  SpeechRng rng{1};
  const float u = rng.nextUniform();
  EXPECT_EQ(rng.state, 7806831264735756412ull);
  EXPECT_EQ(u, 3811929235652608.0f * 0x1p-53f);  // 3811929328484256 rounded to a float
  EXPECT_NEAR(u, 0.4232092f, 1e-7f);

  // Seeds 42 and 43 start alike; a seed of 0 or below draws an odd state at random.
  EXPECT_EQ(initialRngState(42), 43u);
  EXPECT_EQ(initialRngState(43), 43u);
  EXPECT_EQ(initialRngState(0) & 1u, 1u);
  EXPECT_EQ(initialRngState(-5) & 1u, 1u);

  SpeechRng probe{stateBefore(0.99)};
  EXPECT_NEAR(probe.nextUniform(), 0.99f, 1e-6f);
}

TEST(SpeechSampling, TopKTopPMinP) {
  struct Case {
    const char* what;
    std::vector<float> logits;
    std::int64_t topK;
    float topP;
    float minP;
    double u;
    std::int32_t expected;
  };
  const std::int64_t all = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"greedy picks the best whatever the draw", logitsOf({0.2, 0.5, 0.3}), 1, 1.0f, 0.0f, 0.99, 1},
      {"top-k 0 (every index) reaches the least likely", logitsOf({0.2, 0.5, 0.3}), all, 1.0f, 0.0f, 0.999,
       0},
      {"top-k 2 never reaches the third", logitsOf({0.2, 0.5, 0.3}), 2, 1.0f, 0.0f, 0.999, 2},
      {"top-k beyond N keeps N", logitsOf({0.2, 0.5, 0.3}), 50, 1.0f, 0.0f, 0.999, 0},
      {"top-p stops where the sum reaches it", logitsOf({0.2, 0.5, 0.3}), all, 0.7f, 0.0f, 0.999, 2},
      {"the threshold scales with the kept total", logitsOf({0.2, 0.5, 0.3}), all, 0.7f, 0.0f, 0.6, 1},
      // p = 0.5, 0.3, 0.024, 0.02 (before softmax's renormalising): 0.024 < 0.05 × 0.5 is cut.
      {"min-p cuts below its share of the best", logitsOf({0.024, 0.5, 0.02, 0.3}), all, 1.0f, 0.05f, 0.999,
       3},
      {"min-p keeps at least one", logitsOf({0.5, 0.5}), all, 1.0f, 2.0f, 0.999, 0},
      {"equal chances keep index order", {0, 0, 0, 0}, all, 1.0f, 0.0f, 0.3, 1},
      {"equal chances, last", {0, 0, 0, 0}, all, 1.0f, 0.0f, 0.99, 3},
      {"−∞ is never drawn", {kNegInf, 0, kNegInf}, all, 1.0f, 0.0f, 0.999, 1},
  };
  for (const Case& c : cases) {
    SpeechRng rng{stateBefore(c.u)};
    const std::uint64_t before = rng.state;
    EXPECT_EQ(sampleTopKP(c.logits, c.topK, c.topP, c.minP, rng), c.expected) << c.what;
    SpeechRng once{before};
    once.advance();
    EXPECT_EQ(rng.state, once.state) << c.what << ": the generator advances exactly once";
  }
}

TEST(SpeechSampling, PenaltyAndTemperature) {
  std::vector<float> logits = {2.4f, -1.0f, 2.4f, kNegInf, 5.0f};
  applyRepetitionPenalty(logits, std::vector<std::int32_t>{0, 1, 2, 2, 3, 99, -1}, 1.2f);
  EXPECT_FLOAT_EQ(logits[0], 2.0f);
  EXPECT_FLOAT_EQ(logits[1], -1.2f);
  EXPECT_FLOAT_EQ(logits[2], 2.4f / 1.2f / 1.2f);  // generated twice, divided twice
  EXPECT_EQ(logits[3], kNegInf);
  EXPECT_EQ(logits[4], 5.0f);
  std::vector<float> untouched = {2.4f, -1.0f};
  applyRepetitionPenalty(untouched, std::vector<std::int32_t>{0, 1}, 1.0f);
  EXPECT_EQ(untouched, (std::vector<float>{2.4f, -1.0f}));

  struct Case {
    double temperature;
    float expected;  // what 1.0 becomes
  };
  for (const Case c :
       {Case{1.0, 1.0f}, Case{0.01, 20.0f}, Case{0.05, 20.0f}, Case{0.5, 2.0f}, Case{0.0, 20.0f}}) {
    std::vector<float> v = {1.0f, kNegInf};
    applyTemperature(v, c.temperature);
    EXPECT_FLOAT_EQ(v[0], c.expected) << c.temperature;
    EXPECT_EQ(v[1], kNegInf);
  }
}

// A token model whose logits follow a script: at step s the scripted token is far ahead (the stop
// token once the script ends). The unconditioned run prefers token `plain` instead.
class ScriptedModel : public SpeechTokenModel {
 public:
  ScriptedModel(std::vector<std::int32_t> script, std::int32_t stop)
      : script_(std::move(script)), stop_(stop) {}

  std::vector<float> nextLogits(bool conditioned) override {
    (conditioned ? conditionedRuns : unconditionedRuns)++;
    std::vector<float> logits(6563, -10.0f);
    const std::size_t step = appended.size();
    const std::int32_t wanted = step < script_.size() ? script_[step] : stop_;
    logits[static_cast<std::size_t>(wanted)] = 5.0f;
    if (plain >= 0) logits[static_cast<std::size_t>(plain)] = conditioned ? 4.9f : -20.0f;
    return logits;
  }
  void appendToken(std::int32_t token, std::int64_t position, bool withUnconditioned) override {
    appended.push_back(token);
    positions.push_back(position);
    unconditionedAppends += withUnconditioned ? 1 : 0;
  }

  std::int32_t plain = -1;
  int conditionedRuns = 0;
  int unconditionedRuns = 0;
  int unconditionedAppends = 0;
  std::vector<std::int32_t> appended;
  std::vector<std::int64_t> positions;

 private:
  std::vector<std::int32_t> script_;
  std::int32_t stop_;
};

SamplingSettings greedy() {
  SamplingSettings s;
  s.cfg = 0;
  s.topK = 1;
  s.repetitionPenalty = 1.0;
  s.temperature = 1.0;
  s.seed = 42;
  return s;
}

TEST(SpeechSampling, TheLoopStopsAtTheStopTokenAndReportsEveryTenthStep) {
  std::vector<double> progress;
  std::vector<std::string> lines;
  ScriptedModel model({5, 6, 7, 8, 9, 10, 11}, 6562);
  const auto tokens = sampleSpeechTokens(
      model, greedy(), {}, [&](double f) { progress.push_back(f); },
      [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(tokens, (std::vector<std::int32_t>{5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(model.positions, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(model.conditionedRuns, 8);  // the stop token's step ran too
  EXPECT_EQ(model.unconditionedRuns, 0);
  EXPECT_EQ(progress, (std::vector<double>{0.0}));  // stopped at step 7: only step 0 reported
  EXPECT_TRUE(lines.empty());

  // The stop token at step 0: nothing, and no progress.
  progress.clear();
  ScriptedModel silent({}, 6562);
  EXPECT_TRUE(sampleSpeechTokens(silent, greedy(), {}, [&](double f) { progress.push_back(f); }, {}).empty());
  EXPECT_TRUE(progress.empty());
}

TEST(SpeechSampling, AtMost240TokensWithOneLogLine) {
  std::vector<double> progress;
  std::vector<std::string> lines;
  ScriptedModel model(std::vector<std::int32_t>(1000, 17), 6562);
  SamplingSettings settings = greedy();
  settings.maxSpeechTokens = 1000;
  const auto tokens = sampleSpeechTokens(
      model, settings, {}, [&](double f) { progress.push_back(f); },
      [&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(tokens.size(), 240u);
  ASSERT_EQ(progress.size(), 24u);
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_DOUBLE_EQ(progress[i], 10.0 * i / 240.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("240"), std::string::npos);

  settings.maxSpeechTokens = 0;
  ScriptedModel none(std::vector<std::int32_t>(10, 17), 6562);
  EXPECT_TRUE(sampleSpeechTokens(none, settings, {}, {}, {}).empty());
  EXPECT_EQ(none.conditionedRuns, 0);
}

TEST(SpeechSampling, GuidanceRunsTheUnconditionedSequenceToo) {
  // Conditioned: scripted 5.0 vs plain 4.9; unconditioned: plain at −20. With cfg 0.5 the plain
  // token gains 0.5 × (4.9 + 20) and wins; without guidance the script wins.
  ScriptedModel unguided({30, 30, 30}, 6562);
  unguided.plain = 40;
  EXPECT_EQ(sampleSpeechTokens(unguided, greedy(), {}, {}, {}), (std::vector<std::int32_t>{30, 30, 30}));
  EXPECT_EQ(unguided.unconditionedRuns, 0);

  SamplingSettings settings = greedy();
  settings.cfg = 0.5;
  settings.maxSpeechTokens = 3;
  ScriptedModel guided({30, 30, 30}, 6562);
  guided.plain = 40;
  EXPECT_EQ(sampleSpeechTokens(guided, settings, {}, {}, {}), (std::vector<std::int32_t>{40, 40, 40}));
  EXPECT_EQ(guided.conditionedRuns, 3);
  EXPECT_EQ(guided.unconditionedRuns, 3);
  EXPECT_EQ(guided.unconditionedAppends, 3);
}

TEST(SpeechSampling, StartTokenSeedsAndCancel) {
  // A model that wants the start token never gets it.
  SamplingSettings settings = greedy();
  settings.maxSpeechTokens = 2;
  ScriptedModel start({6561, 6561}, 6562);
  start.plain = 12;
  EXPECT_EQ(sampleSpeechTokens(start, settings, {}, {}, {}), (std::vector<std::int32_t>{12, 12}));

  // Seeds 42 and 43 draw alike; 44 starts elsewhere.
  auto draw = [](std::int64_t seed) {
    SamplingSettings s;
    s.seed = seed;
    s.cfg = 0;
    s.temperature = 5.0;  // flat enough for the draw to matter
    s.topK = 0;
    s.minP = 0;
    s.maxSpeechTokens = 30;
    ScriptedModel m(std::vector<std::int32_t>(30, 3), 6562);
    return sampleSpeechTokens(m, s, {}, {}, {});
  };
  EXPECT_EQ(draw(42), draw(43));
  EXPECT_NE(draw(42), draw(44));

  std::stop_source stop;
  stop.request_stop();
  ScriptedModel cancelled({1, 2, 3}, 6562);
  EXPECT_THROW(sampleSpeechTokens(cancelled, greedy(), stop.get_token(), {}, {}), SpeechCancelled);
  EXPECT_EQ(cancelled.conditionedRuns, 0);
}

}  // namespace
}  // namespace korvane::tts
