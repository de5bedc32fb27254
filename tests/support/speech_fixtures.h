#pragma once

// Speech made by the tests: sentences spoken by flite's kal16 voice (16 kHz), joined with sox
// by stretches of silence, and the times at which flite placed each word.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::test {

struct SpokenWord {
  std::string word;
  double startMs = 0;
  double endMs = 0;
};

struct Speech {
  std::filesystem::path file;
  double durationMs = 0;
  std::vector<SpokenWord> words;  // where flite placed them
};

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  } else {
    throw std::runtime_error("cannot run: " + command);
  }
  return out;
}

// One sentence per entry of `sentences` (plain lower-case words), each followed by
// `silenceSeconds` of silence except the last, in a 16 kHz mono WAV. `phones` tells how many
// phones flite speaks for each word, in order over all sentences, so that its phone times
// give the words' times.
inline Speech speak(const std::filesystem::path& folder, const std::string& name,
                    const std::vector<std::string>& sentences, double silenceSeconds,
                    const std::vector<int>& phones = {}) {
  Speech speech;
  std::vector<std::string> parts;
  std::vector<std::pair<double, double>> spoken;  // phones over the whole file, pauses left out
  double offset = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const std::string part = (folder / (name + "-" + std::to_string(i) + ".wav")).string();
    std::istringstream timings(
        commandOutput("flite -voice kal16 -psdur -t " + quoted(sentences[i]) + " -o " + quoted(part)));
    std::string item;
    double previous = 0;
    while (timings >> item) {
      const std::size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      const double end = std::stod(item.substr(colon + 1)) * 1000.0;
      if (item.substr(0, colon) != "pau") spoken.push_back({offset + previous, offset + end});
      previous = end;
    }
    const double length = std::stod(commandOutput("soxi -D " + quoted(part))) * 1000.0;
    parts.push_back(quoted(part));
    offset += length;
    if (i + 1 < sentences.size()) {
      const std::string gap = (folder / (name + "-gap-" + std::to_string(i) + ".wav")).string();
      commandOutput("sox -n -r 16000 -c 1 -b 16 " + quoted(gap) + " trim 0 " +
                    std::to_string(silenceSeconds));
      parts.push_back(quoted(gap));
      offset += silenceSeconds * 1000.0;
    }
  }
  speech.file = folder / (name + ".wav");
  std::string join = "sox";
  for (const std::string& part : parts) join += " " + part;
  commandOutput(join + " " + quoted(speech.file.string()));
  speech.durationMs = std::stod(commandOutput("soxi -D " + quoted(speech.file.string()))) * 1000.0;

  // Words from phone counts: from the start of a word's first phone to the end of its last.
  std::vector<std::string> words;
  for (const std::string& sentence : sentences) {
    std::istringstream in(sentence);
    for (std::string w; in >> w;) words.push_back(w);
  }
  if (!phones.empty()) {
    if (phones.size() != words.size()) throw std::logic_error("one phone count per word");
    std::size_t phone = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::size_t last = phone + static_cast<std::size_t>(phones[i]) - 1;
      speech.words.push_back({words[i], spoken.at(phone).first, spoken.at(last).second});
      phone = last + 1;
    }
    if (phone != spoken.size()) throw std::logic_error("the phone counts do not add up to flite's phones");
  }
  return speech;
}

}  // namespace korvane::test
