// The narration sheet's frame and generation: its defaults, when "Generate" can be pressed,
// the progress panel through a run, "Cancel" and Escape, errors in the banner, placement at
// the playhead as it is when synthesis ends, and closing while a run goes on.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

#include <regex>

#include "narration_fixture.h"
#include "support/wheel_notch.h"

namespace korvane::test {
namespace {

using Page = NarrationDialog::Page;
using Kind = NarrationDialog::ChunkStateKind;

constexpr const char* kFourSentences = "One two three. Four five six. Seven eight nine. Ten eleven twelve.";

void pressEscape(QWidget& widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&widget, &press);
}

TEST(NarrationDialog, OpensOnTheDefaults) {
  NarrationProject project;
  {
    // What one presentation changes is gone at the next.
    auto first = project.open();
    part<QPlainTextEdit>(*first, "scriptEditor")->setPlainText("Something else.");
    part<QSlider>(*first, "temperatureSlider")->setValue(0);
    first->resetAdvancedDefaults();
  }
  auto dialog = project.open(false);
  EXPECT_EQ(dialog->page(), Page::checking) << "the gate's checking view comes first";
  ASSERT_TRUE(pumpUntil([&] { return dialog->page() == Page::form; }));

  EXPECT_EQ(dialog->size(), QSize(580, 680));
  EXPECT_EQ(part<QPlainTextEdit>(*dialog, "scriptEditor")->toPlainText().toStdString(),
            NarrationDialog::kDemoScript);
  EXPECT_TRUE(part<QPushButton>(*dialog, "generateButton")->isEnabled());
  EXPECT_FALSE(part<QLabel>(*dialog, "errorBanner")->isVisible());
  EXPECT_EQ(text(*dialog, "exaggerationValue"), "0.50");
  EXPECT_EQ(text(*dialog, "cfgValue"), "1.61");
  EXPECT_EQ(text(*dialog, "temperatureValue"), "0.80");
  EXPECT_EQ(text(*dialog, "topPValue"), "1.00");
  EXPECT_EQ(text(*dialog, "minPValue"), "0.05");
  EXPECT_EQ(text(*dialog, "repetitionValue"), "1.20");
  EXPECT_EQ(part<QLineEdit>(*dialog, "seedField")->text(), "0");
  EXPECT_EQ(part<QLineEdit>(*dialog, "topKField")->text(), "0");
  EXPECT_FALSE(part<QWidget>(*dialog, "advancedContent")->isVisible()) << "the Advanced group starts closed";

  const tts::Job job = dialog->job();
  EXPECT_EQ(job.text, NarrationDialog::kDemoScript);
  EXPECT_FALSE(job.referencePath);
  EXPECT_FALSE(job.voiceID);
  EXPECT_EQ(job.exaggeration, 0.5);
  EXPECT_EQ(job.cfg, 1.61);
  EXPECT_EQ(job.temperature, 0.8);
  EXPECT_EQ(job.seed, 0);
  EXPECT_EQ(job.topP, 1.0);
  EXPECT_EQ(job.topK, 0);
  EXPECT_EQ(job.minP, 0.05);
  EXPECT_EQ(job.repetitionPenalty, 1.2);
  EXPECT_TRUE(job.normalizeLoudness);
}

// The wheel over the form's voice picker or knobs scrolls the form and changes nothing; only the
// control that was clicked first takes it.
TEST(NarrationDialog, TheWheelScrollsTheFormAndTurnsOnlyAFocusedControl) {
  NarrationProject project;
  project.voices->make("V-1", "Ada", true);
  project.voices->make("V-2", "Grace", true);
  auto dialog = project.open();
  ASSERT_TRUE(pumpUntil([&] { return dialog->page() == Page::form; }));
  dialog->resize(580, 360);
  QApplication::processEvents();
  auto* scroll = part<QScrollArea>(*dialog, "formScroll");
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  auto* picker = part<QComboBox>(*dialog, "voicePicker");
  ASSERT_GT(picker->count(), 1);
  picker->setCurrentIndex(1);
  emit picker->activated(1);
  ASSERT_EQ(dialog->job().voiceID, "V-1");
  const std::vector<QWidget*> controls{picker, part<QSlider>(*dialog, "exaggerationSlider"),
                                       part<QSlider>(*dialog, "temperatureSlider")};
  const auto value = [](QWidget* control) {
    if (auto* slider = qobject_cast<QSlider*>(control)) return slider->value();
    return static_cast<QComboBox*>(control)->currentIndex();
  };

  const tts::Job before = dialog->job();
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    scroll->ensureWidgetVisible(control);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const int was = value(control);
    const int top = scroll->verticalScrollBar()->value();
    wheelNotch(control, -120);
    EXPECT_EQ(value(control), was);
    const int down = scroll->verticalScrollBar()->value();
    EXPECT_GT(down, top) << "the form scrolls down";
    wheelNotch(control, 120);
    EXPECT_EQ(value(control), was);
    EXPECT_LT(scroll->verticalScrollBar()->value(), down) << "and up again";
  }
  const tts::Job after = dialog->job();
  EXPECT_EQ(after.voiceID, before.voiceID);
  EXPECT_EQ(after.exaggeration, before.exaggeration);
  EXPECT_EQ(after.temperature, before.temperature);

