#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/recognition/pocketsphinx/pocketsphinx_recognizer.h"
#include "platform/recognition/pocketsphinx/punctuation.h"
#include "support/speech_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::recognition {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> texts(const std::vector<TranscriptWord>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(w.word);
  return out;
}

TEST(Punctuation, SentencesEndAtPausesAndStartWithACapital) {
  struct Case {
    std::vector<TranscriptWord> words;
    std::vector<std::string> expected;
  } cases[] = {
      // A pause of 500 ms ends a sentence, 499 ms does not; the last word always does.
      {{{"hello", 0, 400, 1}, {"there", 450, 900, 1}, {"so", 1400, 1600, 1}, {"we", 2099, 2200, 1}},
       {"Hello", "there.", "So", "we."}},
      {{{"i", 0, 100, 1},
        {"think", 100, 300, 1},
        {"i'm", 300, 400, 1},
        {"in", 400, 500, 1},
        {"it", 500, 600, 1}},
       {"I", "think", "I'm", "in", "it."}},
      // A mark already there is kept; the word after it starts a sentence.
      {{{"really?", 0, 100, 1}, {"yes", 150, 300, 1}}, {"Really?", "Yes."}},
      {{}, {}},
  };
  for (auto& c : cases) {
    punctuate(c.words);
    EXPECT_EQ(texts(c.words), c.expected);
  }
}

class PocketsphinxTest : public ::testing::Test {
 protected:
  // The microphone file as the recorder writes it: AAC at 48 kHz in an MP4 container.
  fs::path asMicrophoneFile(const fs::path& wav) {
    const fs::path m4a = dir_ / (wav.stem().string() + ".m4a");
    test::commandOutput("ffmpeg -v error -y -i " + test::quoted(wav.string()) +
                        " -ar 48000 -c:a aac -b:a 96k " + test::quoted(m4a.string()));
    return m4a;
  }

  test::TempDir dir_;
};

TEST_F(PocketsphinxTest, FreeDecodingGivesOrderedPunctuatedWordsInsideTheFile) {
  const test::Speech speech = test::speak(
      dir_.path(), "free", {"hello there how are you today", "so we begin the recording now"}, 1.2);
  PocketsphinxRecognizer recognizer;
  std::vector<double> progress;
  const Recognition result = recognizer.recognize(asMicrophoneFile(speech.file), "en-US",
                                                  [&](double f) { progress.push_back(f); }, {});
  ASSERT_FALSE(result.noSpeech);
  ASSERT_GE(result.words.size(), 8u) << ::testing::PrintToString(texts(result.words));
  double previousEnd = 0;
  bool sentenceEndAtTheGap = false;
  const double gapStart = speech.durationMs / 2 - 600;
  for (const TranscriptWord& w : result.words) {
    EXPECT_FALSE(w.word.empty());
    EXPECT_GE(w.startMs, previousEnd) << w.word;
    EXPECT_GT(w.endMs, w.startMs) << w.word;
    EXPECT_LE(w.endMs, speech.durationMs + 50) << w.word;
    EXPECT_GE(w.confidence, 0.0);
    EXPECT_LE(w.confidence, 1.0);
    if (w.word.back() == '.' && w.endMs < gapStart + 700 && w.endMs > gapStart - 1500)
      sentenceEndAtTheGap = true;
    previousEnd = w.endMs;
  }
  EXPECT_TRUE(sentenceEndAtTheGap) << "a full stop before the pause";
  EXPECT_EQ(result.words.back().word.back(), '.');
  EXPECT_GE(result.words.front().word[0], 'A');
  EXPECT_LE(result.words.front().word[0], 'Z');
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(PocketsphinxTest, AGrammarAlignsKnownWordsWithTheirTimes) {
  // Two sentences apart: the recogniser's utterances end at the silence, and the times of the
  // second are counted from the start of the file.
  const test::Speech speech = test::speak(
      dir_.path(), "forced", {"hello there", "so we begin the recording now"}, 1.5, {4, 3, 2, 2, 5, 2, 8, 2});
  const fs::path grammar = dir_ / "sentences.gram";
  std::ofstream(grammar) << "#JSGF V1.0;\ngrammar sentences;\n"
                            "public <s> = (hello there | so we begin the recording now)+;\n";
  PocketsphinxRecognizer::Options options;
  options.grammar = grammar;
  PocketsphinxRecognizer recognizer(options);
  const Recognition result = recognizer.recognize(asMicrophoneFile(speech.file), "en-US", {}, {});
  EXPECT_EQ(texts(result.words),
            (std::vector<std::string>{"Hello", "there.", "So", "we", "begin", "the", "recording", "now."}));
  ASSERT_EQ(result.words.size(), speech.words.size());
  for (std::size_t i = 0; i < speech.words.size(); ++i) {
    const TranscriptWord& heard = result.words[i];
    const test::SpokenWord& spoken = speech.words[i];
    EXPECT_NEAR(heard.startMs, spoken.startMs, 30) << spoken.word;
    // The last sound of a sentence fades into the pause after it.
    if (heard.word.back() == '.') {
      EXPECT_GE(heard.endMs, spoken.endMs - 30) << spoken.word;
      EXPECT_LE(heard.endMs, spoken.endMs + 120) << spoken.word;
    } else {
      EXPECT_NEAR(heard.endMs, spoken.endMs, 30) << spoken.word;
    }
  }
}

TEST_F(PocketsphinxTest, SilenceIsNoSpeech) {
  const fs::path silence = dir_ / "silence.wav";
  test::commandOutput("sox -n -r 16000 -c 1 -b 16 " + test::quoted(silence.string()) + " trim 0 3");
  const Recognition result = PocketsphinxRecognizer().recognize(silence, "en-US", {}, {});
  EXPECT_TRUE(result.noSpeech);
  EXPECT_TRUE(result.words.empty());
}

TEST_F(PocketsphinxTest, WhatCannotBeRecognisedIsSaid) {
  PocketsphinxRecognizer installed;
  EXPECT_TRUE(installed.isAvailable("en-US"));
  EXPECT_TRUE(installed.isAvailable("en_us"));
  EXPECT_FALSE(installed.isAvailable("fr-FR"));
  EXPECT_FALSE(installed.isAvailable("en-GB"));

  // A model folder that lacks a file the recogniser loads: not available (the welcome
  // window's speech row asks the same question).
  const fs::path model = dir_ / "model";
  fs::create_directories(model / "en-us");
  for (const char* file : {"en-us/mdef", "en-us/means", "en-us/variances", "en-us.lm.bin"})
    std::ofstream(model / file) << "x";
  PocketsphinxRecognizer::Options options;
  options.model = SpeechModel::in(model);
  EXPECT_FALSE(options.model.isInstalled());
  EXPECT_TRUE(SpeechModel::standard().isInstalled());

  struct Case {
    std::function<Recognition()> run;
    std::string message;
  } cases[] = {
      {[&] { return PocketsphinxRecognizer(options).recognize(dir_ / "x.wav", "en-US", {}, {}); },
       "Speech recognition not available for en-US"},
      {[&] { return installed.recognize(dir_ / "x.wav", "fr-FR", {}, {}); },
       "Speech recognition not available for fr-FR"},
      {[&] { return installed.recognize(dir_ / "missing.m4a", "en-US", {}, {}); },
       "The audio file could not be read: "},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const RecognitionError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
    }
  }
}

