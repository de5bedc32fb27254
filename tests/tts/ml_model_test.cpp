#include "tts/ml_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fixture/tts_fixture.h"
#include "support/temp_dir.h"
#include "tts/errors.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;
using fixture::kCondRows;
using fixture::kEmbeddingWidth;
using fixture::kHiddenWidth;
using fixture::kSpeechVocab;
using fixture::kVocoderHop;

Tensor ids(std::int64_t n, std::int32_t first = 0) {
  Tensor tensor(DType::int32, {1, n});
  for (std::int64_t i = 0; i < n; ++i) tensor.i32()[i] = first + static_cast<std::int32_t>(i);
  return tensor;
}

Tensor ramp(Shape shape, float step = 0.01f) {
  Tensor tensor(DType::float32, std::move(shape));
  for (std::int64_t i = 0; i < tensor.count(); ++i) tensor.f32()[i] = step * static_cast<float>(i % 97);
  return tensor;
}

std::shared_ptr<const Model> makeModel(const test::TempDir& dir, const std::string& name,
                                       const fixture::ModelOptions& options = {}) {
  const fs::path file = dir / (name + ".mlpackage") / "model.pt";
  fixture::writeModel(name, file, options);
  return Model::load(file.parent_path());
}

DomainError inferenceError(const std::function<void()>& call) {
  try {
    call();
  } catch (const DomainError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return DomainError("", -1, "");
}

struct Expected {
  std::string name;
  Shape shape;
  DType type = DType::float32;
};

struct ModelCase {
  std::string model;
  std::vector<std::string> inputNames;
  Features inputs;
  std::vector<Expected> outputs;
};

// Every model of the stand-in set takes its named inputs and gives its named outputs with the
// shapes and element types that the engine's stages rely on.
TEST(Model, EveryModelOfTheSetPredictsItsNamedOutputs) {
  const test::TempDir dir;
  const std::int64_t D = kEmbeddingWidth;
  const std::vector<ModelCase> cases = {
      {"t3_text_emb", {"ids"}, {{"ids", ids(5, 250)}}, {{"embeds", {1, 5, D}}}},
      {"t3_text_pos_emb", {"ids"}, {{"ids", ids(5)}}, {{"embeds", {1, 5, D}}}},
      {"t3_speech_emb", {"ids"}, {{"ids", ids(1, 6561)}}, {{"embeds", {1, 1, D}}}},
      {"t3_speech_pos_emb", {"ids"}, {{"ids", ids(150)}}, {{"embeds", {1, 150, D}}}},
      {"t3_cond_enc",
       {"speaker_emb", "emotion_adv", "cond_prompt_speech_emb"},
       {{"speaker_emb", ramp({1, 256})},
        {"emotion_adv", MLArrayUtil::scalarF32(0.5f)},
        {"cond_prompt_speech_emb", ramp({1, 150, D})}},
       {{"cond_emb", {1, kCondRows, D}}}},
      {"t3_tfmr",
       {"inputs_embeds"},
       {{"inputs_embeds", ramp({1, 37, D})}},
       {{"last_hidden_state", {1, 37, kHiddenWidth}}}},
      {"t3_speech_head", {"x"}, {{"x", ramp({1, kHiddenWidth})}}, {{"logits", {1, kSpeechVocab}}}},
      {"flow_encoder",
       {"tokens", "token_lens", "speaker_embed"},
       {{"tokens", ids(400)},
        {"token_lens", MLArrayUtil::i32Vector(std::vector<std::int32_t>{120})},
        {"speaker_embed", ramp({1, 192})}},
       {{"enc_features", {1, 800, 80}}, {"speaker_proj", {1, 80}}}},
      {"flow_estimator",
       {"x", "mask", "mu", "t", "spks", "cond"},
       {{"x", ramp({2, 80, 1024})},
        {"mask", ramp({2, 1, 1024})},
        {"mu", ramp({2, 80, 1024})},
        {"t", ramp({2})},
        {"spks", ramp({2, 80})},
        {"cond", ramp({2, 80, 1024})}},
       {{"dxdt", {2, 80, 1024}}}},
      {"mel2wav", {"mel"}, {{"mel", ramp({1, 2048, 80})}}, {{"waveform", {1, 2048 * kVocoderHop}}}},
      {"voice_encoder", {"mels"}, {{"mels", ramp({1, 160, 40})}}, {{"embedding", {1, 256}}}},
      {"campplus", {"features"}, {{"features", ramp({1, 20, 80})}}, {{"embedding", {1, 192}}}},
      {"s3_tokenizer", {"mel"}, {{"mel", ramp({1, 128, 3000})}}, {{"codes", {1, 750}, DType::int32}}},
  };
  ASSERT_EQ(cases.size(), fixture::requiredModelNames().size() + fixture::optionalModelNames().size());
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.model);
    const std::shared_ptr<const Model> model = makeModel(dir, c.model);
    EXPECT_EQ(model->inputNames(), c.inputNames);
    const Features outputs = model->predict(c.inputs);
    ASSERT_EQ(outputs.size(), c.outputs.size());
    for (const Expected& expected : c.outputs) {
      ASSERT_TRUE(outputs.contains(expected.name)) << expected.name;
      EXPECT_EQ(outputs.at(expected.name).shape(), expected.shape) << expected.name;
      EXPECT_EQ(outputs.at(expected.name).dtype(), expected.type) << expected.name;
    }
  }
}

