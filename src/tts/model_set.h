#pragma once

// The speech engine's model set: which models and files it needs, where they are found (through
// the model store), loading them, the model metadata with the default voice, raw tensor files,
// tensor statistics for the diagnostic lines, and the debug dumps.
//
// Required models, in the order in which they are looked up, reported when missing and loaded:
// t3_tfmr, t3_text_emb, t3_speech_emb, t3_text_pos_emb, t3_speech_pos_emb, t3_cond_enc,
// t3_speech_head, flow_encoder, flow_estimator, mel2wav. Optional (voice cloning): voice_encoder,
// campplus, s3_tokenizer. Files: metadata.json, tokenizer.json and the default voice's five
// tensors "<name>.bin" (raw little-endian values, shapes and types from the metadata).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tts/chatterbox_tokenizer.h"
#include "tts/ml_array.h"
#include "tts/ml_model.h"

namespace korvane::tts {

class ModelStore;

// Where a model ("<name>.mlpackage") or a file ("tokenizer.json") can be loaded from.
using ModelLookup = std::function<std::optional<std::filesystem::path>(std::string_view topLevelName)>;

// The lookup through a model store (ModelStore::url).
ModelLookup storeLookup(const ModelStore& store);

// The token model's parameters.
struct T3Hparams {
  std::int64_t startTextToken = 255;
  std::int64_t stopTextToken = 0;
  std::optional<std::int64_t> startSpeechToken;
  std::optional<std::int64_t> stopSpeechToken;
  std::optional<std::int64_t> speechCondPromptLen;
  std::int64_t maxSpeechTokens = 1000;
  friend bool operator==(const T3Hparams&, const T3Hparams&) = default;
};

// A tensor file's description in the metadata.
struct DefaultTensorInfo {
  Shape shape;
  std::string dtype;  // "float32" or "int32"; anything else fails when the tensor is loaded
};

// metadata.json.
struct ModelMetadata {
  double sampleRate = 0;
  std::optional<std::map<std::string, DefaultTensorInfo>> defaultConds;
  std::optional<T3Hparams> t3Hparams;

  // Decodes the JSON text: "sample_rate" (number) is required; "default_conds" entries need
  // "shape" (integers) and "dtype" (string); "t3_hparams", when present, needs its three
  // required keys. Failures throw std::runtime_error beginning "metadata.json: ".
  static ModelMetadata decode(std::string_view json);
};

// The locations that the lookup found.
struct ResolvedURLs {
  std::filesystem::path t3Tfmr, t3TextEmb, t3SpeechEmb, t3TextPosEmb, t3SpeechPosEmb, t3CondEnc, t3SpeechHead,
      flowEncoder, flowEstimator, mel2Wav;
  std::optional<std::filesystem::path> voiceEncoder, speakerEncoder, s3Tokenizer;
  std::filesystem::path tokenizer;
  std::filesystem::path metadata;
};

// min, max, mean and standard deviation of a tensor's elements.
struct TensorStats {
  float min = 0, max = 0, mean = 0, std = 0;
  friend bool operator==(const TensorStats&, const TensorStats&) = default;
};

// The loaded model set. Made once (load) and never changed; a shared, immutable value.
struct ModelSet {
  std::shared_ptr<const Model> t3Tfmr, t3TextEmb, t3SpeechEmb, t3TextPosEmb, t3SpeechPosEmb, t3CondEnc,
      t3SpeechHead, flowEncoder, flowEstimator, mel2Wav;
  // Null when absent or when they failed to load.
  std::shared_ptr<const Model> voiceEncoder, speakerEncoder, s3Tokenizer;

  Tensor defaultT3SpeakerEmb, defaultT3CondPromptTokens, defaultFlowPromptToken, defaultFlowPromptFeat,
      defaultFlowSpeakerEmbedding;
  double sampleRate = 0;
  T3Hparams t3Hparams;
  std::shared_ptr<const ChatterboxTokenizer> tokenizer;

  static const std::vector<std::string>& requiredModelNames();
  static const std::vector<std::string>& optionalModelNames();
  static const std::vector<std::string>& defaultTensorNames();

  // Loads everything: finds the models and files (resolveModelURLs), loads the required models
  // (their failures end the load), the optional ones (failures leave them absent), the metadata,
  // the five default tensors, the parameters (defaults when "t3_hparams" is absent), the sample
  // rate and the tokenizer. Fails with GeneratorError::modelsNotInstalled naming what is missing,
  // GeneratorError::inferenceFailed for a bad tensor file, or the loader's own error. Slow: run it
  // on a worker thread.
  static ModelSet load(const ModelLookup& lookup);

  // The locations of everything, or GeneratorError::modelsNotInstalled: every missing required
  // model as "<name>.mlpackage" then "metadata.json"; once all of them are there, a missing
  // "tokenizer.json" alone.
  static ResolvedURLs resolveModelURLs(const ModelLookup& lookup);

  // A default tensor file "<name>.bin" found by the lookup, with its description.
  static Tensor loadTensor(const std::string& name, const std::optional<DefaultTensorInfo>& info,
                           const ModelLookup& lookup);

  // The file dir/<name>.bin as a tensor of that shape and type (float32 or int32). A missing or
  // unreadable file throws std::filesystem::filesystem_error.
  static Tensor loadVoiceTensor(const std::filesystem::path& dir, const std::string& name, const Shape& shape,
                                DType dtype);

  // (0, 0, 0, 0) for a tensor that is not 32-bit float or has no elements.
  static TensorStats tensorStats(const Tensor& tensor);

  // The debug dumps, written only when $KORVANE_TTS_DUMP_DIR names a folder: a mel as
  // "<name>.bin" (two int32 header values, rows and columns, then the rows' floats) and audio as
  // "<name>.bin" (the samples' floats), each followed by a line on standard output saying it was
  // written ("[mel-dump] wrote …", "[audio-dump] wrote …"), or that it could not be.
  static void dumpMelIfRequested(const std::string& name, const std::vector<std::vector<float>>& rows);
  static void dumpAudioIfRequested(const std::string& name, const std::vector<float>& samples);
};

}  // namespace korvane::tts
