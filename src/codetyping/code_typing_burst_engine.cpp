#include "codetyping/code_typing_burst_engine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codetyping/unicode_characters.h"

namespace korvane::codetyping {
namespace {

// SplitMix64: one 64-bit state, one draw per call.
class SeededRNG {
 public:
  explicit SeededRNG(std::uint64_t seed) : state_(seed) {}

  std::uint64_t nextBits() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A draw in [0, 1).
  double next() { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

  // An index into a list of n > 0 items.
  std::size_t pick(std::size_t n) {
    const double r = next();
    return std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * r));
  }

 private:
  std::uint64_t state_;
};

// Words after which a space is typed more slowly, as a person pauses after a
// keyword.
constexpr std::array<std::string_view, 42> kSlowKeywords = {
    "func",     "def",       "function", "class",    "struct",  "enum",   "if",        "else", "for",
    "while",    "return",    "import",   "from",     "let",     "var",    "const",     "pub",  "fn",
    "impl",     "trait",     "async",    "await",    "try",     "catch",  "switch",    "case", "guard",
    "protocol", "extension", "override", "static",   "private", "public", "interface", "type", "package",
    "export",   "default",   "break",    "continue", "throw",   "throws"};

// QWERTY neighbours of each lower-case letter.
std::string_view keyboardAdjacency(char lower) {
  switch (lower) {
    case 'q':
      return "wa";
    case 'w':
      return "qes";
    case 'e':
      return "wrd";
    case 'r':
      return "etf";
    case 't':
      return "ryg";
    case 'y':
      return "tuh";
    case 'u':
      return "yij";
    case 'i':
      return "uok";
    case 'o':
      return "ipl";
    case 'p':
      return "o";
    case 'a':
      return "qsz";
    case 's':
      return "awdzx";
    case 'd':
      return "serxc";
    case 'f':
      return "drtcv";
    case 'g':
      return "ftyvb";
    case 'h':
      return "gyubn";
    case 'j':
      return "huinm";
    case 'k':
      return "jiol";
    case 'l':
      return "kop";
    case 'z':
      return "asx";
    case 'x':
      return "zsdc";
    case 'c':
      return "xdfv";
    case 'v':
      return "cfgb";
    case 'b':
      return "vghn";
    case 'n':
      return "bhjm";
    case 'm':
      return "njk";
    default:
      return {};
  }
}

char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A uniform pick from `alphabet` without the character itself.
char32_t pickOtherThan(std::string_view alphabet, std::string_view character, SeededRNG& rng) {
  std::string choices;
  for (char a : alphabet)
    if (character != std::string_view(&a, 1)) choices.push_back(a);
  return static_cast<char32_t>(choices[rng.pick(choices.size())]);
}

// The character typed by mistake for `c`: a keyboard neighbour of a Latin
// letter, another letter or digit of the same kind, or "?" for anything else.
char32_t pickWrongChar(std::string_view c, SeededRNG& rng) {
  const std::string lower = lowercased(c);
  if (lower.size() == 1) {
    std::string neighbours(keyboardAdjacency(lower[0]));
    if (!neighbours.empty()) {
      if (isUppercase(c))
        std::transform(neighbours.begin(), neighbours.end(), neighbours.begin(), asciiUpper);
      return static_cast<char32_t>(neighbours[rng.pick(neighbours.size())]);
    }
  }
  if (isLowercase(c)) return pickOtherThan("abcdefghijklmnopqrstuvwxyz", c, rng);
  if (isUppercase(c)) return pickOtherThan("ABCDEFGHIJKLMNOPQRSTUVWXYZ", c, rng);
  if (isNumber(c)) return pickOtherThan("0123456789", c, rng);
  return U'?';
}

// The longest run of letters that ends right before `endIndex`.
std::string lookbackWord(const std::vector<std::string>& chars, std::size_t endIndex) {
  std::size_t begin = endIndex;
  while (begin > 0 && isLetter(chars[begin - 1])) --begin;
  std::string word;
  for (std::size_t i = begin; i < endIndex; ++i) word += chars[i];
  return word;
}

double delayMultiplier(const std::vector<std::string>& chars, std::size_t i) {
  const std::string& c = chars[i];
  if (c == "\n") return 4;
  if (c == "{" || c == "}" || c == ";") return 2.5;
  if (c == ":" || c == "(" || c == ")") return 1.5;
  if (c == " " && i > 0) {
    const std::string word = lookbackWord(chars, i);
    return std::find(kSlowKeywords.begin(), kSlowKeywords.end(), word) != kSlowKeywords.end() ? 1.8 : 1;
  }
  return 1;
}

// The number of a pause directive: the whole word must be a number in the
// C locale ("1.5", "+2", "3e-1", "0x1p1", "inf"…).
std::optional<double> parseNumber(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  auto format = std::chars_format::general;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    format = std::chars_format::hex;
    word.remove_prefix(2);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, format);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

ParsedPauses CodeTypingBurstEngine::parsePauses(std::string_view sourceCode) {
  const std::string source = validUtf8(sourceCode);
  ParsedPauses parsed;
  // Pauses found, by the display text's length in bytes when they were read.
  std::vector<std::pair<std::size_t, double>> found;
  bool keptAny = false;
  std::size_t lineBegin = 0;
  while (true) {
    const std::size_t lineEnd = std::min(source.find('\n', lineBegin), source.size());
    const std::string_view line = std::string_view(source).substr(lineBegin, lineEnd - lineBegin);
    std::string_view trimmed = trimLineSpace(line);
    // A directive typed on a system that ends lines with CR LF keeps the CR.
    if (!trimmed.empty() && trimmed.back() == '\r')
      trimmed = trimLineSpace(trimmed.substr(0, trimmed.size() - 1));
    if (trimmed.starts_with(kPauseDirective)) {
      const std::vector<std::string_view> words = splitAtLineSpace(trimmed);
      if (words.size() >= 2) {
        // A negative or endless pause would run the schedule backwards or
        // forever; such numbers are dropped with their line.
        const std::optional<double> seconds = parseNumber(words.back());
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
          found.emplace_back(parsed.displayCode.size(), *seconds);
      }
    } else {
      if (keptAny) parsed.displayCode += '\n';
      parsed.displayCode += line;
      keptAny = true;
    }
    if (lineEnd == source.size()) break;
    lineBegin = lineEnd + 1;
  }

  // Each pause belongs to the character that holds the last byte before it.
  const std::vector<std::size_t> boundaries = characterBoundaries(parsed.displayCode);
  for (const auto& [offset, seconds] : found) {
    int key = 0;
    if (offset > 0) {
      const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), offset - 1);
      key = static_cast<int>(after - boundaries.begin()) - 1;
    }
    double& pause = parsed.pauses[key];
    if (std::isfinite(pause + seconds)) pause += seconds;
  }
  return parsed;
}

