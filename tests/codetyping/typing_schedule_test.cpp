#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/unicode_characters.h"

namespace korvane::codetyping {
namespace {

using Engine = CodeTypingBurstEngine;

TypingSchedule build(std::string_view source, double speed = 1, double variance = 0, std::uint64_t seed = 1,
                     double target = 0, double typo = 0) {
  return Engine::buildSchedule(source, speed, variance, seed, target, typo);
}

TEST(PauseDirectiveTest, DirectiveLinesAreRemovedAndTheirPausesAttached) {
  struct Case {
    const char* source;
    const char* display;
    std::map<int, double> pauses;
  };
  const Case cases[] = {
      {"a\n//~pause 1.5\nb", "a\nb", {{0, 1.5}}},
      {"a\n//~pause 1\n//~pause 0.5\nb", "a\nb", {{0, 1.5}}},  // directives at one place add up
      {"//~pause 2\nab", "ab", {{0, 2}}},                      // nothing before: the first character
      {"ab\n//~pause", "ab", {}},                              // no number
      {"ab\n//~pause 2 s", "ab", {}},                          // the last word is not a number
      {"ab\n//~pauses 3", "ab", {{1, 3}}},                     // any line that begins so is a directive
      {"  \t//~pause\t 0.25  \nx", "x", {{0, 0.25}}},          // trimmed; doubled white space
      {"ab\n//~pause +2", "ab", {{1, 2}}},
      {"ab\n//~pause 0x1p1", "ab", {{1, 2}}},
      {"x\n  y //~pause 1", "x\n  y //~pause 1", {}},      // not at the line's start: ordinary code
      {"ab\n\n//~pause 1\nc", "ab\n\nc", {{2, 1}}},        // the empty line's break precedes it
      {"e\xCC\x81x\n//~pause 1", "e\xCC\x81x", {{1, 1}}},  // characters, not code points or bytes
      {"a\r\n//~pause 1\r\nb", "a\r\nb", {{1, 1}}},        // CR LF line ends
      {"//~pause 1\n//~pause 2", "", {{0, 3}}},
      // Pauses that would run time backwards or forever are dropped with their line.
      {"a\n//~pause -1\nb", "a\nb", {}},
      {"a\n//~pause nan\n//~pause inf\n//~pause 1e400\nb", "a\nb", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const ParsedPauses parsed = Engine::parsePauses(c.source);
    EXPECT_EQ(parsed.displayCode, c.display);
    EXPECT_EQ(parsed.pauses, c.pauses);
  }
}

TEST(TypingScheduleTest, PauseTakesEffectRightAfterItsCharacter) {
  const TypingSchedule r = build("a\n//~pause 1.5\nb", /*speed=*/2);
  EXPECT_EQ(r.displayCode, "a\nb");
  const std::vector<TypingEvent> expected = {{0.5, 1, {}}, {2.0, 1, {}}, {4.0, 2, {}}, {4.5, 3, {}}};
  EXPECT_EQ(r.events, expected);
  EXPECT_EQ(r.totalDuration, 4.5);
}

TEST(TypingScheduleTest, DelayMultipliersAtZeroVariance) {
  struct Case {
    const char* text;
    std::size_t index;
    double multiplier;
  };
  const Case cases[] = {
      {"a\nb", 1, 4},       {"a{b", 1, 2.5},        {"a}", 1, 2.5},
      {"a;", 1, 2.5},       {"a:", 1, 1.5},         {"f(", 1, 1.5},
      {"f)", 1, 1.5},       {"a\tb", 1, 1},         {" x", 0, 1},
      {"return x", 6, 1.8}, {"if x", 2, 1.8},       {"throws x", 6, 1.8},
      {"return1 x", 7, 1},  {"x.return y", 8, 1.8}, {"_return x", 7, 1.8},
      {"Return x", 6, 1},   {"ifx y", 3, 1},        {"\xCE\xB1return x", 7, 1},  // "αreturn" is one word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TypingSchedule r = build(c.text, /*speed=*/4);
    ASSERT_GT(r.events.size(), c.index);
    const double before = c.index == 0 ? 0.0 : r.events[c.index - 1].time;
    EXPECT_DOUBLE_EQ(r.events[c.index].time - before, c.multiplier * 0.25);
  }
}

TEST(TypingScheduleTest, DrawsComeFromSplitMix64InTheDocumentedOrder) {
  // Reference draws of SplitMix64 seeded with 1234567: 0.35007954…, 0.17364409…, 0.53220730…
  const TypingSchedule plain = build("ab", 1, /*variance=*/1, /*seed=*/1234567);
  ASSERT_EQ(plain.events.size(), 2u);
  EXPECT_DOUBLE_EQ(plain.events[0].time, 2 * 0.3500795420214081);
  EXPECT_DOUBLE_EQ(plain.events[1].time, 2 * 0.3500795420214081 + 2 * 0.17364409667091263);

  // Seed 0 is taken as 1.
  EXPECT_DOUBLE_EQ(build("a", 1, 1, 0).events[0].time, 2 * 0.5665615751722809);
  EXPECT_EQ(build("a", 1, 1, 0), build("a", 1, 1, 1));

  // With a typo: the typo draw, w, the wrong-character pick, h, v, then u.
  const TypingSchedule typo = build("a", 1, 1, 1234567, 0, /*typo=*/1);
  ASSERT_EQ(typo.events.size(), 3u);
  EXPECT_DOUBLE_EQ(typo.events[0].time, 0.34728819334182526);
  EXPECT_EQ(typo.events[0].typoChar, U's');
  EXPECT_DOUBLE_EQ(typo.events[1].time, 1.8413341376355734);
  EXPECT_EQ(typo.events[1].typoChar, std::nullopt);
  EXPECT_DOUBLE_EQ(typo.events[2].time, 4.822380792775139);
  EXPECT_EQ(typo.events[2].committedLen, 1);
}

const char* const kSample =
    "import Foundation\n"
    "\n"
    "func greet(_ name: String) -> String {\n"
    "//~pause 0.8\n"
    "    return \"Hello, \\(name)!\" // 42 times\n"
    "}\n";

TEST(TypingScheduleTest, SameArgumentsGiveTheSameSchedule) {
  const TypingSchedule a = build(kSample, 25, 0.4, 0xC0FFEE, 0, 0.1);
  const TypingSchedule b = build(kSample, 25, 0.4, 0xC0FFEE, 0, 0.1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.events, build(kSample, 25, 0.4, 0xC0FFEF, 0, 0.1).events);

  const std::size_t length = characters(a.displayCode).size();
  for (std::size_t i = 1; i < a.events.size(); ++i) EXPECT_LE(a.events[i - 1].time, a.events[i].time);
  EXPECT_EQ(a.events.back().committedLen, static_cast<int>(length));
  EXPECT_EQ(a.events.back().typoChar, std::nullopt);
  EXPECT_EQ(a.totalDuration, a.events.back().time);
}

TEST(TypingScheduleTest, JitterStaysWithinTheVarianceAndNeverBelowAFifth) {
  const std::string letters(400, 'k');
  for (double variance : {0.3, 5.0}) {
    SCOPED_TRACE(variance);
    const TypingSchedule r = build(letters, /*speed=*/10, variance, 99);
    ASSERT_EQ(r.events.size(), letters.size());
    double shortest = 1e9, longest = 0, before = 0;
    for (const TypingEvent& e : r.events) {
      shortest = std::min(shortest, e.time - before);
      longest = std::max(longest, e.time - before);
      before = e.time;
    }
    EXPECT_GE(shortest, std::max(0.2, 1 - variance) * 0.1 - 1e-12);
    EXPECT_LE(longest, (1 + variance) * 0.1 + 1e-12);
    EXPECT_GT(longest - shortest, 0.05 * variance) << "the rhythm varies";
  }
}

TEST(TypingScheduleTest, TargetDurationScalesEveryTime) {
  const TypingSchedule natural = build(kSample, 20, 0.3, 7);
  const TypingSchedule fitted = build(kSample, 20, 0.3, 7, /*target=*/10);
  ASSERT_EQ(natural.events.size(), fitted.events.size());
  EXPECT_EQ(fitted.totalDuration, 10);
  EXPECT_NEAR(fitted.events.back().time, 10, 1e-9);
  for (std::size_t i = 0; i < natural.events.size(); ++i) {
    EXPECT_DOUBLE_EQ(fitted.events[i].time, natural.events[i].time * 10 / natural.totalDuration);
    EXPECT_EQ(fitted.events[i].committedLen, natural.events[i].committedLen);
  }
  EXPECT_EQ(build(kSample, 20, 0.3, 7, /*target=*/-1), natural);
  EXPECT_EQ(build(kSample, 20, 0.3, 7, std::numeric_limits<double>::infinity()), natural);
}

TEST(TypingScheduleTest, NothingToTypeGivesAnEmptySchedule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [source, speed] : std::vector<std::pair<std::string, double>>{
           {"", 25}, {"//~pause 1\n//~pause 2", 25}, {"abc", 0}, {"abc", -3}, {"abc", nan}}) {
    SCOPED_TRACE(source + " at " + std::to_string(speed));
    const TypingSchedule r = build(source, speed, 0.3, 1, /*target=*/5);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.totalDuration, 0);
  }
  EXPECT_EQ(build("abc", 0).displayCode, "abc");
}

TEST(TypingScheduleTest, TypoIsShownErasedAndRetyped) {
  // At zero variance: the wrong key after 1 base, erased 3 bases later, a
  // hesitation of 1.2 bases, then the right key.
  const TypingSchedule r = build("a", /*speed=*/1, 0, 1, 0, /*typo=*/1);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_DOUBLE_EQ(r.events[0].time, 1);
  EXPECT_EQ(r.events[0].committedLen, 0);
  EXPECT_TRUE(r.events[0].typoChar);
  EXPECT_EQ(r.events[1], (TypingEvent{4, 0, std::nullopt}));
  EXPECT_DOUBLE_EQ(r.events[2].time, 6.2);
  EXPECT_EQ(r.events[2].committedLen, 1);
}

TEST(TypingScheduleTest, TypoChanceGovernsTyposAndDraws) {
  // No chance: no typo draws at all, so negative chances change nothing.
  const TypingSchedule none = build(kSample, 25, 0.4, 5, 0, 0);
  EXPECT_EQ(build(kSample, 25, 0.4, 5, 0, -1), none);
  for (const TypingEvent& e : none.events) EXPECT_FALSE(e.typoChar);

  // Any positive chance draws for every letter and digit: another rhythm
  // from the first letter on, even when no typo happens.
  const TypingSchedule tiny = build(kSample, 25, 0.4, 5, 0, 1e-12);
  for (const TypingEvent& e : tiny.events) EXPECT_FALSE(e.typoChar);
  ASSERT_EQ(tiny.events.size(), none.events.size());
  EXPECT_NE(tiny.events[0].time, none.events[0].time);

  // A chance of 2 is a chance of 1: one typo on every letter and digit, none elsewhere.
  const TypingSchedule all = build("ab-1 {x}", 25, 0.4, 5, 0, 2);
  EXPECT_EQ(all, build("ab-1 {x}", 25, 0.4, 5, 0, 1));
  std::vector<int> typoAt;
  for (const TypingEvent& e : all.events)
    if (e.typoChar) typoAt.push_back(e.committedLen);
  EXPECT_EQ(typoAt, (std::vector<int>{0, 1, 3, 6}));

  // In between, typos happen at about the given rate.
  const std::string letters(4000, 'm');
  int typos = 0;
  for (const TypingEvent& e : build(letters, 25, 0.3, 11, 0, 0.25).events) typos += e.typoChar ? 1 : 0;
  EXPECT_NEAR(typos / 4000.0, 0.25, 0.03);
}

TEST(TypingScheduleTest, WrongCharactersFollowTheKeyboardAndTheKindOfCharacter) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    const char* character;
    std::string allowed;
    std::size_t distinct;  // how many of them 300 seeds show
  };
  const Case cases[] = {
      {"Q", "WA", 2},
      {"p", "o", 1},
      {"s", "awdzx", 5},
      {"5", "012346789", 9},
      {"\xC2\xBD", "0123456789", 10},  // ½ is a number, not a digit of the list
      {"\xC3\xA9", lower, 26},         // é
      {"e\xCC\x81", lower, 26},        // é as e + combining accent: a lower-case character
      {"\xC3\x89", upper, 26},         // É
      {"\xD0\xB6", lower, 26},         // ж
      {"\xE4\xB8\xAD", "?", 1},        // 中: a letter without case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    std::set<char32_t> seen;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
      const TypingSchedule r = build(c.character, 25, 0.3, seed, 0, 1);
      ASSERT_EQ(r.events.size(), 3u);
      ASSERT_TRUE(r.events[0].typoChar);
      seen.insert(*r.events[0].typoChar);
    }
    for (char32_t wrong : seen) EXPECT_NE(c.allowed.find(static_cast<char>(wrong)), std::string::npos);
    EXPECT_EQ(seen.size(), c.distinct);
  }
  EXPECT_EQ(build("-", 25, 0.3, 1, 0, 1).events.size(), 1u) << "a dash is never mistyped";
}

