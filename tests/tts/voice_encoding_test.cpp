#include "tts/voice_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "speech_models.h"
#include "support/media_fixtures.h"
#include "tts/errors.h"
#include "tts/speech_sampling.h"
#include "tts/voice_library.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;

// A voice-like reference: a few harmonics with noise, as 16-bit mono.
void writeReference(const fs::path& file, int rate, double seconds) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.3 * std::sin(2 * std::numbers::pi * 140 * t) +
               0.15 * std::sin(2 * std::numbers::pi * 280 * t) +
               0.05 * std::sin(2 * std::numbers::pi * 1100 * t) + noise(random);
    samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
  }
  ASSERT_TRUE(test::writeWav(file, rate, 1, samples));
}

std::string errorMessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const GeneratorError& error) {
    return error.message();
  }
  return "(no error)";
}

std::uintmax_t sizeOf(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

TEST(VoiceEncoding, PartialCounts) {
  struct Case {
    std::int64_t frames;
    int partials;
  };
  // 201 frames (2 s): (201 − 77) / 160 = 0.775 < 0.8, one partial; 1001 (10 s): 11, plus one
  // since (1001 − 847) / 160 ≥ 0.8.
  for (const Case c : {Case{0, 1}, Case{31, 1}, Case{159, 1}, Case{160, 1}, Case{201, 1}, Case{237, 2},
                       Case{1001, 12}, Case{3001, 38}})
    EXPECT_EQ(voiceEncoderPartialCount(c.frames), c.partials) << c.frames;
}

TEST(VoiceEncoding, WritesTheFiveTensorsThenMarksTheVoice) {
  test::TempDir dir;
  writeReference(dir / "me.wav", 16000, 2.0);
  VoiceLibrary library(dir / "Voices");
  const auto voice = library.add("Me", dir / "me.wav");
  std::vector<std::pair<std::string, double>> steps;
  encodeVoice(test_models::standard(), library, dir / "Voices" / voice.id / "reference.wav", voice.id, true,
              [&](const std::string& text, double f) { steps.emplace_back(text, f); });

  const fs::path folder = *library.folderOf(voice.id);
  EXPECT_EQ(sizeOf(folder / "speaker_emb.bin"), 1024u);
  EXPECT_EQ(sizeOf(folder / "cond_prompt_tokens.bin"), 600u);
  EXPECT_EQ(sizeOf(folder / "flow_prompt_token.bin"), 628u);
  EXPECT_EQ(sizeOf(folder / "flow_prompt_feat.bin"), 100480u);
  EXPECT_EQ(sizeOf(folder / "flow_speaker_embedding.bin"), 768u);
  EXPECT_TRUE(library.isEncoded(voice));

  const Tensor speaker = ModelSet::loadVoiceTensor(folder, "speaker_emb", {1, 256}, DType::float32);
  double squares = 0;
  for (float v : speaker.f32()) squares += double(v) * v;
  EXPECT_NEAR(squares, 1.0, 1e-5) << "L2-normalised";
  // The stand-in tokenizer's codes are 0…749: the first 150 and 157 of them.
  const auto tokens =
      MLArrayUtil::int32s(ModelSet::loadVoiceTensor(folder, "flow_prompt_token", {1, 157}, DType::int32));
  EXPECT_EQ(tokens.front(), 0);
  EXPECT_EQ(tokens.back(), 156);
  // 2 s at 24 kHz: 100 prompt-mel frames of data, zero rows after them.
  const auto feat = MLArrayUtil::floats(
      ModelSet::loadVoiceTensor(folder, "flow_prompt_feat", {1, 314, 80}, DType::float32));
  EXPECT_NE(feat[99 * 80], 0.0f);
  EXPECT_EQ(feat[100 * 80], 0.0f);
  EXPECT_EQ(feat.back(), 0.0f);

  const std::vector<std::pair<std::string, double>> expected = {
      {"Loading audio…", 0.1},        {"Computing VE mel…", 0.3},      {"Computing CAMPPlus fbank…", 0.6},
      {"Tokenizing reference…", 0.7}, {"Computing prompt mel…", 0.85}, {"Done", 1.0}};
  EXPECT_EQ(steps, expected);
}

TEST(VoiceEncoding, FailuresNeverMarkTheVoiceEncoded) {
  test::TempDir dir;
  writeReference(dir / "short.wav", 16000, 0.1);
  writeReference(dir / "ok.wav", 16000, 0.3);
  VoiceLibrary library(dir / "Voices");
  const auto voice = library.add("Short", dir / "short.wav");
  const ModelSet& models = test_models::standard();

  // 0.1 s gives the filterbank 8 frames.
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(models, library, dir / "short.wav", voice.id, true, {}); }),
            "reference audio too short — need at least 20 mel frames, got 8");
  EXPECT_FALSE(library.isEncoded(voice));
  EXPECT_FALSE(fs::exists(*library.folderOf(voice.id) / "metadata.json"));
  // 0.3 s passes both encoders.
  EXPECT_NO_THROW(encodeVoice(models, library, dir / "ok.wav", voice.id, true, {}));
  library.invalidateEncoding(voice.id);

  // Without the speech tokenizer a library voice can never be complete: refused before anything.
  const ModelSet noTokenizer = test_models::variant(
      dir / "no-tokenizer", [](const fs::path& folder) { fs::remove_all(folder / "s3_tokenizer.mlmodelc"); });
  ASSERT_FALSE(noTokenizer.s3Tokenizer);
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(noTokenizer, library, dir / "ok.wav", voice.id, true, {}); }),
            "s3_tokenizer model is not installed");
  EXPECT_FALSE(fs::exists(*library.folderOf(voice.id) / "speaker_emb.bin"));

  // An encoder with the wrong number of values is caught before a file is written.
  const ModelSet narrow = test_models::variant(dir / "narrow", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.embeddingValues = 191;
    test_models::replaceModel(folder, "campplus", options);
    options.embeddingValues = 100;
    options.inputName = "mels";
    test_models::replaceModel(folder, "voice_encoder", options);
  });
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(narrow, library, dir / "ok.wav", voice.id, true, {}); }),
            "voice_encoder gave 100 values; at least 256 are needed");
  const ModelSet narrowCampplus = test_models::variant(dir / "narrow-campplus", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.embeddingValues = 191;
    test_models::replaceModel(folder, "campplus", options);
  });
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(narrowCampplus, library, dir / "ok.wav", voice.id, true, {}); }),
            "campplus gave 191 values; 192 are needed");
  EXPECT_FALSE(fs::exists(*library.folderOf(voice.id) / "flow_speaker_embedding.bin"));
  EXPECT_FALSE(library.isEncoded(voice));

  // Cancelled before a step: nothing marked.
  std::stop_source stop;
  int events = 0;
  EXPECT_THROW(encodeVoice(
                   models, library, dir / "ok.wav", voice.id, true,
                   [&](const std::string&, double) {
                     if (++events == 2) stop.request_stop();
                   },
                   stop.get_token()),
               SpeechCancelled);
  EXPECT_FALSE(library.isEncoded(voice));
}

