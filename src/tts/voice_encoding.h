#pragma once

// Cloning a voice: a reference recording becomes the five conditioning tensor files of a voice
// folder of the library (speaker_emb, cond_prompt_tokens, flow_prompt_token, flow_prompt_feat,
// flow_speaker_embedding: raw little-endian values), then metadata.json marks it encoded.
//
// Three optional models do the work: voice_encoder (the token model's speaker embedding, from
// 160-frame partials of a 40-band mel), campplus (the flow stage's speaker embedding, from an
// 80-band filterbank) and s3_tokenizer (the reference's speech tokens, from 30 s of 128-band mel);
// the flow stage's prompt mel is computed directly at 24 kHz.

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "tts/ml_array.h"
#include "tts/ml_model.h"

namespace korvane::tts {

struct ModelSet;
class VoiceLibrary;

// A step of an encoding: its text and how far the encoding is (0…1).
using VoiceEncodingEvent = std::function<void(const std::string& text, double fraction)>;

// Encodes the recording `reference` into the library's folder of `voiceId`. A library voice
// (requireTokens) fails at once without the speech tokenizer model ("s3_tokenizer model is not
// installed"), since a voice without its token files never counts as encoded. Every output's
// value count is checked before anything is written, and metadata.json comes last, so a failed
// or cancelled encoding never marks the voice encoded. Errors: AudioReadError,
// GeneratorError::inferenceFailed, the inference layer's, file errors, SpeechCancelled (checked
// before each step).
void encodeVoice(const ModelSet& models, VoiceLibrary& library, const std::filesystem::path& reference,
                 const std::string& voiceId, bool requireTokens, const VoiceEncodingEvent& event,
                 const std::stop_token& stop = {});

// The token model's speaker embedding [1, 256] of a recording, encoded through a temporary
// "_inline-" folder that is removed however the encoding ends.
Tensor encodeReferenceVoice(const ModelSet& models, VoiceLibrary& library,
                            const std::filesystem::path& reference, const std::stop_token& stop = {});

// One encoder prediction over the frames (at least 20), trying the input names `inputName`,
// "features", "mels", "fbank", "feature", "mel" until one is accepted, and taking the output
// `outputName`, "embedding", "embeds" or "output".
Tensor runEncoder(const Model& model, const std::string& inputName, const std::string& outputName,
                  const std::vector<std::vector<float>>& frames, int bands);

// How many 160-frame partials (77 frames apart) the voice encoder takes of T frames.
int voiceEncoderPartialCount(std::int64_t frames);

// The mean of the partials' first 256 values, L2-normalised, as [1, 256].
Tensor runVoiceEncoderPartials(const Model& model, std::vector<std::vector<float>> frames);

}  // namespace korvane::tts
