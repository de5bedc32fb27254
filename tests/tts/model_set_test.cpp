#include "tts/model_set.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "fixture/tts_fixture.h"
#include "support/temp_dir.h"
#include "tts/errors.h"
#include "tts/model_store.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::readText;
using test::writeText;

// The whole stand-in set written once; each test works on its own copy.
const fs::path& standardSet() {
  static const test::TempDir folder;
  static const bool written = (fixture::writeModelSet(folder / "set"), true);
  (void)written;
  return folder.path();
}

class ModelSetTest : public ::testing::Test {
 protected:
  ModelSetTest() { fs::copy(standardSet() / "set", models(), fs::copy_options::recursive); }
  fs::path models() const { return dir_ / "Models"; }
  ModelSet load() {
    const ModelStore store({dir_ / "resources", models()});
    return ModelSet::load(storeLookup(store));
  }
  void editMetadata(const std::function<void(json&)>& edit) {
    json metadata = json::parse(readText(models() / "metadata.json"));
    edit(metadata);
    writeText(models() / "metadata.json", metadata.dump());
  }
  // The items that loading names as missing; empty when it loaded.
  std::vector<std::string> missingOnLoad() {
    try {
      load();
    } catch (const GeneratorError& error) {
      EXPECT_EQ(error.kind(), GeneratorError::Kind::modelsNotInstalled) << error.what();
      return error.missing();
    }
    return {};
  }
  std::string inferenceFailureOnLoad() {
    try {
      load();
    } catch (const GeneratorError& error) {
      EXPECT_EQ(error.kind(), GeneratorError::Kind::inferenceFailed) << error.what();
      return error.message();
    }
    return "(loaded)";
  }

  test::TempDir dir_;
};

TEST_F(ModelSetTest, LoadsEveryModelTheDefaultVoiceAndTheParameters) {
  const ModelSet set = load();
  for (const auto* model :
       {&set.t3Tfmr, &set.t3TextEmb, &set.t3SpeechEmb, &set.t3TextPosEmb, &set.t3SpeechPosEmb, &set.t3CondEnc,
        &set.t3SpeechHead, &set.flowEncoder, &set.flowEstimator, &set.mel2Wav, &set.voiceEncoder,
        &set.speakerEncoder, &set.s3Tokenizer}) {
    EXPECT_TRUE(*model);
  }
  EXPECT_EQ(set.t3Tfmr->location(), models() / "t3_tfmr.mlmodelc");
  EXPECT_EQ(set.defaultT3SpeakerEmb.shape(), (Shape{1, 256}));
  EXPECT_EQ(set.defaultT3CondPromptTokens.dtype(), DType::int32);
  EXPECT_EQ(set.defaultT3CondPromptTokens.shape(), (Shape{1, 150}));
  EXPECT_EQ(set.defaultFlowPromptToken.shape(), (Shape{1, 157}));
  EXPECT_EQ(set.defaultFlowPromptFeat.shape(), (Shape{1, 314, 80}));
  EXPECT_EQ(set.defaultFlowSpeakerEmbedding.shape(), (Shape{1, 192}));
  EXPECT_EQ(set.defaultT3CondPromptTokens.i32()[42], 42) << "the file's bytes unchanged";
  EXPECT_EQ(set.sampleRate, fixture::kSampleRate);
  EXPECT_EQ(set.t3Hparams, (T3Hparams{255, 0, 6561, 6562, 150, 1000}));
  ASSERT_TRUE(set.tokenizer);
  EXPECT_EQ(set.tokenizer->spaceID(), 2);
  EXPECT_EQ(set.tokenizer->encode("the"), (std::vector<std::int32_t>{set.tokenizer->vocab().at("the")}));
}

TEST_F(ModelSetTest, OptionalModelsMayBeMissingOrBroken) {
  fs::remove_all(models() / "voice_encoder.mlmodelc");
  fs::remove_all(models() / "s3_tokenizer.mlmodelc");
  writeText(models() / "campplus.mlmodelc" / "model.pt", "not a model");
  const ModelSet set = load();
  EXPECT_FALSE(set.voiceEncoder);
  EXPECT_FALSE(set.speakerEncoder);
  EXPECT_FALSE(set.s3Tokenizer);
  EXPECT_TRUE(set.mel2Wav);

  writeText(models() / "flow_estimator.mlmodelc" / "model.pt", "not a model");
  try {
    load();
    ADD_FAILURE() << "a broken required model loaded";
  } catch (const DomainError& error) {
    EXPECT_EQ(error.domain(), kInferenceErrorDomain);
  }
}