  dialog->activateWindow();
  ASSERT_TRUE(pumpUntil([&] { return dialog->isActiveWindow(); }));
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    control->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const int was = value(control);
    wheelNotch(control, 120);
    EXPECT_NE(value(control), was) << "a focused control takes the wheel";
  }
}

TEST(NarrationDialog, GenerateNeedsAVisibleCharacter) {
  NarrationProject project;
  auto dialog = project.open();
  const struct {
    const char* script;
    bool enabled;
  } cases[] = {{"", false}, {"   ", false}, {" \t\n \r\n\t", false}, {"\n\n.\n", true}, {"  x  ", true}};
  for (const auto& c : cases) {
    part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(c.script);
    EXPECT_EQ(part<QPushButton>(*dialog, "generateButton")->isEnabled(), c.enabled) << '"' << c.script << '"';
  }
  // The job takes the script exactly as typed.
  EXPECT_EQ(dialog->job().text, "  x  ");
}

TEST(NarrationDialog, ARunShowsItsProgressAndLandsAtThePlayheadWhenSynthesisEnds) {
  NarrationProject project;
  project.state().seek(0.5);
  auto dialog = project.open();
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(kFourSentences);
  project.tone->holdAt = 2;
  part<QPushButton>(*dialog, "generateButton")->click();

  // Before the plan arrives.
  EXPECT_EQ(dialog->page(), Page::progress);
  EXPECT_EQ(text(*dialog, "chunkCounter"), "0 of 0 chunks");
  EXPECT_EQ(text(*dialog, "statusLine"), "Preparing…");
  EXPECT_EQ(text(*dialog, "percentLabel"), "0%");
  EXPECT_TRUE(part<QWidget>(*dialog, "splittingPlaceholder")->isVisible());

  // The third of four chunks half spoken: (2 + 0.5) / 4 = 0.625.
  ASSERT_TRUE(pumpUntil([&] { return text(*dialog, "percentLabel") == "62%"; }));
  EXPECT_DOUBLE_EQ(dialog->overallProgress(), 0.625);
  EXPECT_EQ(text(*dialog, "chunkCounter"), "2 of 4 chunks");
  EXPECT_EQ(text(*dialog, "statusLine"), "Tokenizing…") << "the engine's status, not its diagnostics";
  EXPECT_FALSE(part<QWidget>(*dialog, "splittingPlaceholder")->isVisible());
  const char* expected[] = {"done", "done", "generating", "pending"};
  for (int id = 0; id < 4; ++id) {
    QWidget* row = part<QWidget>(*dialog, ("chunkRow" + std::to_string(id)).c_str());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("chunkState").toString().toStdString(), expected[id]) << id;
  }
  EXPECT_EQ(dialog->chunks()[3].text, "Ten eleven twelve.");

  // The playhead moves while the narration is spoken; the narration goes where it is at the end.
  project.state().seek(1.5);
  project.tone->release();
  ASSERT_TRUE(pumpUntil([&] { return closed; }));
  EXPECT_FALSE(dialog->isGenerating());
  ASSERT_EQ(project.state().musicRegions().size(), 1u);
  const BGMusicRegionModel region = project.state().musicRegions()[0];
  EXPECT_DOUBLE_EQ(region.startTime, 1.5);
  EXPECT_GT(region.endTime, region.startTime + 0.5) << "four chunks of 0.2 s and the gaps between them";

  const std::vector<std::string> narrations = project.filesStarting("narration-");
  ASSERT_EQ(narrations.size(), 1u) << "the narration stays, no chunk file is left";
  EXPECT_TRUE(std::regex_match(narrations[0], std::regex("narration-[0-9A-F]{8}\\.wav"))) << narrations[0];
  EXPECT_EQ(project.filesStarting("bgmusic-").size(), 1u) << "the editor's own copy";
  // Every chunk's job is the dialog's with the chunk's text.
  for (const tts::Job& job : project.tone->jobs()) EXPECT_EQ(job.cfg, 1.61);
}

