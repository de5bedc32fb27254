#pragma once

// The model stages of one synthesis: the text encoding and speech-token sampling of the token
// model, the mel spectrogram by flow matching, and the vocoder. Each runs its predictions
// synchronously on the caller's thread (a job's worker thread) and fails with
// GeneratorError::inferenceFailed, the inference layer's error, or SpeechCancelled.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "tts/ml_array.h"
#include "tts/ml_model.h"
#include "tts/speech_sampling.h"

namespace korvane::tts {

struct ModelSet;

// A voice: what the token model and the flow stage are conditioned on.
struct VoiceConditioning {
  Tensor speakerEmb;            // [1, 256] f32: the token model's speaker embedding
  Tensor condPromptTokens;      // [1, 150] i32: the reference's speech tokens for the token model
  Tensor flowPromptToken;       // [1, 157] i32: the reference's speech tokens for the flow stage
  Tensor flowPromptFeat;        // [1, 314, 80] f32: the reference's mel frames
  Tensor flowSpeakerEmbedding;  // [1, 192] f32: the flow stage's speaker embedding
};

// The token model's prompt: the conditioning rows followed by the embedded text.
struct PromptContext {
  Tensor embeds;  // [1, C + n, D]
  std::int64_t condLen = 0;
};

// "embeds" of an embedding model for ids [1, n].
Tensor runEmbedding(const Model& model, const Tensor& ids);
// Element-wise sums, in the first tensor's shape.
Tensor addF32(const Tensor& a, const Tensor& b);
// A copy of [1, T, D] whose rows from `row` on are zero.
Tensor zeroRows(const Tensor& sequence, std::int64_t row);

// [start] + ids + [stop] embedded after the conditioning encoder's rows. `speaker` replaces the
// voice's speaker embedding when given.
PromptContext encodeText(const ModelSet& models, std::span<const std::int32_t> tokenIDs,
                         const Tensor* speaker, const VoiceConditioning& conditioning, double exaggeration);

// What a job sets of the sampling.
struct SamplingRequest {
  double cfg = 0;
  double temperature = 1;
  double topP = 1;
  std::int64_t topK = 0;
  double minP = 0;
  double repetitionPenalty = 1;
  std::int64_t seed = 0;
};

// Speech tokens after the prompt, drawn one at a time (see sampleSpeechTokens of
// speech_sampling.h) with the token model's start, stop and limit.
std::vector<std::int32_t> sampleSpeechTokens(const ModelSet& models, const PromptContext& context,
                                             const SamplingRequest& request, const std::stop_token& stop,
                                             const std::function<void(double)>& progress,
                                             const std::function<void(const std::string&)>& log);

// The mel spectrogram [1, T, 80] of the speech tokens in the voice: 25 guided Euler steps of the
// velocity estimator from fixed noise, the prompt's frames cut off. Checks `stop` between steps.
Tensor generateMel(const ModelSet& models, std::span<const std::int32_t> speechTokens,
                   const VoiceConditioning& conditioning, const std::stop_token& stop = {});

// The vocoder's samples for a mel [1, T, 80] (at most 2048 frames).
std::vector<float> vocode(const ModelSet& models, const Tensor& mel);

}  // namespace korvane::tts