TEST_F(ModelSetTest, MissingItemsAreNamedInTableOrder) {
  struct Case {
    std::vector<std::string> remove;
    std::vector<std::string> missing;
  };
  const std::vector<Case> cases = {
      {{"metadata.json"}, {"metadata.json"}},
      {{"metadata.json", "mel2wav.mlmodelc", "t3_speech_emb.mlmodelc"},
       {"t3_speech_emb.mlpackage", "mel2wav.mlpackage", "metadata.json"}},
      {{"tokenizer.json", "t3_tfmr.mlmodelc"}, {"t3_tfmr.mlpackage"}},
      {{"tokenizer.json"}, {"tokenizer.json"}},
      {{"default_flow_prompt_token.bin"}, {"default_flow_prompt_token.bin"}},
  };
  for (const Case& c : cases) {
    const test::TempDir copy;
    for (const std::string& name : c.remove) fs::rename(models() / name, copy / name);
    EXPECT_EQ(missingOnLoad(), c.missing) << c.remove.front();
    for (const std::string& name : c.remove) fs::rename(copy / name, models() / name);
  }
  // Uncompiled packages serve as well.
  fs::rename(models() / "t3_tfmr.mlmodelc", models() / "t3_tfmr.mlpackage");
  EXPECT_TRUE(missingOnLoad().empty());
}

TEST_F(ModelSetTest, MetadataDecidesTheDefaultTensorsAndParameters) {
  editMetadata([](json& m) { m.erase("default_conds"); });
  EXPECT_EQ(missingOnLoad(),
            std::vector<std::string>{"metadata.default_conds (re-run conversion script v20+)"});
  editMetadata([](json& m) { m["default_conds"] = json::object(); });
  EXPECT_EQ(missingOnLoad(), std::vector<std::string>{"default_t3_speaker_emb.bin metadata"});
  fs::copy_file(standardSet() / "set" / "metadata.json", models() / "metadata.json",
                fs::copy_options::overwrite_existing);
  editMetadata([](json& m) { m["default_conds"].erase("default_flow_prompt_feat"); });
  EXPECT_EQ(missingOnLoad(), std::vector<std::string>{"default_flow_prompt_feat.bin metadata"});

  fs::copy_file(standardSet() / "set" / "metadata.json", models() / "metadata.json",
                fs::copy_options::overwrite_existing);
  editMetadata([](json& m) { m["default_conds"]["default_t3_speaker_emb"]["dtype"] = "float16"; });
  EXPECT_EQ(inferenceFailureOnLoad(), "unsupported tensor dtype: float16");
  editMetadata([](json& m) { m["default_conds"]["default_t3_speaker_emb"]["dtype"] = "float32"; });
  fs::resize_file(models() / "default_flow_speaker_embedding.bin", 767);
  EXPECT_EQ(inferenceFailureOnLoad(),
            "default_flow_speaker_embedding.bin size mismatch: expected 768 bytes, got 767");
  fs::copy_file(standardSet() / "set" / "default_flow_speaker_embedding.bin",
                models() / "default_flow_speaker_embedding.bin", fs::copy_options::overwrite_existing);

  editMetadata([](json& m) { m.erase("t3_hparams"); });
  EXPECT_EQ(load().t3Hparams, (T3Hparams{255, 0, std::nullopt, std::nullopt, std::nullopt, 1000}));
  editMetadata([](json& m) {
    m["t3_hparams"] = {{"start_text_token", 1}, {"stop_text_token", 2}, {"max_speech_tokens", 9}};
  });
  EXPECT_EQ(load().t3Hparams, (T3Hparams{1, 2, std::nullopt, std::nullopt, std::nullopt, 9}));
  editMetadata([](json& m) { m["t3_hparams"].erase("max_speech_tokens"); });
  EXPECT_THROW(load(), std::runtime_error);
  editMetadata([](json& m) {
    m.erase("t3_hparams");
    m.erase("sample_rate");
  });
  EXPECT_THROW(load(), std::runtime_error);
}

TEST_F(ModelSetTest, VoiceTensorsAreCheckedAgainstTheirShape) {
  const std::vector<std::int32_t> tokens = {1, 2, 3};
  writeText(dir_ / "cond_prompt_tokens.bin", std::string(reinterpret_cast<const char*>(tokens.data()), 12));
  const Tensor loaded = ModelSet::loadVoiceTensor(dir_.path(), "cond_prompt_tokens", {1, 3}, DType::int32);
  EXPECT_EQ(MLArrayUtil::int32s(loaded), tokens);

  auto failure = [&](const Shape& shape, DType type) {
    try {
      ModelSet::loadVoiceTensor(dir_.path(), "cond_prompt_tokens", shape, type);
    } catch (const GeneratorError& error) {
      return error.message();
    }
    return std::string("(loaded)");
  };
  EXPECT_EQ(failure({1, 4}, DType::int32),
            "voice tensor cond_prompt_tokens.bin size mismatch: expected 16, got 12");
  EXPECT_EQ(failure({1, 3}, DType::float64), "unsupported voice tensor dtype");
  EXPECT_THROW(ModelSet::loadVoiceTensor(dir_.path(), "absent", {1}, DType::float32), fs::filesystem_error);
}

