#include "tts/model_set.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#include "tts/engine_file.h"
#include "tts/errors.h"
#include "tts/model_store.h"

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

[[noreturn]] void metadataError(const std::string& what) {
  throw std::runtime_error("metadata.json: " + what);
}

std::int64_t requiredInteger(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) metadataError(std::string("t3_hparams has no \"") + key + "\"");
  if (!found->is_number_integer()) metadataError(std::string("t3_hparams \"") + key + "\" is not an integer");
  return found->get<std::int64_t>();
}

std::optional<std::int64_t> optionalInteger(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_number_integer()) metadataError(std::string("t3_hparams \"") + key + "\" is not an integer");
  return found->get<std::int64_t>();
}

Tensor tensorFromBytes(const std::string& bytes, const Shape& shape, DType type) {
  Tensor tensor(type, shape);
  if (!bytes.empty()) std::memcpy(tensor.bytes(), bytes.data(), bytes.size());
  return tensor;
}

std::optional<fs::path> dumpDirectory() {
  const char* folder = std::getenv("KORVANE_TTS_DUMP_DIR");
  if (!folder || !*folder) return std::nullopt;
  return fs::path(folder);
}

// Writes the bytes to the file; the reason when it could not.
std::optional<std::string> writeDump(const fs::path& file, const std::vector<std::string_view>& parts) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::strerror(errno ? errno : EIO);
  for (std::string_view part : parts) out.write(part.data(), static_cast<std::streamsize>(part.size()));
  out.close();
  if (!out) return "the write failed";
  return std::nullopt;
}

std::string_view bytesOf(const void* data, std::size_t size) {
  return {static_cast<const char*>(data), size};
}

}  // namespace

ModelLookup storeLookup(const ModelStore& store) {
  return [&store](std::string_view name) { return store.url(name); };
}

ModelMetadata ModelMetadata::decode(std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    metadataError(error.what());
  }
  if (!document.is_object()) metadataError("not a JSON object");
  ModelMetadata metadata;
  const auto rate = document.find("sample_rate");
  if (rate == document.end()) metadataError("no \"sample_rate\"");
  if (!rate->is_number()) metadataError("\"sample_rate\" is not a number");
  metadata.sampleRate = rate->get<double>();

  if (const auto conds = document.find("default_conds"); conds != document.end() && !conds->is_null()) {
    if (!conds->is_object()) metadataError("\"default_conds\" is not an object");
    std::map<std::string, DefaultTensorInfo> infos;
    for (const auto& [name, description] : conds->items()) {
      if (!description.is_object()) metadataError("default_conds \"" + name + "\" is not an object");
      const auto shape = description.find("shape");
      const auto dtype = description.find("dtype");
      if (shape == description.end() || !shape->is_array())
        metadataError("default_conds \"" + name + "\" has no shape");
      if (dtype == description.end() || !dtype->is_string())
        metadataError("default_conds \"" + name + "\" has no dtype");
      DefaultTensorInfo info;
      for (const json& dimension : *shape) {
        if (!dimension.is_number_integer() || dimension.get<std::int64_t>() < 0) {
          metadataError("default_conds \"" + name + "\" has a shape that is not a list of sizes");
        }
        info.shape.push_back(dimension.get<std::int64_t>());
      }
      info.dtype = dtype->get<std::string>();
      infos.emplace(name, std::move(info));
    }
    metadata.defaultConds = std::move(infos);
  }

  if (const auto hparams = document.find("t3_hparams"); hparams != document.end() && !hparams->is_null()) {
    if (!hparams->is_object()) metadataError("\"t3_hparams\" is not an object");
    T3Hparams parameters;
    parameters.startTextToken = requiredInteger(*hparams, "start_text_token");
    parameters.stopTextToken = requiredInteger(*hparams, "stop_text_token");
    parameters.startSpeechToken = optionalInteger(*hparams, "start_speech_token");
    parameters.stopSpeechToken = optionalInteger(*hparams, "stop_speech_token");
    parameters.speechCondPromptLen = optionalInteger(*hparams, "speech_cond_prompt_len");
    parameters.maxSpeechTokens = requiredInteger(*hparams, "max_speech_tokens");
    metadata.t3Hparams = parameters;
  }
  return metadata;
}

const std::vector<std::string>& ModelSet::requiredModelNames() {
  static const std::vector<std::string> names = {
      "t3_tfmr",     "t3_text_emb",    "t3_speech_emb", "t3_text_pos_emb", "t3_speech_pos_emb",
      "t3_cond_enc", "t3_speech_head", "flow_encoder",  "flow_estimator",  "mel2wav",
  };
  return names;
}

const std::vector<std::string>& ModelSet::optionalModelNames() {
  static const std::vector<std::string> names = {"voice_encoder", "campplus", "s3_tokenizer"};
  return names;
}

