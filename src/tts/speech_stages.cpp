#include "tts/speech_stages.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "tts/errors.h"
#include "tts/flow_matching.h"
#include "tts/model_set.h"
#include "tts/speech_diagnostics.h"

namespace korvane::tts {

namespace {

const Tensor* findOutput(const Features& outputs, const std::string& name) {
  const auto it = outputs.find(name);
  return it == outputs.end() ? nullptr : &it->second;
}

Tensor positions(std::int64_t count, std::int64_t first = 0) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  std::iota(ids.begin(), ids.end(), static_cast<std::int32_t>(first));
  return MLArrayUtil::i32From(ids);
}

// A token's embedding: its speech embedding plus the embedding of its position.
Tensor speechTokenEmbedding(const ModelSet& models, std::int32_t token, std::int64_t position) {
  const std::int32_t id[] = {token};
  return addF32(runEmbedding(*models.t3SpeechEmb, MLArrayUtil::i32From(id)),
                runEmbedding(*models.t3SpeechPosEmb, positions(1, position)));
}

std::string statsText(const Tensor& tensor) {
  const TensorStats s = ModelSet::tensorStats(tensor);
  return "shape=" + shapeText(tensor.shape()) + " min=" + shortestText(s.min) +
         " max=" + shortestText(s.max) + " mean=" + shortestText(s.mean) + " std=" + shortestText(s.std);
}

// The token model run step by step: the conditioned sequence and, with guidance, the one whose
// text rows are zero, each extended by every drawn token.
class T3TokenModel : public SpeechTokenModel {
 public:
  T3TokenModel(const ModelSet& models, const PromptContext& context, std::int32_t start, bool guided)
      : models_(models) {
    const Tensor startEmbedding = speechTokenEmbedding(models, start, 0);
    conditioned_ = MLArrayUtil::concatT(context.embeds, startEmbedding);
    if (guided)
      unconditioned_ = MLArrayUtil::concatT(zeroRows(context.embeds, context.condLen), startEmbedding);
  }

  std::vector<float> nextLogits(bool conditioned) override {
    const Features hidden =
        models_.t3Tfmr->predict({{"inputs_embeds", conditioned ? conditioned_ : unconditioned_}});
    const Tensor* state = findOutput(hidden, "last_hidden_state");
    if (!state) throw GeneratorError::inferenceFailed("t3_tfmr output missing 'last_hidden_state'");
    const Tensor last = MLArrayUtil::lastTokenHidden(MLArrayUtil::ensureFloat32(*state));
    const Features head = models_.t3SpeechHead->predict({{"x", last}});
    const Tensor* logits = findOutput(head, "logits");
    if (!logits) throw GeneratorError::inferenceFailed("t3_speech_head output missing 'logits'");
    return MLArrayUtil::floats(MLArrayUtil::ensureFloat32(*logits));
  }

  void appendToken(std::int32_t token, std::int64_t position, bool withUnconditioned) override {
    const Tensor row = speechTokenEmbedding(models_, token, position);
    conditioned_ = MLArrayUtil::concatT(conditioned_, row);
    if (withUnconditioned) unconditioned_ = MLArrayUtil::concatT(unconditioned_, row);
  }

 private:
  const ModelSet& models_;
  Tensor conditioned_;
  Tensor unconditioned_;
};

}  // namespace

Tensor runEmbedding(const Model& model, const Tensor& ids) {
  const Features outputs = model.predict({{"ids", ids}});
  const Tensor* embeds = findOutput(outputs, "embeds");
  if (!embeds) throw GeneratorError::inferenceFailed("embedding model output missing 'embeds'");
  return MLArrayUtil::ensureFloat32(*embeds);
}

Tensor addF32(const Tensor& a, const Tensor& b) {
  Tensor sum(DType::float32, a.shape());
  const auto x = a.f32();
  const auto y = b.f32();
  auto out = sum.f32();
  const std::size_t n = std::min({x.size(), y.size(), out.size()});
  for (std::size_t i = 0; i < n; ++i) out[i] = x[i] + y[i];
  return sum;
}

Tensor zeroRows(const Tensor& sequence, std::int64_t row) {
  Tensor copy(DType::float32, sequence.shape());
  const auto in = sequence.f32();
  std::copy(in.begin(), in.end(), copy.f32().begin());
  if (sequence.shape().size() == 3) {
    const std::int64_t T = sequence.shape()[1];
    const std::int64_t D = sequence.shape()[2];
    const std::int64_t from = std::clamp<std::int64_t>(row, 0, T);
    auto out = copy.f32();
    std::fill(out.begin() + from * D, out.begin() + T * D, 0.0f);
  }
  return copy;
}