TEST(Model, PredictionsFollowTheStandInsArithmetic) {
  const test::TempDir dir;
  // The transformer's last row carries the sequence length, and the head turns it into a token.
  const Features hidden =
      makeModel(dir, "t3_tfmr")->predict({{"inputs_embeds", ramp({1, 37, kEmbeddingWidth})}});
  const Tensor last = MLArrayUtil::lastTokenHidden(hidden.at("last_hidden_state"));
  EXPECT_EQ(last.f32()[0], 37.0f);
  fixture::ModelOptions head;
  head.stopAtLength = 40;
  const std::shared_ptr<const Model> speechHead = makeModel(dir, "t3_speech_head", head);
  auto argmax = [&](float length) {
    Tensor x(DType::float32, {1, kHiddenWidth});
    x.f32()[0] = length;
    const std::vector<float> logits = MLArrayUtil::floats(speechHead->predict({{"x", x}}).at("logits"));
    return std::max_element(logits.begin(), logits.end()) - logits.begin();
  };
  EXPECT_EQ(argmax(37), 10 + 37);
  EXPECT_EQ(argmax(39), 10 + 39 % 50);
  EXPECT_EQ(argmax(40), 6562);

  const Features estimate = makeModel(dir, "flow_estimator")
                                ->predict({{"x", ramp({2, 80, 4})},
                                           {"mask", ramp({2, 1, 4})},
                                           {"mu", ramp({2, 80, 4})},
                                           {"t", ramp({2})},
                                           {"spks", ramp({2, 80})},
                                           {"cond", ramp({2, 80, 4})}});
  const std::vector<float> dxdt = MLArrayUtil::floats(estimate.at("dxdt"));
  EXPECT_EQ(std::count(dxdt.begin(), dxdt.begin() + 320, 1.0f), 320);
  EXPECT_EQ(std::count(dxdt.begin() + 320, dxdt.end(), 0.0f), 320);

  const std::vector<std::int32_t> codes = MLArrayUtil::int32s(
      makeModel(dir, "s3_tokenizer")->predict({{"mel", ramp({1, 128, 3000})}}).at("codes"));
  EXPECT_EQ(codes.front(), 0);
  EXPECT_EQ(codes.back(), 749);
}

TEST(Model, AWrongInputNameFailsWithTheRuntimesMessage) {
  const test::TempDir dir;
  const std::shared_ptr<const Model> encoder = makeModel(dir, "voice_encoder");
  const DomainError missing = inferenceError([&] { encoder->predict({{"features", ramp({1, 160, 40})}}); });
  EXPECT_EQ(missing.domain(), kInferenceErrorDomain);
  EXPECT_NE(std::string(missing.what()).find("missing value for argument 'mels'"), std::string::npos)
      << missing.what();
  // The runtime's message comes without its stack trace.
  EXPECT_EQ(std::string(missing.what()).find("frame #"), std::string::npos) << missing.what();

  const DomainError extra = inferenceError([&] {
    encoder->predict({{"mels", ramp({1, 160, 40})}, {"features", ramp({1, 160, 40})}});
  });
  EXPECT_NE(std::string(extra.what()).find("features"), std::string::npos) << extra.what();

  // A model that takes its input under another name reports that name and accepts it.
  fixture::ModelOptions renamed;
  renamed.inputName = "features";
  const std::shared_ptr<const Model> other = makeModel(dir, "voice_encoder", renamed);
  EXPECT_EQ(other->inputNames(), std::vector<std::string>{"features"});
  EXPECT_EQ(other->predict({{"features", ramp({1, 160, 40})}}).at("embedding").shape(), (Shape{1, 256}));
}

