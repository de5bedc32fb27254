#include "platform/recognition/pocketsphinx/pocketsphinx_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/media/audio_decoder.h"
#include "platform/recognition/pocketsphinx/punctuation.h"

namespace korvane::recognition {

namespace {

constexpr int kSampleRate = 16000;
// Samples handed to the recogniser at a time: its voice activity detection looks at each block,
// so utterances end within this much (128 ms) of the speech.
constexpr std::size_t kFeedSamples = 2048;
// The name of the decoder's one search, by language model or grammar.
constexpr const char* kSearch = "speech";

struct ConfigDeleter {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};

// The recogniser writes its progress and configuration to stderr unless told otherwise; its
// log sink is one for the whole process.
void silenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool isFiller(const std::string& word) {
  return word.empty() || word == "<s>" || word == "</s>" || word == "<sil>" || word == "(NULL)" ||
         word.front() == '[' || word.front() == '+';
}

// "read(2)" is the second pronunciation of "read".
std::string baseWord(std::string word) {
  if (word.size() > 2 && word.back() == ')') {
    const std::size_t open = word.rfind('(');
    if (open != std::string::npos && open > 0) word.resize(open);
  }
  return word;
}

// The library cannot be interrupted inside a load, so the model is loaded in its parts (the
// acoustic model and the dictionary, then the language model or grammar) and the stop is looked
// at between them: a stop during the load ends it when the part being loaded is in.
class Decoder {
 public:
  // Empty when `stop` came before the model was loaded.
  static std::optional<Decoder> load(const PocketsphinxRecognizer::Options& options,
                                     const std::stop_token& stop) {
    silenceLibraryLog();
    if (stop.stop_requested()) return std::nullopt;
    Decoder decoder;
    const std::string hmm = options.model.acousticModel.string();
    const std::string dict = options.model.dictionary.string();
    decoder.config_.reset(
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), nullptr));
    if (decoder.config_) decoder.decoder_.reset(ps_init(decoder.config_.get()));
    if (!decoder.decoder_) throw RecognitionError("The speech recogniser could not load its model.");
    if (stop.stop_requested()) return std::nullopt;
    ps_decoder_t* ps = decoder.decoder_.get();
    const std::string search =
        options.grammar ? options.grammar->string() : options.model.languageModel.string();
    const int added = options.grammar ? ps_set_jsgf_file(ps, kSearch, search.c_str())
                                      : ps_set_lm_file(ps, kSearch, search.c_str());
    if (added < 0 || ps_set_search(ps, kSearch) < 0)
      throw RecognitionError("The speech recogniser could not load its model.");
    if (stop.stop_requested()) return std::nullopt;
    decoder.frameRate_ = static_cast<double>(cmd_ln_int32_r(decoder.config_.get(), "-frate"));
    if (decoder.frameRate_ <= 0) decoder.frameRate_ = 100.0;
    if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0)
      throw RecognitionError("The speech recogniser could not start.");
    return decoder;
  }

  // Feeds samples; collects the words of every utterance that ends in them.
  void feed(const std::int16_t* samples, std::size_t count) {
    while (count > 0) {
      const std::size_t n = std::min(count, kFeedSamples);
      if (ps_process_raw(decoder_.get(), samples, n, FALSE, FALSE) < 0)
        throw RecognitionError("The speech recogniser failed on the audio.");
      const bool inSpeech = ps_get_in_speech(decoder_.get()) != 0;
      if (inSpeech) {
        inUtterance_ = true;
      } else if (inUtterance_) {
        endUtterance();
        if (ps_start_utt(decoder_.get()) < 0)
          throw RecognitionError("The speech recogniser could not start.");
      }
      samples += n;
      count -= n;
    }
  }

  // Ends the last utterance; the words, in order.
  std::vector<TranscriptWord> finish() {
    endUtterance();
    return std::move(words_);
  }

 private:
  void endUtterance() {
    inUtterance_ = false;
    if (ps_end_utt(decoder_.get()) < 0) return;
    logmath_t* logmath = ps_get_logmath(decoder_.get());
    for (ps_seg_t* seg = ps_seg_iter(decoder_.get()); seg; seg = ps_seg_next(seg)) {
      const char* text = ps_seg_word(seg);
      const std::string word = baseWord(text ? text : "");
      if (isFiller(word)) continue;
      int start = 0, end = 0;
      ps_seg_frames(seg, &start, &end);
      int32 acoustic = 0, language = 0, backoff = 0;
      const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
      words_.push_back({word, start * 1000.0 / frameRate_, (end + 1) * 1000.0 / frameRate_,
                        std::clamp(posterior, 0.0, 1.0)});
    }
  }

  std::unique_ptr<cmd_ln_t, ConfigDeleter> config_;
  std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder_;
  double frameRate_ = 100.0;
  bool inUtterance_ = false;
  std::vector<TranscriptWord> words_;

  Decoder() = default;
};

}  // namespace

PocketsphinxRecognizer::PocketsphinxRecognizer(Options options) : options_(std::move(options)) {}

bool PocketsphinxRecognizer::isAvailable(const std::string& localeIdentifier) const {
  return SpeechModel::coversLocale(localeIdentifier) && options_.model.isInstalled();
}

Recognition PocketsphinxRecognizer::recognize(const std::filesystem::path& audioFile,
                                              const std::string& localeIdentifier,
                                              const std::function<void(double fraction)>& progress,
                                              std::stop_token stop) {
  if (!isAvailable(localeIdentifier))
    throw RecognitionError("Speech recognition not available for " + localeIdentifier);
  // Stopped: nothing is read or recognised, and no progress is told.
  if (stop.stop_requested()) return {};
  media::Result<media::AudioDecoder> decoder =
      media::AudioDecoder::open(audioFile, media::AudioFormat{kSampleRate, 1, media::SampleFormat::int16});
  if (!decoder) throw RecognitionError("The audio file could not be read: " + decoder.error().message);
  const double seconds = decoder->duration() ? decoder->duration()->seconds() : 0.0;
  const double totalSamples = seconds * kSampleRate;

  std::optional<Decoder> loaded = Decoder::load(options_, stop);
  if (!loaded) return {};
  Decoder& recognizer = *loaded;
  media::AudioBuffer buffer;
  std::int64_t fed = 0;
  while (!stop.stop_requested()) {
    media::Result<bool> more = decoder->read(buffer);
    if (!more) throw RecognitionError("The audio file could not be read: " + more.error().message);
    if (!*more) break;
    recognizer.feed(buffer.int16.data(), static_cast<std::size_t>(buffer.frameCount));
    fed += buffer.frameCount;
    if (progress) progress(totalSamples > 0 ? std::min(1.0, static_cast<double>(fed) / totalSamples) : 0.0);
  }
  Recognition recognition;
  recognition.words = recognizer.finish();
  recognition.noSpeech = recognition.words.empty();
  punctuate(recognition.words, options_.sentencePauseMs);
  if (progress && !stop.stop_requested()) progress(1.0);
  return recognition;
}

}  // namespace korvane::recognition
