#include "tts/synthesis_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <numbers>

#include "speech_models.h"
#include "support/media_fixtures.h"
#include "support/pump_until.h"
#include "tts/audio_reader.h"
#include "tts/chatterbox_tokenizer.h"
#include "tts/errors.h"
#include "tts/speech_generator.h"
#include "tts/voice_library.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;

// A status as the tests compare it: the text; the diagnostic lines by their first two words; a
// progress value to four places.
std::string describe(const Status& status) {
  switch (status.kind) {
    case Status::Kind::info:
      if (status.text.starts_with("[diag] ")) return status.text.substr(0, status.text.find(' ', 7));
      return status.text;
    case Status::Kind::progress: {
      char text[16];
      std::snprintf(text, sizeof text, "%.4f", status.fraction);
      return text;
    }
    case Status::Kind::finished:
      return "finished " + status.output.filename().string();
    case Status::Kind::cut:
      return "cut";
  }
  return {};
}

std::vector<std::string> describeAll(const std::vector<Status>& statuses) {
  std::vector<std::string> out;
  for (const Status& s : statuses) out.push_back(describe(s));
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

Job plainJob(std::string text = "hello there") {
  Job job;
  job.text = std::move(text);
  job.cfg = 0.5;
  job.temperature = 0.8;
  job.topP = 0.95;
  job.topK = 1000;
  job.minP = 0.05;
  job.repetitionPenalty = 1.2;
  job.seed = 42;
  job.exaggeration = 0.5;
  return job;
}

// The number of speech tokens the stand-in models give a text: 48 − (C + n + 1) (see speech_stages_test).
std::int64_t expectedTokens(const ModelSet& models, const std::string& text) {
  const auto ids =
      models.tokenizer->encode(ChatterboxTokenizer::puncNorm(ChatterboxTokenizer::canonicalizeTags(text)));
  return 48 - (fixture::kCondRows + static_cast<std::int64_t>(ids.size()) + 2 + 1);
}

// The statuses of a default-voice run of `tokens` speech tokens.
std::vector<std::string> defaultVoiceSequence(std::int64_t tokens) {
  std::vector<std::string> expected = {"Tokenizing…", "Using default voice",
                                       "0.1000",      "Running text encoder…",
                                       "0.2500",      "Synthesizing speech tokens…"};
  for (std::int64_t step = 0; step < tokens; step += 10) {
    char text[16];
    std::snprintf(text, sizeof text, "%.4f", 0.25 + 0.5 * static_cast<double>(step) / 240.0);
    expected.push_back(text);
  }
  for (const char* s :
       {"[diag] sampled", "0.8000", "Generating mel-spectrogram…", "[diag] mel", "0.9000", "Vocoding…",
        "[diag] waveform", "0.9700", "Writing WAV…", "1.0000", "finished out.wav"})
    expected.push_back(s);
  return expected;
}

void writeReference(const fs::path& file, double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(16000 * seconds));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 150 * i / 16000.0) +
                                           3000 * std::sin(2 * std::numbers::pi * 900 * i / 16000.0));
  ASSERT_TRUE(test::writeWav(file, 16000, 1, samples));
}

class SynthesisRunTest : public ::testing::Test {
 protected:
  std::vector<Status> run(const Job& job, const ModelSet& models = test_models::standard()) {
    std::vector<Status> statuses;
    runSynthesis(models, library_, job, dir_ / "out.wav", [&](const Status& s) { statuses.push_back(s); });
    return statuses;
  }
  test::TempDir dir_;
  VoiceLibrary library_{dir_ / "Voices"};
};