TEST(Model, OutputsKeepTheirElementTypeForEnsureFloat32) {
  const test::TempDir dir;
  const Features inputs = {{"mel", ramp({1, 2048, 80})}};
  fixture::ModelOptions doubles;
  doubles.outputType = fixture::OutputType::float64;
  const Tensor wide = makeModel(dir, "mel2wav", doubles)->predict(inputs).at("waveform");
  EXPECT_EQ(wide.dtype(), DType::float64);
  const Tensor narrowed = MLArrayUtil::ensureFloat32(wide);
  const Tensor plain = makeModel(dir, "mel2wav")->predict(inputs).at("waveform");
  EXPECT_EQ(MLArrayUtil::floats(narrowed), MLArrayUtil::floats(plain));

  fixture::ModelOptions halves;
  halves.outputType = fixture::OutputType::float16;
  const Tensor half = makeModel(dir, "mel2wav", halves)->predict(inputs).at("waveform");
  EXPECT_EQ(half.dtype(), DType::float16);
  const DomainError refused = inferenceError([&] { MLArrayUtil::ensureFloat32(half); });
  EXPECT_EQ(refused.code(), 2);

  fixture::ModelOptions none;
  none.omitOutputs = true;
  EXPECT_TRUE(makeModel(dir, "mel2wav", none)->predict(inputs).empty());
}

TEST(Model, CompileWritesAnOptimisedModelThatPredictsTheSame) {
  const test::TempDir dir;
  const fs::path package = dir / "t3_tfmr.mlpackage";
  fixture::writeModel("t3_tfmr", package / "model.pt");
  const fs::path compiled = dir / "t3_tfmr.mlmodelc";
  Model::compile(package, compiled);
  EXPECT_TRUE(fs::is_regular_file(compiled / "model.pt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(compiled), fs::directory_iterator()), 1);

  const Features inputs = {{"inputs_embeds", ramp({1, 12, kEmbeddingWidth})}};
  const std::shared_ptr<const Model> source = Model::load(package);
  const std::shared_ptr<const Model> optimised = Model::load(compiled);
  EXPECT_EQ(optimised->inputNames(), source->inputNames());
  EXPECT_EQ(MLArrayUtil::floats(optimised->predict(inputs).at("last_hidden_state")),
            MLArrayUtil::floats(source->predict(inputs).at("last_hidden_state")));
}

TEST(Model, LoadAndCompileRefuseWhatIsNoModel) {
  const test::TempDir dir;
  fs::create_directories(dir / "broken.mlpackage");
  std::ofstream(dir / "broken.mlpackage" / "model.pt") << "this is no model";
  fs::create_directories(dir / "empty.mlpackage");

  for (const fs::path& location :
       {dir / "broken.mlpackage", dir / "empty.mlpackage", dir / "absent.mlmodelc"}) {
    const DomainError error = inferenceError([&] { Model::load(location); });
    EXPECT_EQ(error.domain(), kInferenceErrorDomain) << location;
    EXPECT_FALSE(std::string(error.what()).empty()) << location;
  }
  inferenceError([&] { Model::compile(dir / "broken.mlpackage", dir / "broken.mlmodelc"); });
  EXPECT_FALSE(fs::exists(dir / "broken.mlmodelc" / "model.pt"));
  EXPECT_FALSE(fs::exists(dir / "broken.mlmodelc" / "model.pt.partial"));
}

TEST(Model, OneModelServesPredictionsFromSeveralThreads) {
  const test::TempDir dir;
  const std::shared_ptr<const Model> model = makeModel(dir, "t3_tfmr");
  const Features inputs = {{"inputs_embeds", ramp({1, 50, kEmbeddingWidth})}};
  const std::vector<float> expected = MLArrayUtil::floats(model->predict(inputs).at("last_hidden_state"));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        if (MLArrayUtil::floats(model->predict(inputs).at("last_hidden_state")) != expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace korvane::tts