TypingSchedule CodeTypingBurstEngine::buildSchedule(std::string_view sourceCode, double charsPerSecond,
                                                    double burstVariance, std::uint64_t seed,
                                                    double targetDuration, double typoChance) {
  ParsedPauses parsed = parsePauses(sourceCode);
  TypingSchedule result;
  result.displayCode = std::move(parsed.displayCode);
  const std::vector<std::string> chars = characters(result.displayCode);
  if (chars.empty() || !(charsPerSecond > 0)) return result;

  SeededRNG rng(seed == 0 ? 1 : seed);
  const double p = typoChance >= 1 ? 1.0 : (typoChance > 0 ? typoChance : 0.0);
  const bool varies = burstVariance > 0 && std::isfinite(burstVariance);
  const auto jitter = [&] { return varies ? std::max(0.2, 1 + (2 * rng.next() - 1) * burstVariance) : 1.0; };
  const double base = 1 / charsPerSecond;
  std::vector<TypingEvent>& events = result.events;
  double t = 0;

  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::string& c = chars[i];
    const int index = static_cast<int>(i);
    const double m = delayMultiplier(chars, i);

    if (p > 0 && (isLetter(c) || isNumber(c)) && rng.next() < p) {
      const double w = jitter();
      const char32_t wrong = pickWrongChar(c, rng);
      t += w * base;
      events.push_back({t, index, wrong});
      const double h = jitter();
      events.push_back({t + h * 3 * base, index, std::nullopt});
      const double v = jitter();
      t += h * 3 * base + v * 1.2 * base;
    }

    const double u = jitter();
    t += u * m * base;
    events.push_back({t, index + 1, std::nullopt});

    if (const auto pause = parsed.pauses.find(index); pause != parsed.pauses.end()) {
      if (std::isfinite(t + pause->second)) t += pause->second;
      events.push_back({t, index + 1, std::nullopt});
    }
  }

  if (targetDuration > 0 && std::isfinite(targetDuration) && t > 0 && std::isfinite(t)) {
    const double factor = targetDuration / t;
    for (TypingEvent& e : events) e.time *= factor;
    result.totalDuration = targetDuration;
  } else {
    result.totalDuration = t;
  }
  return result;
}

VisibleTypingState CodeTypingBurstEngine::visibleState(double elapsed,
                                                       const std::vector<TypingEvent>& events) {
  if (events.empty() || !(elapsed > 0)) return {};
  if (elapsed >= events.back().time) return {events.back().committedLen, events.back().typoChar};
  const auto after = std::upper_bound(events.begin(), events.end(), elapsed,
                                      [](double time, const TypingEvent& e) { return time < e.time; });
  if (after == events.begin()) return {};
  const TypingEvent& e = *(after - 1);
  return {e.committedLen, e.typoChar};
}

bool CodeTypingBurstEngine::isQualifyingClickEvent(const std::vector<TypingEvent>& events, std::size_t index,
                                                   const std::vector<std::string>& chars) {
  if (index >= events.size()) return false;
  const TypingEvent& e = events[index];
  const int previousLen = index > 0 ? events[index - 1].committedLen : 0;
  const std::optional<char32_t> previousTypo = index > 0 ? events[index - 1].typoChar : std::nullopt;
  if (e.typoChar && previousTypo != e.typoChar) return !isWhitespace(*e.typoChar);
  if (e.committedLen > previousLen && e.committedLen >= 1 &&
      static_cast<std::size_t>(e.committedLen) <= chars.size())
    return !isWhitespace(chars[static_cast<std::size_t>(e.committedLen) - 1]);
  return false;
}

std::vector<std::size_t> CodeTypingBurstEngine::clickingEventIndices(const std::vector<TypingEvent>& events,
                                                                     const std::vector<std::string>& chars) {
  std::vector<std::size_t> clicks;
  double lastClick = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!isQualifyingClickEvent(events, i, chars)) continue;
    if (events[i].time - lastClick >= kMinimumClickSpacing) {
      clicks.push_back(i);
      lastClick = events[i].time;
    }
  }
  return clicks;
}

bool CodeTypingBurstEngine::shouldClickForEvent(const std::vector<TypingEvent>& events, std::size_t index,
                                                const std::vector<std::string>& chars) {
  if (index >= events.size() || !isQualifyingClickEvent(events, index, chars)) return false;
  double lastClick = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < index; ++i) {
    if (isQualifyingClickEvent(events, i, chars) && events[i].time - lastClick >= kMinimumClickSpacing)
      lastClick = events[i].time;
  }
  return events[index].time - lastClick >= kMinimumClickSpacing;
}

}  // namespace korvane::codetyping
