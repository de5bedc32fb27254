#include "tts/voice_encoding.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "model/json_io.h"
#include "model/uuid.h"
#include "tts/audio_reader.h"
#include "tts/errors.h"
#include "tts/mel_spectrogram.h"
#include "tts/model_set.h"
#include "tts/speech_diagnostics.h"
#include "tts/speech_sampling.h"
#include "tts/voice_library.h"

namespace fs = std::filesystem;

namespace korvane::tts {

namespace {

constexpr int kMinEncoderFrames = 20;
constexpr int kPartialFrames = 160;
constexpr int kPartialStep = 77;
constexpr int kSpeakerValues = 256;
constexpr int kFlowSpeakerValues = 192;
constexpr std::size_t kTokenizerSamples = 480000;  // 30 s at 16 kHz
constexpr int kTokenizerFrames = 3000;
constexpr int kTokenizerBands = 128;
constexpr int kPromptFrames = 314;
constexpr int kPromptBands = 80;

std::string quotedNameArray(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + names[i] + "\"";
  }
  return text + "]";
}

// Writes a tensor's raw elements (32-bit float or integer) to a file, atomically.
void writeMLArray(const Tensor& tensor, const fs::path& file) {
  if (tensor.dtype() != DType::float32 && tensor.dtype() != DType::int32)
    throw GeneratorError::inferenceFailed("unsupported tensor data type for write");
  json::writeFileAtomically(
      file, std::string_view(reinterpret_cast<const char*>(tensor.bytes()), tensor.byteCount()));
}

// The first `count` codes (0 beyond the list) as [1, count].
Tensor tokenPrefix(const std::vector<std::int32_t>& codes, std::size_t count) {
  std::vector<std::int32_t> values(count, 0);
  std::copy_n(codes.begin(), std::min(count, codes.size()), values.begin());
  return MLArrayUtil::i32From(values);
}

struct MelSummary {
  float mean = 0, std = 0, min = 0, max = 0;
};

MelSummary summarise(const std::vector<std::vector<float>>& frames) {
  double sum = 0, squares = 0, count = 0;
  float low = frames.front().front(), high = low;
  for (const auto& frame : frames)
    for (float v : frame) {
      sum += v;
      squares += double(v) * v;
      count += 1;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  const double mean = sum / count;
  return {float(mean), float(std::sqrt(std::max(0.0, squares / count - mean * mean))), low, high};
}

void printMelDebug(const char* name, const std::vector<std::vector<float>>& frames) {
  if (frames.empty() || frames.front().empty()) return;
  const MelSummary s = summarise(frames);
  printLine(formatText("[mel-debug] %s mel frames=%d mean=%.4f std=%.4f min=%.4f max=%.4f", name,
                       static_cast<int>(frames.size()), s.mean, s.std, s.min, s.max));
}

}  // namespace

int voiceEncoderPartialCount(std::int64_t frames) {
  if (frames <= kPartialFrames - 1) return 1;
  std::int64_t n = (frames - 83) / kPartialStep;
  // One more partial when it would find at least 80 % of its frames.
  if (static_cast<double>(frames - kPartialStep * n) / kPartialFrames >= 0.8) ++n;
  return static_cast<int>(std::max<std::int64_t>(n, 1));
}

Tensor runEncoder(const Model& model, const std::string& inputName, const std::string& outputName,
                  const std::vector<std::vector<float>>& frames, int bands) {
  const std::int64_t T = static_cast<std::int64_t>(frames.size());
  if (T < kMinEncoderFrames)
    throw GeneratorError::inferenceFailed("reference audio too short — need at least " +
                                          std::to_string(kMinEncoderFrames) + " mel frames, got " +
                                          std::to_string(T));
  Tensor input(DType::float32, {1, T, bands});
  auto values = input.f32();
  for (std::size_t t = 0; t < frames.size(); ++t) {
    const std::size_t width = std::min(frames[t].size(), static_cast<std::size_t>(bands));
    std::copy_n(frames[t].begin(), width, values.begin() + static_cast<std::ptrdiff_t>(t * bands));
  }

  std::vector<std::string> candidates;
  for (const std::string& name : {inputName, std::string("features"), std::string("mels"),
                                  std::string("fbank"), std::string("feature"), std::string("mel")})
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) candidates.push_back(name);
  const std::vector<std::string> outputNames = {outputName, "embedding", "embeds", "output"};