PromptContext encodeText(const ModelSet& models, std::span<const std::int32_t> tokenIDs,
                         const Tensor* speaker, const VoiceConditioning& conditioning, double exaggeration) {
  std::vector<std::int32_t> ids;
  ids.reserve(tokenIDs.size() + 2);
  ids.push_back(static_cast<std::int32_t>(models.t3Hparams.startTextToken));
  ids.insert(ids.end(), tokenIDs.begin(), tokenIDs.end());
  ids.push_back(static_cast<std::int32_t>(models.t3Hparams.stopTextToken));
  const std::int64_t n = static_cast<std::int64_t>(ids.size());

  const Tensor& prompt = conditioning.condPromptTokens;
  const std::int64_t P = prompt.shape().size() > 1 ? prompt.shape()[1] : prompt.count();
  const Tensor referenceEmbedding =
      addF32(runEmbedding(*models.t3SpeechEmb, prompt), runEmbedding(*models.t3SpeechPosEmb, positions(P)));

  const Features cond = models.t3CondEnc->predict({
      {"speaker_emb", speaker ? *speaker : conditioning.speakerEmb},
      {"emotion_adv", MLArrayUtil::scalarF32(static_cast<float>(exaggeration))},
      {"cond_prompt_speech_emb", referenceEmbedding},
  });
  const Tensor* condEmb = findOutput(cond, "cond_emb");
  if (!condEmb) throw GeneratorError::inferenceFailed("t3_cond_enc output missing 'cond_emb'");
  const Tensor conditioningRows = MLArrayUtil::ensureFloat32(*condEmb);

  const Tensor textEmbedding = addF32(runEmbedding(*models.t3TextEmb, MLArrayUtil::i32From(ids)),
                                      runEmbedding(*models.t3TextPosEmb, positions(n)));
  PromptContext context;
  context.embeds = MLArrayUtil::concatT(conditioningRows, textEmbedding);
  context.condLen = conditioningRows.shape().size() > 1 ? conditioningRows.shape()[1] : 0;
  return context;
}

std::vector<std::int32_t> sampleSpeechTokens(const ModelSet& models, const PromptContext& context,
                                             const SamplingRequest& request, const std::stop_token& stop,
                                             const std::function<void(double)>& progress,
                                             const std::function<void(const std::string&)>& log) {
  SamplingSettings settings;
  settings.cfg = request.cfg;
  settings.temperature = request.temperature;
  settings.topP = request.topP;
  settings.topK = request.topK;
  settings.minP = request.minP;
  settings.repetitionPenalty = request.repetitionPenalty;
  settings.seed = request.seed;
  settings.startToken = static_cast<std::int32_t>(models.t3Hparams.startSpeechToken.value_or(6561));
  settings.stopToken = static_cast<std::int32_t>(models.t3Hparams.stopSpeechToken.value_or(6562));
  settings.maxSpeechTokens = models.t3Hparams.maxSpeechTokens;
  T3TokenModel model(models, context, settings.startToken, settings.cfg > 0);
  return tts::sampleSpeechTokens(model, settings, stop, progress, log);
}