// A chunk's text takes at most two lines in its row; a longer one ends in "…" and shows whole
// in the row's tooltip.
TEST(NarrationDialog, AChunkLongerThanTwoLinesEndsInAnEllipsisWithTheWholeInItsTooltip) {
  NarrationProject project;
  auto dialog = project.open();
  const std::string longer =
      "Narration now runs on your own computer using downloaded speech synthesis models so "
      "recordings with confidential presentations never leave your workstation whatsoever.";
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(QString::fromStdString("Short one. " + longer));
  project.tone->holdAt = 0;
  part<QPushButton>(*dialog, "generateButton")->click();
  ASSERT_TRUE(
      pumpUntil([&] { return dialog->chunkState(0).kind == Kind::generating && project.tone->isHeld(); }));
  ASSERT_EQ(dialog->chunks().size(), 2u);
  ASSERT_EQ(dialog->chunks()[1].text, longer);
  QCoreApplication::processEvents();

  auto* shortText = part<QLabel>(*dialog->findChild<QWidget*>("chunkRow0"), "chunkText");
  EXPECT_EQ(shortText->text(), "Short one.");
  EXPECT_TRUE(shortText->toolTip().isEmpty());

  auto* longText = part<QLabel>(*dialog->findChild<QWidget*>("chunkRow1"), "chunkText");
  const QString shown = longText->text();
  EXPECT_EQ(shown.count('\n'), 1) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
  QString start = shown;
  start.chop(1);
  start.replace('\n', ' ');
  EXPECT_TRUE(QString::fromStdString(longer).startsWith(start.trimmed())) << shown.toStdString();
  EXPECT_EQ(longText->toolTip().toStdString(), longer);
  // The two lines fit the row: neither is wider than the label.
  for (const QString& line : shown.split('\n'))
    EXPECT_LE(longText->fontMetrics().horizontalAdvance(line), longText->contentsRect().width())
        << line.toStdString();
  project.tone->release();
}

// A chunk whose speech the token limit cut says so in its row, with where; the sheet stays open
// on the rows once the narration is placed, until Done, so the note is not gone with it.
TEST(NarrationDialog, AChunkCutByTheTokenLimitSaysWhereInItsRow) {
  NarrationProject project;
  auto dialog = project.open();
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(kFourSentences);
  project.tone->cutAt = 1;
  project.tone->holdAt = 2;
  part<QPushButton>(*dialog, "generateButton")->click();
  auto note = [&](int id) {
    return part<QLabel>(*dialog->findChild<QWidget*>(("chunkRow" + std::to_string(id)).c_str()), "chunkCut");
  };
  const QString said = "Cut at 9.6 s, the most one chunk can speak: the rest of this chunk was not spoken.";
  // While the run goes on. The reports come through the event queue, on a busy machine a while
  // after the engine has moved on, and all at once: the rows made for the chunks are then shown by
  // their layout on the event loop's next turn, after the cut is known.
  ASSERT_TRUE(pumpUntil([&] { return project.tone->isHeld() && dialog->chunkCutAt(1).has_value(); }));
  EXPECT_TRUE(pumpUntil([&] { return note(1)->isVisible(); }));
  EXPECT_EQ(note(1)->text(), said);
  EXPECT_FALSE(note(0)->isVisible());
  EXPECT_EQ(dialog->chunkCutAt(1), 9.6);
  EXPECT_FALSE(dialog->chunkCutAt(0));

  // Once the narration is placed.
  project.tone->release();
  ASSERT_TRUE(pumpUntil([&] { return project.state().musicRegions().size() == 1u; }));
  ASSERT_TRUE(pumpUntil([&] { return dialog->isShowingCuts(); }));
  EXPECT_FALSE(closed);
  EXPECT_EQ(dialog->page(), Page::progress);
  EXPECT_EQ(note(1)->text(), said);
  EXPECT_TRUE(note(1)->isVisible());
  for (int id : {0, 2, 3}) EXPECT_FALSE(note(id)->isVisible()) << id;
  EXPECT_EQ(text(*dialog, "statusLine"),
            "The narration is on the timeline. One chunk was cut short: see its row.");
  auto* done = part<QPushButton>(*dialog, "cancelGenerationButton");
  EXPECT_EQ(done->text(), "Done");
  done->click();
  EXPECT_TRUE(closed);
  EXPECT_EQ(project.state().musicRegions().size(), 1u) << "Done keeps the narration";
}

