// Code-typing regions in the editor: adding and removing them, and the
// typing schedule, display text and tokens cached for each.

#include <gtest/gtest.h>

#include "editing_fixture.h"

namespace korvane {
namespace {

// Types one character per 1 / charsPerSecond seconds, in one event per
// character; the display text is the source in upper case.
class SteadyTypist : public TypingScheduler {
 public:
  TypingSchedule buildSchedule(const std::string& source, double charsPerSecond, double, std::uint64_t seed,
                               double, double) const override {
    seeds.push_back(seed);
    TypingSchedule schedule;
    for (char c : source)
      schedule.displayCode += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (charsPerSecond <= 0) return schedule;
    for (std::size_t i = 1; i <= source.size(); ++i) {
      schedule.events.push_back({static_cast<double>(i) / charsPerSecond, static_cast<int>(i), {}});
    }
    schedule.totalDuration = static_cast<double>(source.size()) / charsPerSecond;
    return schedule;
  }
  mutable std::vector<std::uint64_t> seeds;
};

class WordHighlighter : public CodeTypingSyntaxHighlighter {
 public:
  std::vector<SyntaxToken> tokenize(const std::string& text, CodeLanguage language) const override {
    return {{0, text.size(),
             language == CodeLanguage::python ? SyntaxTokenType::keyword : SyntaxTokenType::plain}};
  }
};

class CodeTypingRegionTest : public test::EditingTest {
 protected:
  void SetUp() override {
    open([this](EditorServices& services) {
      services.typingScheduler = typist_;
      services.syntaxHighlighter = std::make_shared<WordHighlighter>();
    });
    state().clock().setDuration(60);
  }
  std::vector<double> eventTimes(const Uuid& id) {
    std::vector<double> times;
    for (const TypingEvent& e : state().codeTypingSchedules().at(id)) times.push_back(e.time);
    return times;
  }
  std::shared_ptr<SteadyTypist> typist_ = std::make_shared<SteadyTypist>();
};

TEST_F(CodeTypingRegionTest, AddingCreatesACachedSelectedRegion) {
  EditorState& s = state();
  armRedo();
  s.addCodeTypingRegionAt(3);
  ASSERT_EQ(s.codeTypingRegions().size(), 1u);
  const CodeTypingRegionModel r = s.codeTypingRegions()[0];
  EXPECT_EQ(std::pair(r.startTime, r.endTime), std::pair(3.0, 13.0));
  EXPECT_EQ(r.parent, LayerParent::video);
  EXPECT_EQ(r.sourceCode, "// Paste your code here\n");
  EXPECT_EQ(r.language, CodeLanguage::swift);
  EXPECT_EQ(r.titleText, "main.swift");
  EXPECT_EQ(r.typingSpeed, 25);
  EXPECT_EQ(r.holdDuration, 2);
  EXPECT_EQ(s.codeTypingDisplayCode().at(r.id), "// PASTE YOUR CODE HERE\n");
  EXPECT_EQ(s.codeTypingSchedules().at(r.id).size(), r.sourceCode.size());
  EXPECT_EQ(s.codeTypingTokens().at(r.id).size(), 1u);
  EXPECT_EQ(s.selectedCodeTypingID(), r.id);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection::codeTyping(r.id));
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_FALSE(s.redo()) << "an undo step was recorded";

  s.addCodeTypingRegionAt(55);
  EXPECT_EQ(std::pair(s.codeTypingRegions()[1].startTime, s.codeTypingRegions()[1].endTime),
            std::pair(55.0, 60.0));
  EXPECT_EQ(s.codeTypingRegions()[0].id, r.id) << "appended, not sorted";

  // Past the end the region would end before it starts: nothing is added.
  s.setHasUnsavedChanges(false);
  s.addCodeTypingRegionAt(65);
  EXPECT_EQ(s.codeTypingRegions().size(), 2u);
  EXPECT_FALSE(s.hasUnsavedChanges());

  // Undoing the add takes the region and its caches away.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.codeTypingRegions().size(), 1u);
  EXPECT_EQ(s.codeTypingSchedules().size(), 1u);
  EXPECT_TRUE(s.codeTypingSchedules().contains(r.id));
  EXPECT_EQ(s.selectedCodeTypingID(), r.id);
  EXPECT_EQ(s.checkInvariants(), std::vector<std::string>{});
}

TEST_F(CodeTypingRegionTest, SchedulesAreFittedIntoTheTimeForTyping) {
  struct Case {
    const char* name;
    double length, hold;
    double natural;  // seconds of typing
    double fitted;   // time of the last event
  };
  const Case cases[] = {
      {"compressed into length - hold", 10, 2, 12, 8},
      {"at least half a second", 2, 2, 3, 0.5},
      {"a short schedule is not stretched", 2, 2, 0.4, 0.4},
      {"fits already", 10, 2, 6, 6},
  };
  EditorState& s = state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CodeTypingRegionModel region;
    region.startTime = 5;
    region.endTime = 5 + c.length;
    region.holdDuration = c.hold;
    region.sourceCode = "0123456789";
    region.typingSpeed = 10 / c.natural;
    s.rebuildCodeTypingCache(region);
    const std::vector<double> times = eventTimes(region.id);
    ASSERT_EQ(times.size(), 10u);
    EXPECT_NEAR(times.back(), c.fitted, 1e-9);
    EXPECT_NEAR(times.front(), c.fitted / 10, 1e-9) << "every event is scaled alike";
  }
  EXPECT_TRUE(s.codeTypingRegions().empty()) << "the rebuild does not add the region";