TEST(VoiceEncoding, EncoderInputNames) {
  test::TempDir dir;
  const ModelSet models = test_models::variant(dir / "set", [](const fs::path& folder) {
    fixture::ModelOptions features;
    features.inputName = "features";
    test_models::replaceModel(folder, "voice_encoder", features);
    fixture::ModelOptions odd;
    odd.inputName = "spectrogram";
    test_models::replaceModel(folder, "campplus", odd);
  });
  const std::vector<std::vector<float>> frames(30, std::vector<float>(40, 0.5f));
  // A voice encoder that takes "features" rather than "mels" is reached through the candidates.
  EXPECT_EQ(runEncoder(*models.voiceEncoder, "mels", "embedding", frames, 40).shape(), (Shape{1, 256}));
  const std::string rejected =
      errorMessageOf([&] { runEncoder(*models.speakerEncoder, "features", "embedding", frames, 80); });
  EXPECT_TRUE(
      rejected.starts_with("encoder rejected all input-name candidates [\"features\", \"mels\", \"fbank\", "
                           "\"feature\", \"mel\"]: "))
      << rejected;
  const ModelSet silent = test_models::variant(dir / "silent", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.omitOutputs = true;
    test_models::replaceModel(folder, "voice_encoder", options);
  });
  EXPECT_EQ(errorMessageOf([&] { runEncoder(*silent.voiceEncoder, "mels", "embedding", frames, 40); }),
            "encoder output not found (looked for [\"embedding\", \"embedding\", \"embeds\", \"output\"])");

  test::TempDir voices;
  writeReference(voices / "ref.wav", 16000, 0.5);
  VoiceLibrary library(voices / "Voices");
  const auto voice = library.add("Ref", voices / "ref.wav");
  EXPECT_TRUE(errorMessageOf([&] {
                encodeVoice(models, library, voices / "ref.wav", voice.id, true, {});
              }).starts_with("encoder rejected all input-name candidates "));

  // The speech tokenizer's codes: missing, or not integers.
  const ModelSet noCodes = test_models::variant(dir / "no-codes", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.omitOutputs = true;
    test_models::replaceModel(folder, "s3_tokenizer", options);
  });
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(noCodes, library, voices / "ref.wav", voice.id, true, {}); }),
            "s3_tokenizer output 'codes' missing");
  const ModelSet floatCodes = test_models::variant(dir / "float-codes", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.outputType = fixture::OutputType::float32;
    test_models::replaceModel(folder, "s3_tokenizer", options);
  });
  EXPECT_EQ(errorMessageOf([&] { encodeVoice(floatCodes, library, voices / "ref.wav", voice.id, true, {}); }),
            "s3_tokenizer codes dtype unexpected: 65568");
  EXPECT_FALSE(library.isEncoded(voice));
}

TEST(VoiceEncoding, AReferenceLeavesNoTemporaryFolder) {
  test::TempDir dir;
  writeReference(dir / "ref.wav", 24000, 1.0);
  writeReference(dir / "tiny.wav", 16000, 0.05);
  VoiceLibrary library(dir / "Voices");
  auto temporaryFolders = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(library.rootURL()))
      count += VoiceLibrary::isInlineVoiceId(entry.path().filename().string()) ? 1 : 0;
    return count;
  };

  const Tensor speaker = encodeReferenceVoice(test_models::standard(), library, dir / "ref.wav");
  EXPECT_EQ(speaker.shape(), (Shape{1, 256}));
  EXPECT_EQ(temporaryFolders(), 0);
  EXPECT_THROW(encodeReferenceVoice(test_models::standard(), library, dir / "tiny.wav"), GeneratorError);
  EXPECT_THROW(encodeReferenceVoice(test_models::standard(), library, dir / "missing.wav"), std::exception);
  EXPECT_EQ(temporaryFolders(), 0);
  EXPECT_TRUE(library.voices().empty());
}

}  // namespace
}  // namespace korvane::tts