TEST(TypingScheduleTest, CharactersAreGraphemeClusters) {
  // e + combining accent, a family emoji joined by ZWJ, a flag, CR LF.
  const std::string text =
      "e\xCC\x81 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
      " \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\r\nx";
  const TypingSchedule r = build(text, 10);
  ASSERT_EQ(r.events.size(), 7u);
  EXPECT_EQ(r.events.back().committedLen, 7);
  EXPECT_EQ(characters(text).size(), 7u);
  // Ill-formed UTF-8 is read as U+FFFD, one character per bad sequence.
  EXPECT_EQ(build("a\xFF"
                  "b",
                  10)
                .displayCode,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(VisibleStateTest, ShowsTheLastStepAtOrBeforeTheTime) {
  const std::vector<TypingEvent> events = {{1, 1, {}}, {2, 1, U'x'}, {3, 1, {}}, {4, 2, {}}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<double, VisibleTypingState>> cases = {
      {-1, {0, {}}}, {0, {0, {}}},    {0.5, {0, {}}}, {1, {1, {}}},   {2.5, {1, U'x'}},
      {3, {1, {}}},  {3.99, {1, {}}}, {4, {2, {}}},   {100, {2, {}}}, {nan, {0, {}}},
  };
  for (const auto& [elapsed, state] : cases) {
    SCOPED_TRACE(elapsed);
    EXPECT_EQ(Engine::visibleState(elapsed, events), state);
  }
  EXPECT_EQ(Engine::visibleState(5, {}), (VisibleTypingState{0, {}}));
}

TEST(KeyClickTest, QualifyingSteps) {
  const std::vector<std::string> chars = characters("a b");
  const std::vector<TypingEvent> events = {
      {0.0, 1, {}},    // "a" typed
      {0.5, 2, {}},    // a space: no click
      {1.0, 2, U'x'},  // a wrong key
      {1.1, 2, U'x'},  // the same wrong key still shown
      {1.2, 2, U'y'},  // another wrong key
      {1.3, 2, {}},    // erased
      {2.0, 3, {}},    // "b" typed
      {2.5, 3, {}},    // a pause
      {3.0, 3, U' '},  // a wrong space
      {3.5, 9, {}},    // beyond the text
  };
  const bool expected[] = {true, false, true, false, true, false, true, false, false, false};
  for (std::size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Engine::isQualifyingClickEvent(events, i, chars), expected[i]);
    EXPECT_EQ(Engine::shouldClickForEvent(events, i, chars), expected[i]) << "all at least 0.1 s apart";
  }
  EXPECT_FALSE(Engine::isQualifyingClickEvent(events, events.size(), chars));

  const TypingSchedule leadingSpace = build(" a", 10);
  EXPECT_FALSE(Engine::isQualifyingClickEvent(leadingSpace.events, 0, characters(leadingSpace.displayCode)));
}

TEST(KeyClickTest, ClicksAreAtLeastATenthOfASecondApart) {
  const std::vector<std::string> chars = characters("abcd");
  const std::vector<TypingEvent> events = {{0.0, 1, {}}, {0.05, 2, {}}, {0.1, 3, {}}, {0.15, 4, {}}};
  const bool expected[] = {true, false, true, false};
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(Engine::shouldClickForEvent(events, i, chars), expected[i]) << i;
  EXPECT_EQ(Engine::clickingEventIndices(events, chars), (std::vector<std::size_t>{0, 2}));
  EXPECT_FALSE(Engine::shouldClickForEvent(events, 4, chars));
  EXPECT_FALSE(Engine::shouldClickForEvent(events, static_cast<std::size_t>(-1), chars));
  EXPECT_FALSE(Engine::shouldClickForEvent({}, 0, chars));

  // A step that does not qualify does not move the reference: the space at
  // 0.1 s is silent, so "b" at 0.12 s still clicks.
  const std::vector<std::string> spaced = characters("a b");
  const std::vector<TypingEvent> withSpace = {{0.0, 1, {}}, {0.1, 2, {}}, {0.12, 3, {}}};
  EXPECT_EQ(Engine::clickingEventIndices(withSpace, spaced), (std::vector<std::size_t>{0, 2}));

  // On a real schedule the one-walk list agrees with the per-step answer.
  const TypingSchedule r = build(kSample, 40, 0.5, 3, 0, 0.2);
  const std::vector<std::string> sampleChars = characters(r.displayCode);
  std::vector<std::size_t> oneByOne;
  for (std::size_t i = 0; i < r.events.size(); ++i)
    if (Engine::shouldClickForEvent(r.events, i, sampleChars)) oneByOne.push_back(i);
  EXPECT_EQ(Engine::clickingEventIndices(r.events, sampleChars), oneByOne);
  EXPECT_GT(oneByOne.size(), 20u);
}

}  // namespace
}  // namespace korvane::codetyping