// Every file the engine loads is read as the package readers read theirs: a pipe is never
// waited on, a link is not followed (to /dev/zero it would never end), a folder is no file.
// Each is refused at once with the file named, and nothing is read past the file's size.
TEST_F(ModelSetTest, HostileFilesInPlaceOfTheEnginesFilesAreRefusedAtOnce) {
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> hostile = {
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"a link to a copy of the file elsewhere",
       [this](const fs::path& file) {
         fs::copy_file(standardSet() / "set" / file.filename(), dir_ / "elsewhere",
                       fs::copy_options::overwrite_existing);
         fs::create_symlink(dir_ / "elsewhere", file);
       }},
      {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }},
  };
  for (const char* name : {"metadata.json", "tokenizer.json", "default_flow_speaker_embedding.bin"}) {
    for (const auto& [what, make] : hostile) {
      SCOPED_TRACE(std::string(name) + " is " + what);
      fs::remove(models() / name);
      make(models() / name);
      try {
        load();
        ADD_FAILURE() << "loaded";
      } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
      }
      fs::remove_all(models() / name);
      fs::copy_file(standardSet() / "set" / name, models() / name);
    }
  }
  // A voice's tensor likewise.
  const std::vector<float> values(192, 0.5f);
  for (const auto& [what, make] : hostile) {
    if (std::string(what).find("elsewhere") != std::string::npos) continue;
    SCOPED_TRACE(std::string("a voice tensor that is ") + what);
    fs::remove_all(dir_ / "flow_speaker_embedding.bin");
    make(dir_ / "flow_speaker_embedding.bin");
    EXPECT_ANY_THROW(
        ModelSet::loadVoiceTensor(dir_.path(), "flow_speaker_embedding", {1, 192}, DType::float32));
  }
}

TEST(ModelSetStats, TensorStats) {
  EXPECT_EQ(ModelSet::tensorStats(Tensor(DType::int32, {3})), TensorStats{});
  EXPECT_EQ(ModelSet::tensorStats(Tensor(DType::float32, {0})), TensorStats{});
  const std::vector<float> twos(8, 2.0f);
  EXPECT_EQ(ModelSet::tensorStats(MLArrayUtil::f32From(twos, {2, 2, 2})), (TensorStats{2, 2, 2, 0}));
  const std::vector<float> values = {1, 2, 3, 4};
  const TensorStats stats = ModelSet::tensorStats(MLArrayUtil::f32From(values, {4}));
  EXPECT_EQ(stats.min, 1);
  EXPECT_EQ(stats.max, 4);
  EXPECT_FLOAT_EQ(stats.mean, 2.5f);
  EXPECT_FLOAT_EQ(stats.std, std::sqrt(1.25f));
}

TEST(ModelSetDumps, WrittenOnlyWhenAskedAndAFailedWriteSaysSo) {
  const test::TempDir dir;
  const std::vector<std::vector<float>> mel = {{1, 2, 3}, {4, 5, 6}};
  const std::vector<float> audio = {0.5f, -0.5f};

  unsetenv("KORVANE_TTS_DUMP_DIR");
  testing::internal::CaptureStdout();
  ModelSet::dumpMelIfRequested("ve_mel", mel);
  ModelSet::dumpAudioIfRequested("audio16k", audio);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  setenv("KORVANE_TTS_DUMP_DIR", dir.path().c_str(), 1);
  testing::internal::CaptureStdout();
  ModelSet::dumpMelIfRequested("ve_mel", mel);
  ModelSet::dumpAudioIfRequested("audio16k", audio);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[mel-dump] wrote ve_mel.bin shape=(2,3)\n[audio-dump] wrote audio16k.bin samples=2\n");
  const std::string melBytes = readText(dir / "ve_mel.bin");
  ASSERT_EQ(melBytes.size(), 8u + 6 * 4);
  std::int32_t header[2];
  std::memcpy(header, melBytes.data(), 8);
  EXPECT_EQ(header[0], 2);
  EXPECT_EQ(header[1], 3);
  float last;
  std::memcpy(&last, melBytes.data() + 8 + 5 * 4, 4);
  EXPECT_EQ(last, 6.0f);
  EXPECT_EQ(readText(dir / "audio16k.bin").size(), 8u);

  setenv("KORVANE_TTS_DUMP_DIR", (dir.path() / "absent").c_str(), 1);
  testing::internal::CaptureStdout();
  ModelSet::dumpMelIfRequested("ve_mel", {});
  ModelSet::dumpAudioIfRequested("audio24k", audio);
  const std::string lines = testing::internal::GetCapturedStdout();
  unsetenv("KORVANE_TTS_DUMP_DIR");
  EXPECT_EQ(lines.find("wrote"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[mel-dump] could not write "), std::string::npos) << lines;
  EXPECT_NE(lines.find("[audio-dump] could not write "), std::string::npos) << lines;
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

}  // namespace
}  // namespace korvane::tts
