// The code-typing inspector: its six sections, the six fields whose change
// rebuilds the region's typing schedule (once per change) while the others
// leave it alone, percentages, ranges, the parent layer change, the typing
// duration line and deletion.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "inspector_fixture.h"
#include "ui/inspector/code_typing_inspector.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::test {
namespace {

using ui::inspector::CodeTypingInspectorDetail;
using ui::inspector::SegmentedPicker;

class CodeTypingInspectorTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    state().addCodeTypingRegionAt(1.0);  // 1 s … 11 s
    id = state().codeTypingRegions().back().id;
  }
  const CodeTypingRegionModel& region() {
    for (const CodeTypingRegionModel& r : state().codeTypingRegions())
      if (r.id == id) return r;
    static const CodeTypingRegionModel none;
    ADD_FAILURE() << "the region is gone";
    return none;
  }
  template <class Row>
  static Row* row(CodeTypingInspectorDetail& view, const char* label) {
    auto* r = dynamic_cast<Row*>(view.row(label));
    EXPECT_NE(r, nullptr) << label;
    return r;
  }
  // The three caches of the region.
  auto caches() {
    return std::tuple(state().codeTypingSchedules().at(id), state().codeTypingTokens().at(id),
                      state().codeTypingDisplayCode().at(id));
  }
  Uuid id;
};

TEST_F(CodeTypingInspectorTest, SixSectionsWithTheirRows) {
  CodeTypingInspectorDetail view(state(), id);
  QStringList titles;
  for (ui::InspectorSection* s : view.sections()) titles << s->header()->text();
  EXPECT_EQ(titles, (QStringList{"CODE", "APPEARANCE", "TYPING", "POSITION & SIZE", "FADE", "ACTIONS"}));
  EXPECT_EQ(view.rowNames(), (QStringList{"Parent",
                                          "Source Code",
                                          "Language",
                                          "Theme",
                                          "Title Bar",
                                          "Title",
                                          "Line Numbers",
                                          "Font Size",
                                          "Corners",
                                          "Speed",
                                          "Burst",
                                          "Typos",
                                          "Keystroke Sound",
                                          "Volume",
                                          "Hold",
                                          "Typing Duration",
                                          "Help",
                                          "X",
                                          "Y",
                                          "Width",
                                          "Height",
                                          "Fade In",
                                          "Fade Out",
                                          "Time Span",
                                          "Delete Code Typing"}));
  auto* language = row<QWidget>(view, "Language")->findChild<QComboBox*>();
  EXPECT_EQ(language->count(), 14);
  EXPECT_EQ(language->itemText(8), "C++");
  EXPECT_EQ(language->itemText(13), "Plain Text");
  auto* theme = row<QWidget>(view, "Theme")->findChild<QComboBox*>();
  EXPECT_EQ(theme->count(), 5);
  EXPECT_EQ(theme->itemText(2), "GitHub Dark");
  EXPECT_EQ(
      row<QLabel>(view, "Help")->text(),
      QString::fromUtf8("Typing runs at the speed above; if it would exceed the pill, it\u2019s scaled to "
                        "fit.\nUse //~pause 3.0 in code to add pauses."));
  EXPECT_EQ(row<QLabel>(view, "Time Span")->text(), QString::fromUtf8("1.0s \u2013 11.0s"));
  EXPECT_EQ(view.row("Source Code")->findChild<QPlainTextEdit*>()->toPlainText(),
            "// Paste your code here\n");

  // Percentages and units.
  EXPECT_EQ(row<ui::SettingsRow>(view, "Volume")->valueText(), "50%");
  EXPECT_EQ(row<ui::SettingsRow>(view, "Speed")->valueText(), "25 ch/s");
  ui::SettingsRow* typos = row<ui::SettingsRow>(view, "Typos");
  typos->slider()->setValue(400);  // 12 of 0…30
  EXPECT_DOUBLE_EQ(region().typoChance, 0.12);
  EXPECT_EQ(typos->valueText(), "12%");

  // A 10-second region holds for at most 8 s and fades for at most 5 s.
  ui::SettingsRow* hold = row<ui::SettingsRow>(view, "Hold");
  hold->slider()->setValue(1000);
  EXPECT_DOUBLE_EQ(region().holdDuration, 8);
  ui::SettingsRow* fade = row<ui::SettingsRow>(view, "Fade Out");
  fade->slider()->setValue(1000);
  EXPECT_DOUBLE_EQ(region().fadeOutDuration, 5);

  // Hiding the title and the volume keeps their values.
  row<ui::ToggleRow>(view, "Title Bar")->checkBox()->click();
  row<ui::ToggleRow>(view, "Keystroke Sound")->checkBox()->click();
  EXPECT_FALSE(view.rowNames().contains("Title"));
  EXPECT_FALSE(view.rowNames().contains("Volume"));
  EXPECT_EQ(region().titleText, "main.swift");
  EXPECT_EQ(region().soundVolume, 0.5);

  // An id that names no region shows no section.
  CodeTypingInspectorDetail empty(state(), Uuid::generate());
  EXPECT_TRUE(empty.sections().empty());
  EXPECT_EQ(empty.content(), nullptr);
}

