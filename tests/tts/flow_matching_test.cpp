#include "tts/flow_matching.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tts/speech_sampling.h"

namespace korvane::tts {
namespace {

TEST(FlowMatching, TimeSchedule) {
  const auto t = flowTimeSchedule();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_NEAR(t[1], 0.0019733f, 1e-7f);
  EXPECT_NEAR(t[10], 0.190983f, 1e-6f);
  EXPECT_NEAR(t[24], 0.937209f, 1e-6f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(t[25]), 0x3F7FFFFFu);  // 0.99999994, not 1
  for (std::size_t i = 1; i < t.size(); ++i) {
    EXPECT_GT(t[i] - t[i - 1], i == 1 ? 0.0019f : t[i - 1] - t[i - 2]) << "steps grow";
    EXPECT_LT(t[i] - t[i - 1], 0.063f);
  }
}

TEST(FlowMatching, NoiseFromSeed43) {
  SpeechRng rng{43};
  rng.advance();
  EXPECT_EQ(rng.state, 16846135634367339998ull);
  const float u1 = static_cast<float>(rng.state >> 11) * 0x1p-53f;
  rng.advance();
  EXPECT_EQ(rng.state, 11679963896090501973ull);
  const float u2 = static_cast<float>(rng.state >> 11) * 0x1p-53f;

  const std::vector<float> noise = flowNoise(80 * 1024);
  EXPECT_EQ(noise[0], std::sqrt(-2.0f * std::log(u1)) * std::cos(6.283185f * u2));
  EXPECT_EQ(flowNoise(3), std::vector<float>(noise.begin(), noise.begin() + 3));  // the same every call
  double sum = 0, squares = 0;
  for (float v : noise) {
    sum += v;
    squares += double(v) * v;
  }
  EXPECT_NEAR(sum / noise.size(), 0.0, 0.02);
  EXPECT_NEAR(squares / noise.size(), 1.0, 0.02);
}

TEST(FlowMatching, TokenWindow) {
  const std::vector<std::int32_t> prompt(157, 9);
  const std::vector<std::int32_t> sampled = {6561, 5, 6562, -1, 6560, 7000, 12};
  const auto tokens = flowTokenList(prompt, sampled);
  ASSERT_EQ(tokens.size(), 160u);
  EXPECT_EQ(std::vector<std::int32_t>(tokens.begin() + 157, tokens.end()),
            (std::vector<std::int32_t>{5, 6560, 12}));
  EXPECT_EQ(keptSpeechTokenCount(sampled), 3u);
  EXPECT_EQ(flowTokenList(prompt, std::vector<std::int32_t>(500, 1)).size(), 400u);
}

TEST(FlowMatching, GuidanceBatchAndFrameCut) {
  // mu [1, 3, 80] with value frame·100 + band, into a 4-frame window: transposed, padded.
  std::vector<float> mu(3 * 80);
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 80; ++b) mu[i * 80 + b] = float(i * 100 + b);
  const auto batch = batchMuWithUncond(mu, 3, 4);
  ASSERT_EQ(batch.size(), 2u * 80 * 4);
  EXPECT_EQ(batch[7 * 4 + 2], 207.0f);                                            // band 7, frame 2
  EXPECT_EQ(batch[7 * 4 + 3], 0.0f);                                              // padding
  for (std::size_t i = 80 * 4; i < batch.size(); ++i) ASSERT_EQ(batch[i], 0.0f);  // unconditioned row
  EXPECT_EQ(batchMuWithUncond(mu, 3, 2)[7 * 2 + 1], 107.0f);                      // cut to the window

  // The same transposition takes frames back out, frame-major.
  const auto frames = sliceMelFramesTransposed(batch, 80, 4, 1, 2);
  ASSERT_EQ(frames.size(), 2u * 80);
  EXPECT_EQ(frames[0 * 80 + 5], 105.0f);
  EXPECT_EQ(frames[1 * 80 + 5], 205.0f);
  EXPECT_EQ(sliceMelFramesTransposed(batch, 80, 4, 3, 5).size(), 80u);  // only one frame left
  EXPECT_TRUE(sliceMelFramesTransposed(batch, 80, 4, 4, 5).empty());
  EXPECT_TRUE(sliceMelFramesTransposed(batch, 80, 4, 0, 0).empty());

  std::vector<float> dxdt(2 * 80 * 4, 0.0f);
  dxdt[5] = 2.0f;
  dxdt[80 * 4 + 5] = 1.0f;
  const auto v = blendCFG(dxdt, 4, kFlowGuidanceRate);
  ASSERT_EQ(v.size(), 80u * 4);
  EXPECT_FLOAT_EQ(v[5], 1.7f * 2.0f - 0.7f * 1.0f);

  const auto mask = flowMask(3, 4);
  EXPECT_EQ(mask, (std::vector<float>{1, 1, 1, 0, 1, 1, 1, 0}));
}

}  // namespace
}  // namespace korvane::tts