TEST_F(SynthesisRunTest, TheDefaultVoiceFromTextToWav) {
  const ModelSet& models = test_models::standard();
  const Job job = plainJob();
  const std::vector<Status> statuses = run(job);
  const std::int64_t tokens = expectedTokens(models, job.text);
  EXPECT_EQ(describeAll(statuses), defaultVoiceSequence(tokens));
  EXPECT_EQ(statuses.back().output, dir_ / "out.wav");

  const auto sampled = std::find_if(statuses.begin(), statuses.end(),
                                    [](const Status& s) { return s.text.starts_with("[diag] sampled"); });
  const std::int64_t first = 48 - tokens;  // the rows before the first drawn token: C + n + 1
  EXPECT_EQ(
      sampled->text, "[diag] sampled " + std::to_string(tokens) +
                         " speech tokens; range=" + std::to_string(10 + first) + ".." +
                         std::to_string(10 + first + tokens - 1) + "; first10=[" +
                         [&] {
                           std::string list;
                           for (std::int64_t i = 0; i < 10; ++i)
                             list += (i ? ", " : "") + std::to_string(10 + first + i);
                           return list;
                         }() +
                         "]");

  // With loudness left alone the file holds the vocoder's samples as they came: two mel frames per
  // token, four samples per frame.
  const std::vector<float> written = AudioReader::read(dir_ / "out.wav", fixture::kSampleRate, 30);
  EXPECT_EQ(static_cast<std::int64_t>(written.size()), tokens * 2 * fixture::kVocoderHop);
  const VoiceConditioning voice = resolveConditioning(models, library_, job);
  std::vector<std::int32_t> ids(static_cast<std::size_t>(tokens));
  for (std::int64_t i = 0; i < tokens; ++i)
    ids[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(10 + first + i);
  EXPECT_EQ(written, vocode(models, generateMel(models, ids, voice)));

  // Loudness on: the level moves, the length stays.
  Job louder = job;
  louder.normalizeLoudness = true;
  run(louder);
  EXPECT_EQ(AudioReader::read(dir_ / "out.wav", fixture::kSampleRate, 30).size(), written.size());
  EXPECT_NE(AudioReader::read(dir_ / "out.wav", fixture::kSampleRate, 30), written);
}

TEST_F(SynthesisRunTest, ALibraryVoiceIsEncodedOnFirstUseOnly) {
  writeReference(dir_ / "me.wav", 1.0);
  const auto voice = library_.add("Me", dir_ / "me.wav");
  Job job = plainJob();
  job.voiceID = voice.id;

  const auto first = describeAll(run(job));
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[1], "Encoding voice: Me…");
  EXPECT_TRUE(contains(first, "Loading audio…"));
  EXPECT_TRUE(contains(first, "0.0250"));  // 0.02 + 0.05 × 0.1
  EXPECT_TRUE(contains(first, "0.0700"));  // … × 1.0
  EXPECT_TRUE(contains(first, "Using cloned voice: Me"));
  EXPECT_TRUE(library_.isEncoded(voice));

  const auto second = describeAll(run(job));
  EXPECT_EQ(second[1], "Using cloned voice: Me");
  EXPECT_FALSE(contains(second, "Loading audio…"));

  // A tensor file gone: not encoded, encoded again.
  fs::remove(dir_ / "Voices" / voice.id / "cond_prompt_tokens.bin");
  EXPECT_EQ(describeAll(run(job))[1], "Encoding voice: Me…");
}

