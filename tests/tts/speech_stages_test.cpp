#include "tts/speech_stages.h"

#include <gtest/gtest.h>

#include <cmath>

#include "speech_models.h"
#include "tts/chatterbox_tokenizer.h"
#include "tts/errors.h"
#include "tts/flow_matching.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;

VoiceConditioning defaultVoice(const ModelSet& m) {
  return {m.defaultT3SpeakerEmb, m.defaultT3CondPromptTokens, m.defaultFlowPromptToken,
          m.defaultFlowPromptFeat, m.defaultFlowSpeakerEmbedding};
}

std::string inferenceMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const GeneratorError& error) {
    EXPECT_EQ(error.kind(), GeneratorError::Kind::inferenceFailed);
    return error.message();
  }
  return "(no error)";
}

TEST(TextEncoding, PromptAndSpeechTokensOnTheStandInModels) {
  const ModelSet& models = test_models::standard();
  const VoiceConditioning voice = defaultVoice(models);
  const auto ids = models.tokenizer->encode(ChatterboxTokenizer::puncNorm("hello there"));
  const PromptContext context = encodeText(models, ids, nullptr, voice, 0.5);
  EXPECT_EQ(context.condLen, fixture::kCondRows);
  EXPECT_EQ(context.embeds.shape(), (Shape{1, fixture::kCondRows + static_cast<std::int64_t>(ids.size()) + 2,
                                           fixture::kEmbeddingWidth}));

  // Another speaker changes the conditioning rows (the first is its projection), not the text rows.
  Tensor other = MLArrayUtil::zerosF32({1, 256});
  other.f32()[0] = 1.0f;
  const PromptContext overridden = encodeText(models, ids, &other, voice, 0.5);
  EXPECT_NE(overridden.embeds.f32()[0], context.embeds.f32()[0]);
  const std::size_t textStart = fixture::kCondRows * fixture::kEmbeddingWidth;
  EXPECT_EQ(overridden.embeds.f32()[textStart + 3], context.embeds.f32()[textStart + 3]);

  // The stand-in head names token 10 + (L mod 50) while the sequence is shorter than 48 rows,
  // then the stop token: with C + n + 1 rows at the start, 48 − (C + n + 1) tokens come out.
  SamplingRequest request;
  request.cfg = 0.5;
  request.temperature = 0.8;
  request.topK = 1000;
  request.topP = 0.95;
  request.minP = 0.05;
  request.repetitionPenalty = 1.2;
  request.seed = 42;
  std::vector<double> progress;
  const auto tokens =
      sampleSpeechTokens(models, context, request, {}, [&](double f) { progress.push_back(f); }, {});
  const std::int64_t start = fixture::kCondRows + static_cast<std::int64_t>(ids.size()) + 2 + 1;
  ASSERT_EQ(static_cast<std::int64_t>(tokens.size()), 48 - start);
  for (std::size_t s = 0; s < tokens.size(); ++s)
    EXPECT_EQ(tokens[s], 10 + (start + static_cast<std::int64_t>(s)) % 50) << "step " << s;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0], 0.0);
  EXPECT_DOUBLE_EQ(progress[1], 10.0 / 240.0);  // max_speech_tokens 1000, capped at 240
}

TEST(MelGeneration, FramesOfTheNewTokensFromTheFixedNoise) {
  const ModelSet& models = test_models::standard();
  const VoiceConditioning voice = defaultVoice(models);  // 157 prompt tokens, 314 prompt frames
  const std::vector<std::int32_t> tokens = {6561, 12, 13, 14, 6562, 7000, 15};
  const Tensor mel = generateMel(models, tokens, voice);
  ASSERT_EQ(mel.shape(), (Shape{1, 8, 80}));  // two frames for each of the four speech tokens

  // The stand-in estimator's velocity is 1 in the conditioned row and 0 in the other: every step
  // adds 1.7 × dt, so the result is the noise plus 1.7 × t₂₅, frames from the prompt's end on.
  const std::vector<float> noise = flowNoise(80 * 1024);
  const auto values = mel.f32();
  for (int frame : {0, 7})
    for (int band : {0, 41, 79})
      EXPECT_NEAR(values[static_cast<std::size_t>(frame * 80 + band)],
                  noise[static_cast<std::size_t>(band * 1024 + 314 + frame)] + 1.7f * 0.99999994f, 1e-5f);
  EXPECT_EQ(MLArrayUtil::floats(generateMel(models, tokens, voice)), MLArrayUtil::floats(mel))
      << "same every time";

  // Nothing that is speech: [1, 0, 80].
  EXPECT_EQ(generateMel(models, std::vector<std::int32_t>{6561, 6562, -3}, voice).shape(), (Shape{1, 0, 80}));
  // 157 + 300 tokens: the encoder's window takes 400, so 800 − 314 frames come back.
  EXPECT_EQ(generateMel(models, std::vector<std::int32_t>(300, 20), voice).shape(), (Shape{1, 486, 80}));
}

TEST(MelGeneration, ShapeAndOutputErrors) {
  test::TempDir dir;
  const ModelSet wide = test_models::variant(dir / "wide", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.flowEncoderBands = 100;
    test_models::replaceModel(folder, "flow_encoder", options);
  });
  const VoiceConditioning voice = defaultVoice(wide);
  EXPECT_EQ(inferenceMessage([&] { generateMel(wide, std::vector<std::int32_t>{1}, voice); }),
            "flow_encoder output dim 100 != 80; estimator expects 80");

  const ModelSet silent = test_models::variant(dir / "silent", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.omitOutputs = true;
    test_models::replaceModel(folder, "flow_estimator", options);
    test_models::replaceModel(folder, "mel2wav", options);
  });
  EXPECT_EQ(inferenceMessage([&] { generateMel(silent, std::vector<std::int32_t>{1}, voice); }),
            "flow_estimator output missing 'dxdt'");
  EXPECT_EQ(inferenceMessage([&] {
              vocode(silent, MLArrayUtil::zerosF32({1, 10, 80}));
            }),
            "mel2wav output missing 'waveform'");

  const ModelSet& models = test_models::standard();
  EXPECT_EQ(inferenceMessage([&] {
              vocode(models, MLArrayUtil::zerosF32({1, 100, 81}));
            }),
            "vocode: expected mel shape (1, T, 80), got [1, 100, 81]");
  EXPECT_EQ(inferenceMessage([&] {
              vocode(models, MLArrayUtil::zerosF32({100, 80}));
            }),
            "vocode: expected mel shape (1, T, 80), got [100, 80]");
}

TEST(Vocoder, SamplesOfTheFramesGiven) {
  const ModelSet& models = test_models::standard();
  // The stand-in vocoder repeats each frame's band mean 4 times.
  Tensor mel = MLArrayUtil::zerosF32({1, 100, 80});
  for (int frame = 0; frame < 100; ++frame)
    for (int band = 0; band < 80; ++band)
      mel.f32()[static_cast<std::size_t>(frame * 80 + band)] = frame * 0.01f;
  const std::vector<float> samples = vocode(models, mel);
  ASSERT_EQ(samples.size(), 400u);
  EXPECT_NEAR(samples[4 * 37 + 2], 0.37f, 1e-6f);
  EXPECT_EQ(vocode(models, MLArrayUtil::zerosF32({1, 3000, 80})).size(), 2048u * 4) << "cut to 2048 frames";
  EXPECT_TRUE(vocode(models, MLArrayUtil::zerosF32({1, 0, 80})).empty());
}

}  // namespace
}  // namespace korvane::tts