  std::string lastError;
  for (const std::string& candidate : candidates) {
    Features outputs;
    try {
      outputs = model.predict({{candidate, input}});
    } catch (const std::exception& error) {
      lastError = error.what();
      continue;
    }
    for (const std::string& name : outputNames) {
      const auto it = outputs.find(name);
      if (it != outputs.end()) return MLArrayUtil::ensureFloat32(it->second);
    }
    throw GeneratorError::inferenceFailed("encoder output not found (looked for " +
                                          quotedNameArray(outputNames) + ")");
  }
  throw GeneratorError::inferenceFailed("encoder rejected all input-name candidates " +
                                        quotedNameArray(candidates) + ": " +
                                        (lastError.empty() ? std::string("unknown") : lastError));
}

Tensor runVoiceEncoderPartials(const Model& model, std::vector<std::vector<float>> frames) {
  const int partials = voiceEncoderPartialCount(static_cast<std::int64_t>(frames.size()));
  const std::size_t needed = static_cast<std::size_t>(kPartialFrames + kPartialStep * (partials - 1));
  const std::size_t width = frames.empty() ? 40 : frames.front().size();
  if (frames.size() < needed) frames.resize(needed, std::vector<float>(width, 0.0f));

  std::vector<float> sum(kSpeakerValues, 0.0f);
  for (int i = 0; i < partials; ++i) {
    const auto first = frames.begin() + static_cast<std::ptrdiff_t>(i) * kPartialStep;
    const std::vector<std::vector<float>> partial(first, first + kPartialFrames);
    const Tensor embedding = runEncoder(model, "mels", "embedding", partial, static_cast<int>(width));
    const auto values = embedding.f32();
    if (values.size() < static_cast<std::size_t>(kSpeakerValues))
      throw GeneratorError::inferenceFailed("voice_encoder gave " + std::to_string(values.size()) +
                                            " values; at least 256 are needed");
    for (int k = 0; k < kSpeakerValues; ++k)
      sum[static_cast<std::size_t>(k)] += values[static_cast<std::size_t>(k)];
  }
  float squares = 0;
  for (float& v : sum) {
    v /= static_cast<float>(partials);
    squares += v * v;
  }
  const float norm = std::sqrt(std::max(1e-12f, squares));
  for (float& v : sum) v /= norm;
  return MLArrayUtil::f32From(sum, {1, kSpeakerValues});
}