TEST_F(PocketsphinxTest, AStopEndsTheRunEarly) {
  const test::Speech speech =
      test::speak(dir_.path(), "stop", {"one two three four five six seven eight"}, 0);
  std::stop_source stop;
  int reports = 0;
  const Recognition result = PocketsphinxRecognizer().recognize(
      speech.file, "en-US",
      [&](double) {
        ++reports;
        stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(reports, 1) << "nothing read after the stop, and no final report";
  EXPECT_LT(result.words.size(), 4u);
}

// A model file the recogniser's load waits for: a named pipe that the test fills each time the
// library opens it (it opens its files once to see they are there and again to read them), after
// calling `whenOpened` at the first open.
class HeldModelFile {
 public:
  HeldModelFile(fs::path pipe, std::string content, std::function<void()> whenOpened)
      : pipe_(std::move(pipe)), content_(std::move(content)), whenOpened_(std::move(whenOpened)) {
    fs::remove(pipe_);
    if (mkfifo(pipe_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + pipe_.string());
    feeder_ = std::thread([this] { feed(); });
  }
  ~HeldModelFile() {
    // A reader of our own lets the feeder's waiting open return.
    done_ = true;
    const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK);
    feeder_.join();
    if (reader >= 0) ::close(reader);
  }
  bool opened() const { return opened_; }

 private:
  void feed() {
    // The library closes the file it only looked for: a write after that fails instead of
    // ending the test binary.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
      const int fd = ::open(pipe_.c_str(), O_WRONLY);
      if (fd < 0) return;
      if (done_) {
        ::close(fd);
        return;
      }
      if (!opened_.exchange(true) && whenOpened_) whenOpened_();
      [[maybe_unused]] const ssize_t written = ::write(fd, content_.data(), content_.size());
      ::close(fd);
    }
  }

  fs::path pipe_;
  std::string content_;
  std::function<void()> whenOpened_;
  std::atomic<bool> done_{false};
  std::atomic<bool> opened_{false};
  std::thread feeder_;
};

// A stop before the run ends it before the model is loaded or the file read; a stop while the
// model loads ends it once the part of the model being loaded is in. Either way nothing is
// recognised and no progress is told. The test's model has a language model that cannot be
// loaded (loading it would fail the run) and a noise dictionary the load waits on.
TEST_F(PocketsphinxTest, AStopBeforeOrDuringTheModelLoadRecognisesNothing) {
  const test::Speech speech = test::speak(dir_.path(), "early", {"one two three four"}, 0);
  const SpeechModel standard = SpeechModel::standard();
  const fs::path model = dir_ / "model";
  fs::create_directories(model / "en-us");
  for (const auto& entry : fs::directory_iterator(standard.acousticModel))
    if (entry.path().filename() != "noisedict")
      fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
  fs::create_symlink(standard.dictionary, model / "cmudict-en-us.dict");
  std::ofstream(model / "en-us.lm.bin") << "not a language model";
  std::stringstream noise;
  noise << std::ifstream(standard.acousticModel / "noisedict").rdbuf();
  PocketsphinxRecognizer::Options options;
  options.model = SpeechModel::in(model);
  PocketsphinxRecognizer recognizer(options);

  for (const bool duringTheLoad : {false, true}) {
    SCOPED_TRACE(duringTheLoad ? "a stop during the load" : "a stop before the run");
    std::stop_source stop;
    if (!duringTheLoad) stop.request_stop();
    HeldModelFile held(model / "en-us" / "noisedict", noise.str(), [&] { stop.request_stop(); });
    int reports = 0;
    try {
      const Recognition result = recognizer.recognize(
          speech.file, "en-US", [&](double) { ++reports; }, stop.get_token());
      EXPECT_TRUE(result.words.empty()) << ::testing::PrintToString(texts(result.words));
    } catch (const RecognitionError& e) {
      ADD_FAILURE() << "the model was loaded on after the stop: " << e.what();
    }
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(held.opened(), duringTheLoad);
  }
}

}  // namespace
}  // namespace korvane::recognition