  // An empty text gives an empty schedule, stored as it is.
  CodeTypingRegionModel empty;
  empty.sourceCode = "";
  s.rebuildCodeTypingCache(empty);
  EXPECT_TRUE(s.codeTypingSchedules().at(empty.id).empty());
  EXPECT_EQ(s.codeTypingDisplayCode().at(empty.id), "");
}

TEST_F(CodeTypingRegionTest, TheSameRegionAlwaysGetsTheSameSeed) {
  EditorState& s = state();
  s.addCodeTypingRegionAt(1);
  s.addCodeTypingRegionAt(2);
  s.rebuildAllCodeTypingCaches();
  ASSERT_EQ(typist_->seeds.size(), 4u);
  EXPECT_EQ(typist_->seeds[0], typist_->seeds[2]);
  EXPECT_EQ(typist_->seeds[1], typist_->seeds[3]);
  EXPECT_NE(typist_->seeds[0], typist_->seeds[1]);
}

TEST_F(CodeTypingRegionTest, RemovingDropsTheRegionAndItsCaches) {
  EditorState& s = state();
  s.addCodeTypingRegionAt(1);
  s.addCodeTypingRegionAt(20);
  const Uuid first = s.codeTypingRegions()[0].id;
  const Uuid second = s.codeTypingRegions()[1].id;
  s.setLastKeystrokeIndices({{first, 4}});
  ASSERT_EQ(s.selectedCodeTypingID(), second);

  s.removeCodeTypingRegion(first);
  EXPECT_EQ(s.selectedCodeTypingID(), second) << "another region's selection stays";
  EXPECT_FALSE(s.codeTypingSchedules().contains(first));
  EXPECT_FALSE(s.codeTypingTokens().contains(first));
  EXPECT_FALSE(s.codeTypingDisplayCode().contains(first));
  EXPECT_FALSE(s.lastKeystrokeIndices().contains(first));

  s.removeCodeTypingRegion(second);
  EXPECT_EQ(s.selectedCodeTypingID(), std::nullopt);
  EXPECT_EQ(s.inspectorSelection(), InspectorSelection()) << "the selection never names a removed region";
  EXPECT_TRUE(s.codeTypingRegions().empty());

  s.setHasUnsavedChanges(false);
  s.removeCodeTypingRegion(Uuid::generate());
  EXPECT_FALSE(s.hasUnsavedChanges()) << "nothing matched: nothing changed";
  int steps = undoAll();
  EXPECT_EQ(steps, 4) << "two adds and two removes";
}

TEST_F(CodeTypingRegionTest, LoadingAProjectCachesEveryRegion) {
  EditorState& s = state();
  s.addCodeTypingRegionAt(1);
  auto regions = s.codeTypingRegions();
  regions[0].language = CodeLanguage::python;
  regions[0].sourceCode = "def f(): pass\n";
  s.setCodeTypingRegions(regions);
  ASSERT_TRUE(s.saveProject());

  auto reopened = test::openEditor(dir_.path(), [](EditorServices& services) {
    services.typingScheduler = std::make_shared<SteadyTypist>();
    services.syntaxHighlighter = std::make_shared<WordHighlighter>();
  });
  const EditorState& loaded = *reopened->state;
  ASSERT_EQ(loaded.codeTypingRegions().size(), 1u);
  const Uuid id = loaded.codeTypingRegions()[0].id;
  EXPECT_EQ(loaded.codeTypingDisplayCode().at(id), "DEF F(): PASS\n");
  EXPECT_EQ(loaded.codeTypingTokens().at(id)[0].type, SyntaxTokenType::keyword);
  EXPECT_TRUE(loaded.lastKeystrokeIndices().empty());
}

// The editor's standard services type and colour with the code-typing
// library's engines.
TEST(CodeTypingEnginesTest, TheLibrarysEnginesFillTheCaches) {
  test::TempDir dir;
  auto opened = test::openEditor(dir.path());
  EditorState& s = *opened->state;
  s.clock().setDuration(60);
  s.addCodeTypingRegionAt(0);
  CodeTypingRegionModel region = s.codeTypingRegions()[0];
  region.sourceCode = "let x = 1\n//~pause 1\nprint(x)\n";
  region.typingSpeed = 5;  // about 4 s of typing and 1 s of pause: compressed into 8 s
  s.setCodeTypingRegions({region});
  s.rebuildCodeTypingCache(region);

  EXPECT_EQ(s.codeTypingDisplayCode().at(region.id), "let x = 1\nprint(x)\n");
  const std::vector<SyntaxToken>& tokens = s.codeTypingTokens().at(region.id);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(tokens[0], (SyntaxToken{0, 3, SyntaxTokenType::keyword}));
  const std::vector<TypingEvent> events = s.codeTypingSchedules().at(region.id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().committedLen, 19);
  EXPECT_LE(events.back().time, 8.0 + 1e-9);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const TypingEvent& a, const TypingEvent& b) { return a.time < b.time; }));

  s.rebuildAllCodeTypingCaches();
  EXPECT_EQ(s.codeTypingSchedules().at(region.id), events) << "the same region types the same way again";
}

}  // namespace
}  // namespace korvane