void encodeVoice(const ModelSet& models, VoiceLibrary& library, const fs::path& reference,
                 const std::string& voiceId, bool requireTokens, const VoiceEncodingEvent& event,
                 const std::stop_token& stop) {
  auto report = [&](const char* text, double fraction) {
    if (event) event(text, fraction);
  };
  if (!models.voiceEncoder) throw GeneratorError::inferenceFailed("voice_encoder model is not installed");
  if (!models.speakerEncoder) throw GeneratorError::inferenceFailed("campplus model is not installed");
  if (requireTokens && !models.s3Tokenizer)
    throw GeneratorError::inferenceFailed("s3_tokenizer model is not installed");
  const auto folder = library.folderOf(voiceId);
  if (!folder) throw GeneratorError::inferenceFailed("\"" + voiceId + "\" is not a voice id");

  checkStop(stop);
  report("Loading audio…", 0.1);
  std::vector<float> audio16k = AudioReader::read(reference, 16000, 30);
  if (audio16k.empty()) throw GeneratorError::inferenceFailed("reference audio is empty");

  checkStop(stop);
  report("Computing VE mel…", 0.3);
  const auto veMel = MelSpectrogram(MelSpectrogram::Preset::veMel).compute(audio16k);
  ModelSet::dumpMelIfRequested("ve_mel", veMel);
  ModelSet::dumpAudioIfRequested("audio16k", audio16k);
  const Tensor speakerEmb = runVoiceEncoderPartials(*models.voiceEncoder, veMel);

  checkStop(stop);
  report("Computing CAMPPlus fbank…", 0.6);
  const auto fbank = MelSpectrogram(MelSpectrogram::Preset::campplusFbank).compute(audio16k);
  ModelSet::dumpMelIfRequested("campplus_mel", fbank);
  const Tensor flowSpeaker = runEncoder(*models.speakerEncoder, "features", "embedding", fbank, 80);
  // The loader takes exactly 192 values: a voice written with another count would be marked
  // encoded yet never load.
  if (flowSpeaker.count() != kFlowSpeakerValues)
    throw GeneratorError::inferenceFailed("campplus gave " + std::to_string(flowSpeaker.count()) +
                                          " values; 192 are needed");

  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) throw fs::filesystem_error("Cannot create the voice folder", *folder, ec);
  writeMLArray(speakerEmb, *folder / "speaker_emb.bin");
  writeMLArray(flowSpeaker, *folder / "flow_speaker_embedding.bin");

  if (models.s3Tokenizer) {
    checkStop(stop);
    report("Tokenizing reference…", 0.7);
    audio16k.resize(kTokenizerSamples, 0.0f);
    const auto tokMel = MelSpectrogram(MelSpectrogram::Preset::s3tokMel).compute(audio16k);
    ModelSet::dumpMelIfRequested("s3tok_mel", tokMel);
    printMelDebug("s3tok", tokMel);
    Tensor mel(DType::float32, {1, kTokenizerBands, kTokenizerFrames});
    auto values = mel.f32();
    const std::size_t frames = std::min<std::size_t>(tokMel.size(), kTokenizerFrames);
    for (std::size_t t = 0; t < frames; ++t)
      for (std::size_t b = 0; b < std::min<std::size_t>(tokMel[t].size(), kTokenizerBands); ++b)
        values[b * kTokenizerFrames + t] = tokMel[t][b];
    const Features out = models.s3Tokenizer->predict({{"mel", mel}});
    const auto codes = out.find("codes");
    if (codes == out.end()) throw GeneratorError::inferenceFailed("s3_tokenizer output 'codes' missing");
    if (codes->second.dtype() != DType::int32)
      throw GeneratorError::inferenceFailed("s3_tokenizer codes dtype unexpected: " +
                                            std::to_string(static_cast<int>(codes->second.dtype())));
    const std::vector<std::int32_t> list = MLArrayUtil::int32s(codes->second);
    writeMLArray(tokenPrefix(list, 150), *folder / "cond_prompt_tokens.bin");
    writeMLArray(tokenPrefix(list, 157), *folder / "flow_prompt_token.bin");
  }

  checkStop(stop);
  report("Computing prompt mel…", 0.85);
  const std::vector<float> audio24k = AudioReader::read(reference, 24000, 30);
  float squares = 0, peak = 0;
  for (float v : audio24k) {
    squares += v * v;
    peak = std::max(peak, std::fabs(v));
  }
  printLine(
      formatText("[mel-debug] audio24k samples=%d rms=%.4f peak=%.4f", static_cast<int>(audio24k.size()),
                 std::sqrt(squares / static_cast<float>(std::max<std::size_t>(audio24k.size(), 1))), peak));
  const auto promptMel = MelSpectrogram(MelSpectrogram::Preset::s3genMel).compute(audio24k);
  ModelSet::dumpMelIfRequested("s3gen_mel", promptMel);
  ModelSet::dumpAudioIfRequested("audio24k", audio24k);
  printMelDebug("s3gen", promptMel);
  Tensor feat(DType::float32, {1, kPromptFrames, kPromptBands});
  auto featValues = feat.f32();
  for (std::size_t t = 0; t < std::min<std::size_t>(promptMel.size(), kPromptFrames); ++t)
    std::copy_n(promptMel[t].begin(), std::min<std::size_t>(promptMel[t].size(), kPromptBands),
                featValues.begin() + static_cast<std::ptrdiff_t>(t * kPromptBands));
  writeMLArray(feat, *folder / "flow_prompt_feat.bin");

  library.writeVoicePipelineVersion(voiceId);
  const TensorStats a = ModelSet::tensorStats(speakerEmb);
  const TensorStats b = ModelSet::tensorStats(flowSpeaker);
  printLine(formatText(
      "[voice] encoded %s — speaker_emb mean=%.6g std=%.6g; flow_speaker_embedding mean=%.6g std=%.6g",
      voiceId.c_str(), a.mean, a.std, b.mean, b.std));
  report("Done", 1.0);
}

Tensor encodeReferenceVoice(const ModelSet& models, VoiceLibrary& library, const fs::path& reference,
                            const std::stop_token& stop) {
  const std::string id = std::string(VoiceLibrary::kInlinePrefix) + Uuid::generate().toString().substr(0, 8);
  const fs::path folder = *library.folderOf(id);
  struct RemoveFolder {
    fs::path folder;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } removeFolder{folder};
  encodeVoice(models, library, reference, id, false, {}, stop);
  return ModelSet::loadVoiceTensor(folder, "speaker_emb", {1, kSpeakerValues}, DType::float32);
}

}  // namespace korvane::tts