// Tensor files damaged in the ways a hostile neighbour would (a pipe that never sends, a link
// to a device that never ends, a link out of the folder, another size): the run never waits
// on one nor reads more than a tensor's size, the voice counts as not encoded, is encoded
// again from its reference and speaks; whatever a link pointed at stays as it was.
TEST_F(SynthesisRunTest, DamagedTensorFilesAreEncodedAgainNeverWaitedOnOrFollowed) {
  writeReference(dir_ / "me.wav", 1.0);
  const auto voice = library_.add("Me", dir_ / "me.wav");
  Job job = plainJob();
  job.voiceID = voice.id;
  ASSERT_TRUE(contains(describeAll(run(job)), "Using cloned voice: Me"));
  const fs::path folder = dir_ / "Voices" / voice.id;
  const fs::path outside = dir_ / "outside.bin";

  struct Case {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"a pipe", "speaker_emb.bin",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       }},
      {"a link to /dev/zero", "flow_speaker_embedding.bin",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink("/dev/zero", file);
       }},
      {"a link to a file of its size elsewhere", "cond_prompt_tokens.bin",
       [&](const fs::path& file) {
         fs::copy_file(file, outside, fs::copy_options::overwrite_existing);
         fs::remove(file);
         fs::create_symlink(outside, file);
       }},
      {"another size", "flow_prompt_feat.bin", [](const fs::path& file) { fs::resize_file(file, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage(folder / c.file);
    EXPECT_FALSE(library_.isEncoded(voice));
    const auto statuses = describeAll(run(job));
    EXPECT_EQ(statuses.at(1), "Encoding voice: Me…");
    EXPECT_TRUE(contains(statuses, "Using cloned voice: Me"));
    EXPECT_EQ(statuses.back(), "finished out.wav");
    EXPECT_EQ(fs::symlink_status(folder / c.file).type(), fs::file_type::regular);
    EXPECT_TRUE(library_.isEncoded(voice));
  }
  EXPECT_EQ(fs::file_size(outside), VoiceLibrary::conditioningFileBytes[1]);
  EXPECT_EQ(fs::symlink_status(outside).type(), fs::file_type::regular);
}

TEST_F(SynthesisRunTest, VoicesThatAreNotInTheLibrary) {
  for (const char* id : {"00000000-0000-4000-8000-000000000000", "../../elsewhere", "_inline-0A1B2C3D"}) {
    Job job = plainJob();
    job.voiceID = id;
    const auto statuses = describeAll(run(job));
    EXPECT_EQ(statuses[1], "Using default voice") << id;
    EXPECT_FALSE(contains(statuses, "Loading audio…")) << id;
  }
}

TEST_F(SynthesisRunTest, AReferenceRecordingGivesTheSpeakerOfOneJob) {
  writeReference(dir_ / "ref.wav", 1.0);
  writeReference(dir_ / "me.wav", 1.0);
  const auto voice = library_.add("Me", dir_ / "me.wav");
  Job job = plainJob();
  job.voiceID = voice.id;
  job.referencePath = (dir_ / "ref.wav").string();
  const auto statuses = describeAll(run(job));
  const auto at = std::find(statuses.begin(), statuses.end(), "Encoding reference voice…");
  ASSERT_NE(at, statuses.end());
  EXPECT_EQ(*(at - 1), "Using cloned voice: Me");
  EXPECT_EQ(*(at + 1), "0.1000");
  EXPECT_EQ(library_.voices().size(), 1u);
  for (const auto& entry : fs::directory_iterator(library_.rootURL()))
    EXPECT_FALSE(VoiceLibrary::isInlineVoiceId(entry.path().filename().string()));

  job.voiceID.reset();
  job.referencePath = "";
  EXPECT_FALSE(contains(describeAll(run(job)), "Encoding reference voice…"))
      << "an empty path is no reference";

  job.referencePath = (dir_ / "missing.wav").string();
  EXPECT_THROW(run(job), AudioReadError);
}

TEST_F(SynthesisRunTest, FailuresAndCancellation) {
  writeReference(dir_ / "me.wav", 1.0);
  const auto voice = library_.add("Me", dir_ / "me.wav");
  const ModelSet noTokenizer = test_models::variant(
      dir_ / "set", [](const fs::path& folder) { fs::remove_all(folder / "s3_tokenizer.mlmodelc"); });
  Job job = plainJob();
  job.voiceID = voice.id;
  try {
    run(job, noTokenizer);
    ADD_FAILURE() << "a voice without its tokens was spoken";
  } catch (const GeneratorError& error) {
    EXPECT_STREQ(error.what(), "TTS inference failed: s3_tokenizer model is not installed");
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
  EXPECT_FALSE(library_.isEncoded(voice));

  // A stop asked for while a stage runs ends the run at its next check: nothing after it.
  std::stop_source stop;
  std::vector<std::string> seen;
  EXPECT_THROW(runSynthesis(
                   test_models::standard(), library_, plainJob(), dir_ / "out.wav",
                   [&](const Status& s) {
                     seen.push_back(describe(s));
                     if (s.text == "Running text encoder…") stop.request_stop();
                   },
                   stop.get_token()),
               SpeechCancelled);
  EXPECT_EQ(seen.back(), "0.2500");
  EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

// A speech head that never draws the stop token: the token limit ends the speech, and the run
// says so as a status of its own with the length of the speech made (the file's length); a text
// that ends before the limit has no such status.
TEST_F(SynthesisRunTest, TheTokenLimitCutIsReportedWithTheLengthSpoken) {
  const ModelSet endless = test_models::variant(dir_ / "set", [](const fs::path& folder) {
    fixture::ModelOptions options;
    options.stopAtLength = 100000;
    test_models::replaceModel(folder, "t3_speech_head", options);
  });
  const std::vector<Status> statuses = run(plainJob(), endless);
  const auto cut = std::find_if(statuses.begin(), statuses.end(),
                                [](const Status& s) { return s.kind == Status::Kind::cut; });
  ASSERT_NE(cut, statuses.end()) << testing::PrintToString(describeAll(statuses));
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(),
                          [](const Status& s) { return s.kind == Status::Kind::cut; }),
            1);
  const std::vector<float> written = AudioReader::read(dir_ / "out.wav", fixture::kSampleRate, 30);
  EXPECT_EQ(written.size(), std::size_t(kSpeechTokenCap * 2 * fixture::kVocoderHop));
  EXPECT_DOUBLE_EQ(cut->seconds, static_cast<double>(written.size()) / fixture::kSampleRate);
  EXPECT_EQ(statuses.back().kind, Status::Kind::finished) << "a cut speech is still written whole";

  EXPECT_FALSE(contains(describeAll(run(plainJob())), "cut"));
}

// ---- The front: generations as jobs ----------------------------------------------------------

struct Generation {
  std::vector<Status> statuses;
  std::optional<JobOutcome<fs::path>> outcome;
  JobHandle handle;
};

TEST(SpeechGenerator, MissingModelsFailBeforeAnyStatusUntilInstalled) {
  test::TempDir dir;
  fs::create_directories(dir / "Models");
  VoiceLibrary library(dir / "Voices");
  SpeechGenerator generator(test_models::folderLookup(dir / "Models"), library);

  Generation missing;
  missing.handle = generator.generate(
      nullptr, plainJob(), dir / "out.wav", [&](const Status& s) { missing.statuses.push_back(s); },
      [&](JobOutcome<fs::path> o) { missing.outcome = std::move(o); });
  ASSERT_TRUE(test::pumpUntil([&] { return missing.outcome.has_value(); }));
  ASSERT_TRUE(missing.outcome->failed());
  EXPECT_TRUE(missing.outcome->error.starts_with(
      "The Chatterbox speech models are not installed. Missing: t3_tfmr.mlpackage, t3_text_emb.mlpackage"))
      << missing.outcome->error;
  EXPECT_TRUE(missing.statuses.empty());
  EXPECT_FALSE(generator.hasEngine());

  // Installed afterwards: the next generation makes the engine and speaks.
  fs::copy(test_models::standardFolder(), dir / "Models", fs::copy_options::recursive);
  Generation spoken;
  spoken.handle = generator.generate(
      nullptr, plainJob(), dir / "out.wav", [&](const Status& s) { spoken.statuses.push_back(s); },
      [&](JobOutcome<fs::path> o) { spoken.outcome = std::move(o); });
  ASSERT_TRUE(test::pumpUntil([&] { return spoken.outcome.has_value(); }));
  ASSERT_TRUE(spoken.outcome->succeeded()) << spoken.outcome->error;
  EXPECT_EQ(*spoken.outcome->value, dir / "out.wav");
  EXPECT_EQ(describeAll(spoken.statuses),
            defaultVoiceSequence(expectedTokens(test_models::standard(), plainJob().text)));
  EXPECT_TRUE(generator.hasEngine());
  EXPECT_TRUE(fs::exists(dir / "out.wav"));
}

TEST(SpeechGenerator, CancelStopsTheStatuses) {
  test::TempDir dir;
  VoiceLibrary library(dir / "Voices");
  SpeechGenerator generator(test_models::folderLookup(test_models::standardFolder()), library);

  // Cancelled from a status: nothing after it, and the outcome says cancelled.
  Generation mid;
  mid.handle = generator.generate(
      nullptr, plainJob(), dir / "mid.wav",
      [&](const Status& s) {
        mid.statuses.push_back(s);
        if (s.text == "Synthesizing speech tokens…") mid.handle.cancel();
      },
      [&](JobOutcome<fs::path> o) { mid.outcome = std::move(o); });
  ASSERT_TRUE(test::pumpUntil([&] { return mid.outcome.has_value(); }));
  EXPECT_TRUE(mid.outcome->cancelled());
  ASSERT_FALSE(mid.statuses.empty());
  EXPECT_EQ(mid.statuses.back().text, "Synthesizing speech tokens…");

  // Cancelled at once: no status at all, no file.
  Generation early;
  early.handle = generator.generate(
      nullptr, plainJob(), dir / "early.wav", [&](const Status& s) { early.statuses.push_back(s); },
      [&](JobOutcome<fs::path> o) { early.outcome = std::move(o); });
  early.handle.cancel();
  ASSERT_TRUE(test::pumpUntil([&] { return early.outcome.has_value(); }));
  EXPECT_TRUE(early.outcome->cancelled());
  EXPECT_TRUE(early.statuses.empty());
  EXPECT_FALSE(fs::exists(dir / "early.wav"));
}

}  // namespace
}  // namespace korvane::tts