Tensor generateMel(const ModelSet& models, std::span<const std::int32_t> speechTokens,
                   const VoiceConditioning& conditioning, const std::stop_token& stop) {
  const TensorStats speakerStats = ModelSet::tensorStats(conditioning.flowSpeakerEmbedding);
  const TensorStats featStats = ModelSet::tensorStats(conditioning.flowPromptFeat);
  printLine(formatText(
      "[chunk-cond] flow_speaker_embedding mean=%.6g std=%.6g; flow_prompt_feat mean=%.6g std=%.6g",
      speakerStats.mean, speakerStats.std, featStats.mean, featStats.std));

  const Shape& featShape = conditioning.flowPromptFeat.shape();
  if (featShape.size() != 3 || featShape[2] != kFlowMelBands ||
      conditioning.flowPromptFeat.dtype() != DType::float32)
    throw GeneratorError::inferenceFailed("expected flow_prompt_feat shape (1, T, 80), got " +
                                          shapeText(featShape));
  const std::vector<std::int32_t> promptTokens = MLArrayUtil::int32s(conditioning.flowPromptToken);
  std::vector<std::int32_t> tokens = flowTokenList(promptTokens, speechTokens);
  const std::int64_t n = static_cast<std::int64_t>(tokens.size());
  const std::int64_t kept = static_cast<std::int64_t>(keptSpeechTokenCount(speechTokens));
  tokens.resize(kFlowTokenWindow, 0);
  const std::int32_t lengths[] = {static_cast<std::int32_t>(n)};

  const Features encoded = models.flowEncoder->predict({
      {"tokens", MLArrayUtil::i32From(tokens)},
      {"token_lens", MLArrayUtil::i32Vector(lengths)},
      {"speaker_embed", conditioning.flowSpeakerEmbedding},
  });
  const Tensor* muOutput = findOutput(encoded, "enc_features");
  const Tensor* speakerOutput = findOutput(encoded, "speaker_proj");
  if (!muOutput || !speakerOutput)
    throw GeneratorError::inferenceFailed("flow_encoder output missing expected fields");
  const Tensor mu = MLArrayUtil::ensureFloat32(*muOutput);
  const Tensor speaker = MLArrayUtil::ensureFloat32(*speakerOutput);
  if (mu.shape().size() != 3 || mu.shape()[0] != 1)
    throw GeneratorError::inferenceFailed("expected mu shape (1, T, D), got " + shapeText(mu.shape()));
  if (mu.shape()[2] != kFlowMelBands)
    throw GeneratorError::inferenceFailed("flow_encoder output dim " + std::to_string(mu.shape()[2]) +
                                          " != 80; estimator expects 80");
  if (speaker.shape() != Shape{1, kFlowMelBands})
    throw GeneratorError::inferenceFailed("expected speaker shape (1, 80), got " +
                                          shapeText(speaker.shape()));
  printLine("[diag] mu " + statsText(mu));
  printLine("[diag] speakerProj " + statsText(speaker));

  const auto schedule = flowTimeSchedule();
  const std::size_t window = static_cast<std::size_t>(kFlowMelBands) * kFlowFrameWindow;
  std::vector<float> x = flowNoise(window);
  const Tensor mask = MLArrayUtil::f32From(flowMask(2 * n, kFlowFrameWindow), {2, 1, kFlowFrameWindow});
  const std::int64_t promptFrames = featShape[1];
  const Tensor cond =
      MLArrayUtil::f32From(flowPromptCond(conditioning.flowPromptFeat.f32(), promptFrames, kFlowFrameWindow),
                           {2, kFlowMelBands, kFlowFrameWindow});
  const Tensor muBatch = MLArrayUtil::f32From(batchMuWithUncond(mu.f32(), mu.shape()[1], kFlowFrameWindow),
                                              {2, kFlowMelBands, kFlowFrameWindow});
  const Tensor spks = MLArrayUtil::f32From(batchSpkWithUncond(speaker.f32()), {2, kFlowMelBands});

  for (int step = 0; step < kFlowSteps; ++step) {
    if (stop.stop_requested()) throw SpeechCancelled();
    const float t = schedule[static_cast<std::size_t>(step)];
    const float next = schedule[static_cast<std::size_t>(step + 1)];
    const float times[] = {t, t};
    const Features out = models.flowEstimator->predict({
        {"x", MLArrayUtil::f32From(batchDoubleWithUncond(x, 2), {2, kFlowMelBands, kFlowFrameWindow})},
        {"mask", mask},
        {"mu", muBatch},
        {"t", MLArrayUtil::f32From(times, {2})},
        {"spks", spks},
        {"cond", cond},
    });
    const Tensor* dxdtOutput = findOutput(out, "dxdt");
    if (!dxdtOutput) throw GeneratorError::inferenceFailed("flow_estimator output missing 'dxdt'");
    const Tensor dxdt = MLArrayUtil::ensureFloat32(*dxdtOutput);
    if (dxdt.count() < static_cast<std::int64_t>(2 * window))
      throw GeneratorError::inferenceFailed("expected dxdt shape (2, 80, 1024), got " +
                                            shapeText(dxdt.shape()));
    const auto velocity = dxdt.f32();
    const MeanStd row0 = meanStd(velocity.subspan(0, window));
    printLine(
        formatText("[diag] step=%2d  t=%.4f  dxdt[cond] mean=%.4f std=%.4f", step, t, row0.mean, row0.std));
    integrateInPlace(x, blendCFG(velocity, kFlowFrameWindow, kFlowGuidanceRate), next - t);
    const MeanStd state = meanStd(x);
    printLine(formatText("[diag]                 → x std=%.4f mean=%.4f", state.std, state.mean));
  }

  const std::int64_t start = std::min<std::int64_t>(promptFrames, kFlowFrameWindow);
  const std::int64_t count = std::min(std::max<std::int64_t>(2 * n - promptFrames, 0), 2 * kept);
  const std::vector<float> frames =
      sliceMelFramesTransposed(x, kFlowMelBands, kFlowFrameWindow, start, count);
  const std::int64_t frameCount = static_cast<std::int64_t>(frames.size()) / kFlowMelBands;
  return MLArrayUtil::f32From(frames, {1, frameCount, kFlowMelBands});
}

std::vector<float> vocode(const ModelSet& models, const Tensor& mel) {
  constexpr std::int64_t kWindow = 2048;
  const Shape& shape = mel.shape();
  if (shape.size() != 3 || shape[0] != 1 || shape[2] != kFlowMelBands || mel.dtype() != DType::float32)
    throw GeneratorError::inferenceFailed("vocode: expected mel shape (1, T, 80), got " + shapeText(shape));
  const std::int64_t frames = std::min(shape[1], kWindow);
  Tensor input = MLArrayUtil::zerosF32({1, kWindow, kFlowMelBands});
  const auto source = mel.f32();
  std::copy_n(source.begin(), frames * kFlowMelBands, input.f32().begin());

  const Features out = models.mel2Wav->predict({{"mel", input}});
  const Tensor* waveform = findOutput(out, "waveform");
  if (!waveform) throw GeneratorError::inferenceFailed("mel2wav output missing 'waveform'");
  const Tensor samples = MLArrayUtil::ensureFloat32(*waveform);
  const std::int64_t hop = samples.shape().empty() ? 0 : samples.shape().back() / kWindow;
  const auto all = samples.f32();
  const std::size_t keep = std::min(static_cast<std::size_t>(hop * frames), all.size());
  return std::vector<float>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep));
}

}  // namespace korvane::tts
