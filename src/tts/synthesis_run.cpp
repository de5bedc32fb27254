#include "tts/synthesis_run.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tts/chatterbox_tokenizer.h"
#include "tts/errors.h"
#include "tts/model_set.h"
#include "tts/speech_diagnostics.h"
#include "tts/voice_encoding.h"
#include "tts/voice_library.h"
#include "tts/waveform_output.h"

namespace fs = std::filesystem;

namespace korvane::tts {

namespace {

VoiceConditioning defaultVoice(const ModelSet& models) {
  return {models.defaultT3SpeakerEmb, models.defaultT3CondPromptTokens, models.defaultFlowPromptToken,
          models.defaultFlowPromptFeat, models.defaultFlowSpeakerEmbedding};
}

struct VoiceFile {
  const char* name;
  Shape shape;
  DType dtype;
  Tensor VoiceConditioning::*field;
};

const std::vector<VoiceFile>& voiceFiles() {
  static const std::vector<VoiceFile> files = {
      {"speaker_emb", {1, 256}, DType::float32, &VoiceConditioning::speakerEmb},
      {"cond_prompt_tokens", {1, 150}, DType::int32, &VoiceConditioning::condPromptTokens},
      {"flow_prompt_token", {1, 157}, DType::int32, &VoiceConditioning::flowPromptToken},
      {"flow_prompt_feat", {1, 314, 80}, DType::float32, &VoiceConditioning::flowPromptFeat},
      {"flow_speaker_embedding", {1, 192}, DType::float32, &VoiceConditioning::flowSpeakerEmbedding},
  };
  return files;
}

std::string loadedLine(const VoiceFile& file, const Tensor& tensor) {
  std::string name = file.name;
  name.resize(std::max<std::size_t>(name.size(), 26), ' ');
  // Built by appending to one string: GCC 12 at -O3 warned falsely (-Wstringop-overflow) of the
  // prefix insert that `"," + std::to_string(...)` becomes once inlined.
  std::string line = "[voice] loaded ";
  line.append(name).append(" shape=").append(shapeText(tensor.shape()));
  if (tensor.dtype() == DType::float32) {
    const TensorStats stats = ModelSet::tensorStats(tensor);
    line.append(" ").append(formatText("mean=%.6g std=%.6g", stats.mean, stats.std));
    return line;
  }
  const std::vector<std::int32_t> values = MLArrayUtil::int32s(tensor);
  line.append(" first10=[");
  for (std::size_t i = 0; i < std::min<std::size_t>(10, values.size()); ++i) {
    if (i > 0) line.push_back(',');
    line.append(std::to_string(values[i]));
  }
  const auto nonzero = std::count_if(values.begin(), values.end(), [](std::int32_t v) { return v != 0; });
  line.append("] nonzero=").append(std::to_string(nonzero)).append("/").append(std::to_string(values.size()));
  return line;
}

// The first `count` characters (code points) of UTF-8 text.
std::string leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

}  // namespace

VoiceConditioning resolveConditioning(const ModelSet& models, const VoiceLibrary& library, const Job& job) {
  if (!job.voiceID) return defaultVoice(models);
  const std::string& id = *job.voiceID;
  const auto folder = library.folderOf(id);
  VoiceConditioning loaded;
  for (const VoiceFile& file : voiceFiles()) {
    try {
      if (!folder) throw std::invalid_argument("not a voice id");
      loaded.*file.field = ModelSet::loadVoiceTensor(*folder, file.name, file.shape, file.dtype);
    } catch (const std::exception& error) {
      printLine("[voice] failed to load " + id + "/" + file.name + ".bin → " + error.what() +
                "; falling back to default");
      return defaultVoice(models);
    }
  }
  for (const VoiceFile& file : voiceFiles()) printLine(loadedLine(file, loaded.*file.field));
  return loaded;
}

void runSynthesis(const ModelSet& models, VoiceLibrary& library, const Job& job, const fs::path& output,
                  const StatusEvent& event, const std::stop_token& stop) {
  auto info = [&](std::string text) { event(Status::info(std::move(text))); };
  auto progress = [&](double fraction) { event(Status::progress(fraction)); };

  checkStop(stop);
  info("Tokenizing…");
  const std::string text = ChatterboxTokenizer::puncNorm(ChatterboxTokenizer::canonicalizeTags(job.text));
  const std::vector<std::int32_t> ids = models.tokenizer->encode(text);
  if (text.find('[') != std::string::npos)
    printLine("[tags] chunk=" + leadingCharacters(text, 80) +
              " ids=" + listText(std::span(ids).first(std::min<std::size_t>(40, ids.size()))));

  VoiceConditioning conditioning;
  if (!job.voiceID) {
    printLine("[run] voiceID=nil");
    conditioning = resolveConditioning(models, library, job);
    info("Using default voice");
  } else {
    const std::string& id = *job.voiceID;
    const std::optional<VoiceLibrary::Voice> voice = library.voice(id);
    const bool encoded = voice && library.isEncoded(*voice);
    printLine("[run] voiceID=" + leadingCharacters(id, 8) + " isEncoded=" + (encoded ? "true" : "false"));
    const std::optional<fs::path> folder = library.folderOf(id);
    if (voice && !encoded && folder) {
      info("Encoding voice: " + voice->name + "…");
      encodeVoice(
          models, library, *folder / "reference.wav", id, true,
          [&](const std::string& step, double fraction) {
            info(step);
            progress(0.02 + 0.05 * fraction);
          },
          stop);
    }
    conditioning = resolveConditioning(models, library, job);
    if (!voice)
      info("Using default voice");
    else if (conditioning.speakerEmb.sharesStorageWith(models.defaultT3SpeakerEmb))
      info("Voice " + voice->name + " couldn't load — using default voice");
    else
      info("Using cloned voice: " + voice->name);
  }

  checkStop(stop);
  std::optional<Tensor> speaker;
  if (job.referencePath && !job.referencePath->empty()) {
    info("Encoding reference voice…");
    speaker = encodeReferenceVoice(models, library, fs::path(*job.referencePath), stop);
  }
  progress(0.1);

  checkStop(stop);
  info("Running text encoder…");
  const PromptContext context =
      encodeText(models, ids, speaker ? &*speaker : nullptr, conditioning, job.exaggeration);
  progress(0.25);

  checkStop(stop);
  info("Synthesizing speech tokens…");
  SamplingRequest request;
  request.cfg = job.cfg;
  request.temperature = job.temperature;
  request.topP = job.topP;
  request.topK = job.topK;
  request.minP = job.minP;
  request.repetitionPenalty = job.repetitionPenalty;
  request.seed = job.seed;
  const std::vector<std::int32_t> tokens = sampleSpeechTokens(
      models, context, request, stop, [&](double f) { progress(0.25 + 0.5 * f); }, info);
  const auto [low, high] = std::minmax_element(tokens.begin(), tokens.end());
  info("[diag] sampled " + std::to_string(tokens.size()) + " speech tokens; range=" +
       std::to_string(tokens.empty() ? -1 : *low) + ".." + std::to_string(tokens.empty() ? -1 : *high) +
       "; first10=" + listText(std::span(tokens).first(std::min<std::size_t>(10, tokens.size()))));
  // Every one of the allowed tokens drawn means no stop token came: the text was not all spoken.
  const auto allowed = static_cast<std::size_t>(
      std::max<std::int64_t>(0, std::min(models.t3Hparams.maxSpeechTokens, kSpeechTokenCap)));
  const bool cut = allowed > 0 && tokens.size() == allowed;
  progress(0.8);

  checkStop(stop);
  info("Generating mel-spectrogram…");
  const Tensor mel = generateMel(models, tokens, conditioning, stop);
  const TensorStats melStats = ModelSet::tensorStats(mel);
  info("[diag] mel shape=" + shapeText(mel.shape()) + " min=" + shortestText(melStats.min) +
       " max=" + shortestText(melStats.max) + " mean=" + shortestText(melStats.mean) +
       " std=" + shortestText(melStats.std));
  progress(0.9);

  checkStop(stop);
  info("Vocoding…");
  std::vector<float> samples = vocode(models, mel);
  if (job.normalizeLoudness) samples = normalizeLoudness(std::move(samples), kNarrationLoudness);
  float smallest = 0, largest = 0, sum = 0, squares = 0;
  if (!samples.empty()) {
    smallest = *std::min_element(samples.begin(), samples.end());
    largest = *std::max_element(samples.begin(), samples.end());
    for (float v : samples) {
      sum += v;
      squares += v * v;
    }
  }
  const float count = static_cast<float>(std::max<std::size_t>(samples.size(), 1));
  info("[diag] waveform samples=" + std::to_string(samples.size()) + " min=" + shortestText(smallest) +
       " max=" + shortestText(largest) + " mean=" + shortestText(sum / count) +
       " rms=" + shortestText(std::sqrt(squares / count)));
  progress(0.97);
  if (cut && models.sampleRate > 0)
    event(Status::cut(static_cast<double>(samples.size()) / models.sampleRate));

  checkStop(stop);
  info("Writing WAV…");
  writeWav(samples, models.sampleRate, output);
  progress(1.0);
  event(Status::finished(output));
}

}  // namespace korvane::tts
