// Transcription benchmark: seconds of speech recognised per second of processor time, on one
// processor, for our recogniser (decoding with the media layer, the recogniser's utterances,
// punctuation) and for pocketsphinx_continuous, the recogniser's own command-line program, on
// the same 16 kHz WAV file with the same model, alternately, in the same run. Our recogniser is
// also timed on the microphone file as the recorder writes it (AAC at 48 kHz in an .m4a), which
// adds decoding and resampling. The speech is made with flite's kal16 voice; the figures are
// medians of the runs, with the load average of the machine at the start and the end.
//
//   bench_transcribe [work-folder] [runs]   (default: a temporary folder, 3 runs)

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recognition/pocketsphinx/pocketsphinx_recognizer.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::bench;

namespace {

const char* const kParagraphs[] = {
    "welcome to this short tour of the editor. we start with a recording of the screen and the microphone.",
    "first we trim the start of the video so that it opens on the dashboard instead of the desktop.",
    "next we add a zoom on the settings panel, so that the small text can be read on a phone.",
    "the captions come from the microphone track. the words are recognised on this computer.",
    "when the transcript is ready we correct a few words and export the captions as subtitles.",
    "finally we export the movie at full size and share the link with the rest of the team.",
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` with the shell; its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  check(pipe != nullptr, "cannot run " + command);
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  check(pclose(pipe) == 0, "failed: " + command);
  return out;
}

double childProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ownProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

std::size_t wordCount(const std::string& text) {
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

struct Run {
  double processor = 0;  // seconds
  double wall = 0;       // seconds
  std::size_t words = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  WorkFolder work("korvane-bench-transcribe", argc > 1 ? fs::path(argv[1]) : fs::path());
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  keepToProcessors(1);
  const std::string before = loadAverage();

  // About a minute of speech: the paragraphs twice, a second of silence after each.
  std::string parts;
  int index = 0;
  for (int round = 0; round < 2; ++round) {
    for (const char* paragraph : kParagraphs) {
      const fs::path part = work.path() / ("part-" + std::to_string(index++) + ".wav");
      run("flite -voice kal16 -t " + quoted(paragraph) + " -o " + quoted(part.string()));
      parts += " " + quoted(part.string()) + " " + quoted((work.path() / "silence.wav").string());
    }
  }
  run("sox -n -r 16000 -c 1 -b 16 " + quoted((work.path() / "silence.wav").string()) + " trim 0 1");
  const fs::path wav = work.path() / "speech.wav";
  const fs::path m4a = work.path() / "speech.m4a";
  run("sox" + parts + " " + quoted(wav.string()));
  run("ffmpeg -v error -y -i " + quoted(wav.string()) + " -ar 48000 -c:a aac -b:a 96k " +
      quoted(m4a.string()));
  const double seconds = std::stod(run("soxi -D " + quoted(wav.string())));

  const recognition::SpeechModel model = recognition::SpeechModel::standard();
  check(model.isInstalled(), "the speech model is not installed (scripts/install-deps)");
  const std::string continuous = "pocketsphinx_continuous -infile " + quoted(wav.string()) + " -hmm " +
                                 quoted(model.acousticModel.string()) + " -lm " +
                                 quoted(model.languageModel.string()) + " -dict " +
                                 quoted(model.dictionary.string()) + " -logfn /dev/null";

  recognition::PocketsphinxRecognizer recognizer;
  const auto ours = [&](const fs::path& file) {
    Run r;
    const double cpu = ownProcessorSeconds();
    const auto start = Clock::now();
    const recognition::Recognition result = recognizer.recognize(file, "en-US", {}, {});
    r.wall = msSince(start) / 1000.0;
    r.processor = ownProcessorSeconds() - cpu;
    r.words = result.words.size();
    return r;
  };
  // With "-time yes" it also gives each word's times and confidence, as ours does.
  const auto theirs = [&](bool times) {
    Run r;
    const double cpu = childProcessorSeconds();
    const auto start = Clock::now();
    const std::string out = run(continuous + (times ? " -time yes" : ""));
    r.wall = msSince(start) / 1000.0;
    r.processor = childProcessorSeconds() - cpu;
    r.words = wordCount(out);
    return r;
  };

  std::vector<double> oursWav, oursM4a, reference, referencePlain, oursWavWall, referenceWall;
  std::size_t oursWords = 0, referenceWords = 0;
  for (int i = 0; i < runs; ++i) {
    const Run reference1 = theirs(true);
    const Run plain1 = theirs(false);
    const Run wav1 = ours(wav);
    const Run m4a1 = ours(m4a);
    reference.push_back(seconds / reference1.processor);
    referenceWall.push_back(seconds / reference1.wall);
    referencePlain.push_back(seconds / plain1.processor);
    oursWav.push_back(seconds / wav1.processor);
    oursWavWall.push_back(seconds / wav1.wall);
    oursM4a.push_back(seconds / m4a1.processor);
    oursWords = wav1.words;
    referenceWords = plain1.words;
  }

  std::printf(
      "speech: %.1f s (flite kal16, 16 kHz WAV; the same as AAC 48 kHz .m4a), %d runs, one processor\n",
      seconds, runs);
  std::printf("load average before: %s\n", before.c_str());
  std::printf("%-52s %13s %14s %7s\n", "", "audio s/cpu s", "audio s/wall s", "words");
  std::printf("%-52s %13.2f %14.2f\n", "pocketsphinx_continuous -time yes, WAV (reference)",
              median(reference), median(referenceWall));
  std::printf("%-52s %13.2f %14s %7zu\n", "pocketsphinx_continuous, words only, WAV", median(referencePlain),
              "", referenceWords);
  std::printf("%-52s %13.2f %14.2f %7zu\n", "ours, WAV", median(oursWav), median(oursWavWall), oursWords);
  std::printf("%-52s %13.2f\n", "ours, AAC .m4a at 48 kHz (decode + resample)", median(oursM4a));
  std::printf("ours / reference: %.2f (ours / words only: %.2f)\n", median(oursWav) / median(reference),
              median(oursWav) / median(referencePlain));
  std::printf("load average after: %s\n", loadAverage().c_str());
  return 0;
}