TEST(NarrationDialog, CancelMarksTheChunkBeingSpokenAndPlacesNothing) {
  NarrationProject project;
  auto dialog = project.open();
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(kFourSentences);
  project.tone->holdAt = 1;
  part<QPushButton>(*dialog, "generateButton")->click();
  ASSERT_TRUE(
      pumpUntil([&] { return dialog->chunkState(1).kind == Kind::generating && project.tone->isHeld(); }));
  ASSERT_FALSE(project.filesStarting("narration-").empty()) << "the first chunk's file";

  // Escape on the progress panel cancels the run; the sheet stays.
  pressEscape(*dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->page(), Page::form);
  EXPECT_FALSE(dialog->isGenerating());
  EXPECT_FALSE(dialog->errorMessage()) << "a cancel is no error";
  const std::vector<NarrationDialog::ChunkState> states = {dialog->chunkState(0), dialog->chunkState(1),
                                                           dialog->chunkState(2), dialog->chunkState(3)};
  const std::vector<NarrationDialog::ChunkState> expected = {
      {Kind::done, 0, {}}, {Kind::failed, 0, "Cancelled"}, {Kind::pending, 0, {}}, {Kind::pending, 0, {}}};
  EXPECT_EQ(states, expected);
  EXPECT_EQ(text(*dialog->findChild<QWidget*>("chunkRow1"), "chunkFailure"), "Cancelled");

  // The run ends: its chunk files go, nothing is placed, and its last events change nothing.
  ASSERT_TRUE(pumpUntil([&] { return project.filesStarting("narration-").empty(); }));
  EXPECT_TRUE(project.tone->stoppedWhileHeld());
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->chunkState(1), expected[1]);
  EXPECT_TRUE(project.state().musicRegions().empty());
}

TEST(NarrationDialog, AnEngineErrorShowsInTheBanner) {
  NarrationProject project;
  auto dialog = project.open();
  part<QPlainTextEdit>(*dialog, "scriptEditor")->setPlainText(kFourSentences);
  project.tone->failAt = 2;
  part<QPushButton>(*dialog, "generateButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return !dialog->isGenerating(); }));
  EXPECT_EQ(dialog->page(), Page::form);
  EXPECT_EQ(text(*dialog, "errorBanner"), "TTS inference failed: the vocoder gave no samples");
  EXPECT_TRUE(part<QLabel>(*dialog, "errorBanner")->isVisible());
  EXPECT_EQ(project.tone->jobs().size(), 3u) << "no chunk after the failed one";
  ASSERT_TRUE(pumpUntil([&] { return project.filesStarting("narration-").empty(); }));
  EXPECT_TRUE(project.state().musicRegions().empty());

  // The next start clears the banner.
  project.tone->failAt = -1;
  project.tone->holdAt = 3;  // the next run's first chunk (calls count on)
  part<QPushButton>(*dialog, "generateButton")->click();
  EXPECT_FALSE(dialog->errorMessage());
  ASSERT_TRUE(pumpUntil([&] { return project.tone->isHeld(); }));
  dialog->cancelGeneration();
  ASSERT_TRUE(pumpUntil([&] { return project.tone->stoppedWhileHeld(); }));
}

TEST(NarrationDialog, ClosingCancelsTheRun) {
  NarrationProject project;
  auto dialog = project.open();
  bool closed = false;
  QObject::connect(dialog.get(), &QDialog::finished, [&] { closed = true; });
  project.tone->holdAt = 0;
  part<QPushButton>(*dialog, "generateButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return project.tone->isHeld(); }));
  part<QPushButton>(*dialog, "closeButton")->click();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return project.tone->stoppedWhileHeld(); }));
  ASSERT_TRUE(pumpUntil([&] { return project.filesStarting("narration-").empty(); }));
  EXPECT_TRUE(project.state().musicRegions().empty());
}

}  // namespace
}  // namespace korvane::test