const std::vector<std::string>& ModelSet::defaultTensorNames() {
  static const std::vector<std::string> names = {
      "default_t3_speaker_emb",   "default_t3_cond_prompt_tokens",  "default_flow_prompt_token",
      "default_flow_prompt_feat", "default_flow_speaker_embedding",
  };
  return names;
}

ResolvedURLs ModelSet::resolveModelURLs(const ModelLookup& lookup) {
  std::vector<std::string> missing;
  std::vector<fs::path> required;
  for (const std::string& name : requiredModelNames()) {
    const std::optional<fs::path> location = lookup(name + ".mlpackage");
    if (!location) missing.push_back(name + ".mlpackage");
    required.push_back(location.value_or(fs::path()));
  }
  const std::optional<fs::path> metadata = lookup("metadata.json");
  if (!metadata) missing.push_back("metadata.json");
  if (!missing.empty()) throw GeneratorError::modelsNotInstalled(std::move(missing));
  const std::optional<fs::path> tokenizer = lookup("tokenizer.json");
  if (!tokenizer) throw GeneratorError::modelsNotInstalled({"tokenizer.json"});

  ResolvedURLs urls;
  std::filesystem::path* fields[] = {
      &urls.t3Tfmr,    &urls.t3TextEmb,    &urls.t3SpeechEmb, &urls.t3TextPosEmb,  &urls.t3SpeechPosEmb,
      &urls.t3CondEnc, &urls.t3SpeechHead, &urls.flowEncoder, &urls.flowEstimator, &urls.mel2Wav};
  for (std::size_t i = 0; i < required.size(); ++i) *fields[i] = required[i];
  urls.voiceEncoder = lookup("voice_encoder.mlpackage");
  urls.speakerEncoder = lookup("campplus.mlpackage");
  urls.s3Tokenizer = lookup("s3_tokenizer.mlpackage");
  urls.tokenizer = *tokenizer;
  urls.metadata = *metadata;
  return urls;
}

ModelSet ModelSet::load(const ModelLookup& lookup) {
  const ResolvedURLs urls = resolveModelURLs(lookup);
  ModelSet set;
  set.t3Tfmr = Model::load(urls.t3Tfmr);
  set.t3TextEmb = Model::load(urls.t3TextEmb);
  set.t3SpeechEmb = Model::load(urls.t3SpeechEmb);
  set.t3TextPosEmb = Model::load(urls.t3TextPosEmb);
  set.t3SpeechPosEmb = Model::load(urls.t3SpeechPosEmb);
  set.t3CondEnc = Model::load(urls.t3CondEnc);
  set.t3SpeechHead = Model::load(urls.t3SpeechHead);
  set.flowEncoder = Model::load(urls.flowEncoder);
  set.flowEstimator = Model::load(urls.flowEstimator);
  set.mel2Wav = Model::load(urls.mel2Wav);
  auto optional = [](const std::optional<fs::path>& location) -> std::shared_ptr<const Model> {
    if (!location) return nullptr;
    try {
      return Model::load(*location);
    } catch (const std::exception&) {
      return nullptr;  // an optional model that does not load is simply absent
    }
  };
  set.voiceEncoder = optional(urls.voiceEncoder);
  set.speakerEncoder = optional(urls.speakerEncoder);
  set.s3Tokenizer = optional(urls.s3Tokenizer);

  const ModelMetadata metadata = ModelMetadata::decode(readEngineFile(urls.metadata));
  if (!metadata.defaultConds) {
    throw GeneratorError::modelsNotInstalled({"metadata.default_conds (re-run conversion script v20+)"});
  }
  auto info = [&](const std::string& name) -> std::optional<DefaultTensorInfo> {
    const auto found = metadata.defaultConds->find(name);
    if (found == metadata.defaultConds->end()) return std::nullopt;
    return found->second;
  };
  Tensor* tensors[] = {&set.defaultT3SpeakerEmb, &set.defaultT3CondPromptTokens, &set.defaultFlowPromptToken,
                       &set.defaultFlowPromptFeat, &set.defaultFlowSpeakerEmbedding};
  for (std::size_t i = 0; i < defaultTensorNames().size(); ++i) {
    *tensors[i] = loadTensor(defaultTensorNames()[i], info(defaultTensorNames()[i]), lookup);
  }
  set.t3Hparams = metadata.t3Hparams.value_or(T3Hparams{});
  set.sampleRate = metadata.sampleRate;
  set.tokenizer = std::make_shared<const ChatterboxTokenizer>(ChatterboxTokenizer::load(urls.tokenizer));
  return set;
}