TEST_F(CodeTypingInspectorTest, SixFieldsRebuildTheScheduleOncePerChangeAndTheOthersNever) {
  CodeTypingInspectorDetail view(state(), id);
  view.show();
  QApplication::setActiveWindow(&view);
  auto slide = [&](const char* label, int step) {
    return [&, label, step] { row<ui::SettingsRow>(view, label)->slider()->setValue(step); };
  };
  auto toggle = [&](const char* label) {
    return [&, label] { row<ui::ToggleRow>(view, label)->checkBox()->click(); };
  };
  auto scrubTo = [&](const char* label, const char* text) {
    return [&, label, text] {
      ui::ScrubbableNumberField* f = row<ui::ScrubRow>(view, label)->field();
      f->setText(text);
      emit f->editingFinished();
    };
  };
  struct Case {
    const char* what;
    std::function<void()> edit;
    bool rebuilds;
  } cases[] = {
      {"language", [&] { row<QWidget>(view, "Language")->findChild<QComboBox*>()->activated(1); }, true},
      {"speed", slide("Speed", 700), true},
      {"burst", slide("Burst", 900), true},
      {"typos", slide("Typos", 500), true},
      {"hold", slide("Hold", 100), true},
      {"theme", [&] { row<QWidget>(view, "Theme")->findChild<QComboBox*>()->activated(3); }, false},
      {"font size", slide("Font Size", 600), false},
      {"corners", slide("Corners", 100), false},
      {"title bar", toggle("Title Bar"), false},
      {"line numbers", toggle("Line Numbers"), false},
      {"volume", slide("Volume", 200), false},
      {"sound", toggle("Keystroke Sound"), false},
      {"x", scrubTo("X", "0.2"), false},
      {"y", scrubTo("Y", "0.3"), false},
      {"width", scrubTo("Width", "0.4"), false},
      {"height", scrubTo("Height", "0.5"), false},
      {"fade in", slide("Fade In", 300), false},
      {"fade out", slide("Fade Out", 300), false},
      {"parent", [&] { row<QWidget>(view, "Parent")->findChild<SegmentedPicker*>()->segment(1)->click(); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CodeTypingRegionModel before = region();
    const auto cachesBefore = caches();
    ChangeCounter scheduleChanges(state(), EditorState::Property::codeTypingSchedules);
    const int runs = scheduler->runs;
    const std::size_t steps = undoCount();
    c.edit();
    EXPECT_NE(region(), before) << "the edit changed nothing";
    EXPECT_EQ(scheduler->runs, runs + (c.rebuilds ? 1 : 0));
    EXPECT_EQ(undoCount(), steps + 1);
    if (!c.rebuilds) {
      EXPECT_EQ(scheduleChanges.count(), 0);
      EXPECT_EQ(caches(), cachesBefore);
    }
  }

  // Typing into the source: every keystroke rebuilds once; the typing is one step.
  auto* source = view.row("Source Code")->findChild<QPlainTextEdit*>();
  source->setFocus();
  source->moveCursor(QTextCursor::End);
  const int runs = scheduler->runs;
  const std::size_t steps = undoCount();
  QTest::keyClicks(source, "let x");
  source->clearFocus();
  EXPECT_EQ(region().sourceCode, "// Paste your code here\nlet x");
  EXPECT_EQ(scheduler->runs, runs + 5);
  EXPECT_EQ(undoCount(), steps + 1);
  EXPECT_EQ(state().codeTypingDisplayCode().at(id), "// Paste your code here\nlet x");

  // Undo puts the exact text back, and its schedule with it.
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(region().sourceCode, "// Paste your code here\n");
  EXPECT_EQ(source->toPlainText(), "// Paste your code here\n");
  EXPECT_EQ(state().codeTypingDisplayCode().at(id), "// Paste your code here\n");
  EXPECT_TRUE(state().checkInvariants().empty());
}

TEST_F(CodeTypingInspectorTest, TheParentChangeKeepsTheRegionInPlaceAndTheDurationLineFollowsTheSchedule) {
  ASSERT_TRUE(state().editCodeTypingRegion(id, "test", [](CodeTypingRegionModel& r) {
    r.parent = LayerParent::video;
    r.x = 0.5, r.y = 0.5, r.width = 0.25, r.height = 0.2;
  }));
  CodeTypingInspectorDetail view(state(), id);
  auto* parent = row<QWidget>(view, "Parent")->findChild<SegmentedPicker*>();
  EXPECT_EQ(parent->currentIndex(), 0);

  // Not laid out yet: only the parent flips.
  parent->segment(1)->click();
  EXPECT_EQ(region().parent, LayerParent::canvas);
  EXPECT_EQ(region().width, 0.25);
  ASSERT_TRUE(state().undo());

  state().setPreviewOutputFrame({0, 0, 1000, 550});
  state().setPreviewVideoFrame({100, 50, 800, 450});
  parent->segment(1)->click();
  EXPECT_EQ(region().parent, LayerParent::canvas);
  EXPECT_NEAR(region().x, 0.5, 1e-12);
  EXPECT_NEAR(region().y, 0.5, 1e-12);
  EXPECT_NEAR(region().width, 0.2, 1e-12);
  EXPECT_NEAR(region().height, 0.2 * 450 / 550, 1e-12);
  parent->segment(0)->click();
  EXPECT_NEAR(region().x, 0.5, 1e-12);
  EXPECT_NEAR(region().y, 0.5, 1e-12);
  EXPECT_NEAR(region().width, 0.25, 1e-12);
  EXPECT_NEAR(region().height, 0.2, 1e-12);

  // The duration line shows the end of the cached schedule.
  auto* duration = row<QLabel>(view, "Typing Duration");
  const std::vector<TypingEvent>& events = state().codeTypingSchedules().at(id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(duration->text(), QString::asprintf("Typing duration: %.1fs", events.back().time));
  ASSERT_TRUE(
      state().editCodeTypingRegion(id, "test", [](CodeTypingRegionModel& r) { r.sourceCode.clear(); }));
  EXPECT_EQ(duration->text(), "Typing duration: 0.0s");
}

TEST_F(CodeTypingInspectorTest, DeleteIsOneStepAndAGoneRegionTakesNoWrites) {
  CodeTypingInspectorDetail view(state(), id);
  QPointer<ui::SettingsRow> speed = row<ui::SettingsRow>(view, "Speed");
  QPointer<QLineEdit> title = row<QLineEdit>(view, "Title");
  state().select(InspectorSelection::codeTyping(id));
  const std::size_t steps = undoCount();
  dynamic_cast<QPushButton*>(view.row("Delete Code Typing"))->click();
  ASSERT_TRUE(pumpUntil([&] { return state().codeTypingRegions().empty(); }));
  EXPECT_EQ(undoCount(), steps + 1);
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection{});
  EXPECT_FALSE(state().selectedCodeTypingID());
  EXPECT_TRUE(view.sections().empty());
  EXPECT_TRUE(state().codeTypingSchedules().empty());

  // Rows still on screen from before write nothing (they are gone after the
  // event loop ran; here they are kept by hand).
  ASSERT_TRUE(state().undo());
  ASSERT_EQ(state().codeTypingRegions().size(), 1u);
  EXPECT_TRUE(state().codeTypingSchedules().contains(id));
  CodeTypingInspectorDetail again(state(), id);
  QPointer<ui::SettingsRow> burst = row<ui::SettingsRow>(again, "Burst");
  state().removeCodeTypingRegion(id);
  state().setHasUnsavedChanges(false);
  const std::size_t after = undoCount();
  ASSERT_TRUE(burst);
  EXPECT_EQ(burst->valueText(), "0.30");
  dragSlider(burst, {10, 20});
  EXPECT_EQ(undoCount(), after);
  EXPECT_FALSE(state().hasUnsavedChanges());
}

}  // namespace
}  // namespace korvane::test