Tensor ModelSet::loadTensor(const std::string& name, const std::optional<DefaultTensorInfo>& info,
                            const ModelLookup& lookup) {
  if (!info) throw GeneratorError::modelsNotInstalled({name + ".bin metadata"});
  const std::optional<fs::path> file = lookup(name + ".bin");
  if (!file) throw GeneratorError::modelsNotInstalled({name + ".bin"});
  DType type;
  if (info->dtype == "float32") {
    type = DType::float32;
  } else if (info->dtype == "int32") {
    type = DType::int32;
  } else {
    throw GeneratorError::inferenceFailed("unsupported tensor dtype: " + info->dtype);
  }
  const std::int64_t expected = elementCount(info->shape) * 4;
  EngineFile in(*file);
  const std::string bytes = in.size() == static_cast<std::uintmax_t>(expected)
                                ? in.read(static_cast<std::uintmax_t>(expected))
                                : std::string();
  if (in.size() != static_cast<std::uintmax_t>(expected) ||
      static_cast<std::int64_t>(bytes.size()) != expected) {
    throw GeneratorError::inferenceFailed(name + ".bin size mismatch: expected " + std::to_string(expected) +
                                          " bytes, got " + std::to_string(in.size()));
  }
  return tensorFromBytes(bytes, info->shape, type);
}

Tensor ModelSet::loadVoiceTensor(const fs::path& dir, const std::string& name, const Shape& shape,
                                 DType dtype) {
  // Sized before it is read: a link to a device or a pipe in place of the file is refused,
  // and a file of another size is never read.
  EngineFile in(dir / (name + ".bin"));
  if (dtype != DType::float32 && dtype != DType::int32) {
    throw GeneratorError::inferenceFailed("unsupported voice tensor dtype");
  }
  const std::int64_t expected = elementCount(shape) * 4;
  const auto mismatch = [&](std::uintmax_t got) {
    return GeneratorError::inferenceFailed("voice tensor " + name + ".bin size mismatch: expected " +
                                           std::to_string(expected) + ", got " + std::to_string(got));
  };
  if (in.size() != static_cast<std::uintmax_t>(expected)) throw mismatch(in.size());
  const std::string bytes = in.read(static_cast<std::uintmax_t>(expected));
  if (static_cast<std::int64_t>(bytes.size()) != expected) throw mismatch(bytes.size());
  return tensorFromBytes(bytes, shape, dtype);
}

TensorStats ModelSet::tensorStats(const Tensor& tensor) {
  if (tensor.dtype() != DType::float32 || tensor.count() == 0) return {};
  std::span<const float> values = tensor.f32();
  float minimum = std::numeric_limits<float>::infinity();
  float maximum = -std::numeric_limits<float>::infinity();
  float sum = 0;
  float squares = 0;
  for (float value : values) {
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
    sum += value;
    squares += value * value;
  }
  const float count = static_cast<float>(values.size());
  const float mean = sum / count;
  const float variance = squares / count - mean * mean;
  return {minimum, maximum, mean, variance < 0 ? 0.0f : std::sqrt(variance)};
}

void ModelSet::dumpMelIfRequested(const std::string& name, const std::vector<std::vector<float>>& rows) {
  const std::optional<fs::path> folder = dumpDirectory();
  if (!folder) return;
  const std::size_t columns = rows.empty() ? 0 : rows.front().size();
  const fs::path file = *folder / (name + ".bin");
  const std::string shape = "(" + std::to_string(rows.size()) + "," + std::to_string(columns) + ")";
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  std::optional<std::string> failure;
  if (rows.size() > limit || columns > limit) {
    failure = "the shape does not fit the header";
  } else {
    const std::int32_t header[2] = {static_cast<std::int32_t>(rows.size()),
                                    static_cast<std::int32_t>(columns)};
    std::vector<std::string_view> parts = {bytesOf(header, sizeof header)};
    for (const std::vector<float>& row : rows)
      parts.push_back(bytesOf(row.data(), row.size() * sizeof(float)));
    failure = writeDump(file, parts);
  }
  if (failure) {
    std::cout << "[mel-dump] could not write " << file.string() << " shape=" << shape << ": " << *failure
              << std::endl;
  } else {
    std::cout << "[mel-dump] wrote " << name << ".bin shape=" << shape << std::endl;
  }
}

void ModelSet::dumpAudioIfRequested(const std::string& name, const std::vector<float>& samples) {
  const std::optional<fs::path> folder = dumpDirectory();
  if (!folder) return;
  const fs::path file = *folder / (name + ".bin");
  const std::optional<std::string> failure =
      writeDump(file, {bytesOf(samples.data(), samples.size() * sizeof(float))});
  if (failure) {
    std::cout << "[audio-dump] could not write " << file.string() << " samples=" << samples.size() << ": "
              << *failure << std::endl;
  } else {
    std::cout << "[audio-dump] wrote " << name << ".bin samples=" << samples.size() << std::endl;
  }
}

}  // namespace korvane::tts
