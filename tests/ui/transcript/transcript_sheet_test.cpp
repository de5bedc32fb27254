// The transcript editor sheet with a player driven by the test: the working copy taken once,
// Apply and Cancel and what they leave in transcript.json, a failed write, the time labels,
// and playing one segment with its stop at the end; then the editor's own transport behind it.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "editor/editor_fixture.h"
#include "ui/transcript/segment_player.h"
#include "ui/transcript/transcript_editor_sheet.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::TranscriptEditorSheet;

class FakeSegmentPlayer : public ui::SegmentPlayer {
 public:
  double currentTime() const override { return time_; }
  bool isPlaying() const override { return playing_; }
  void seek(double seconds) override {
    calls.push_back("seek " + QString::number(seconds).toStdString());
    moveTo(seconds);
  }
  void togglePlayPause() override {
    calls.push_back(playing_ ? "pause" : "play");
    setPlaying(!playing_);
  }
  // The playhead moves (by playback).
  void moveTo(double seconds) {
    time_ = seconds;
    emit timeChanged(seconds);
  }
  void setPlaying(bool playing) {
    playing_ = playing;
    emit playingChanged(playing);
  }
  std::vector<std::string> calls;

 private:
  double time_ = 0;
  bool playing_ = false;
};

TranscriptData twoSegments() {
  TranscriptData t;
  t.engine = "pocketsphinx";
  t.language = "en-US";
  t.audioSource = "microphone";
  t.audioFile = "channel-3-microphone-0.m4a";
  t.words = {{"Hello", 0, 400, 0.9},
             {"there.", 450, 900, 0.8},
             {"So", 1500, 1700, 0.7},
             {"we", 1800, 2000, 0.6},
             {"begin", 2100, 6600, 0.5}};
  t.segments = {{"Hello there.", 0, 900, {0, 1}, std::nullopt},
                {"So we begin", 1500, 6600, {2, 3, 4}, std::nullopt}};
  t.duration = 6.6;
  t.confidence = 0.7;
  return t;
}

class TranscriptSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = openEditor(dir_.path());
    state().transcriptEngine().setTranscript(twoSegments());
    ASSERT_TRUE(state().saveTranscript());
    state().setHasUnsavedChanges(false);
  }
  EditorState& state() { return *editor_->state; }
  fs::path transcriptFile() const { return dir_ / "transcript.json"; }
  std::unique_ptr<TranscriptEditorSheet> shownSheet() {
    auto sheet = std::make_unique<TranscriptEditorSheet>(state(), player_);
    sheet->show();
    return sheet;
  }

  TempDir dir_;
  std::unique_ptr<OpenedEditor> editor_;
  FakeSegmentPlayer player_;
};

TEST(TranscriptTimestamp, WholeMillisecondsAsMinutesSecondsAndHundredths) {
  struct Case {
    double ms;
    const char* label;
  } cases[] = {{0, "00:00.00"},     {65432, "01:05.43"},   {3725000, "62:05.00"}, {1150, "00:01.15"},
               {2070, "00:02.07"},  {999.999, "00:00.99"}, {-40, "00:00.00"},     {std::nan(""), "00:00.00"},
               {59999, "00:59.99"}, {60000, "01:00.00"}};
  for (const Case& c : cases) EXPECT_EQ(ui::transcriptTimestamp(c.ms).toStdString(), c.label) << c.ms;
}

TEST_F(TranscriptSheetTest, TheRowsAreACopyTakenOnceWhenShown) {
  auto sheet = shownSheet();
  EXPECT_EQ(sheet->countText(), "2 segments");
  EXPECT_FALSE(sheet->showsPlaceholder());
  EXPECT_EQ(sheet->textEditor(1)->toPlainText(), "So we begin");
  EXPECT_EQ(sheet->timeLabel(1, false)->text(), "00:01.50");
  EXPECT_EQ(sheet->timeLabel(1, true)->text(), "00:06.60");
  EXPECT_EQ(sheet->playButton(0)->toolTip(), "Play this segment");
  EXPECT_TRUE(sheet->applyButton()->isDefault());

  // A transcription that ends while the sheet is open does not reach it, nor does showing it
  // again.
  TranscriptData newer = twoSegments();
  newer.segments.resize(1);
  newer.segments[0].text = "from a newer run";
  state().transcriptEngine().setTranscript(newer);
  sheet->hide();
  sheet->show();
  EXPECT_EQ(sheet->countText(), "2 segments");
  EXPECT_EQ(sheet->draftSegments(), twoSegments().segments);
}

TEST_F(TranscriptSheetTest, ALongTranscriptOpensAtOnceAndFillsIn) {
  TranscriptData long_ = twoSegments();
  long_.segments.clear();
  for (int i = 0; i < 300; ++i)
    long_.segments.push_back(
        {"Caption " + std::to_string(i), i * 1000.0, i * 1000.0 + 900, {}, std::nullopt});
  state().transcriptEngine().setTranscript(long_);
  auto sheet = shownSheet();
  EXPECT_EQ(sheet->countText(), "300 segments");
  const auto rows = [&] { return sheet->findChildren<QPlainTextEdit*>().size(); };
  EXPECT_LT(rows(), 300);
  EXPECT_EQ(sheet->textEditor(250)->toPlainText(), "Caption 250") << "a row asked for is made";
  ASSERT_TRUE(pumpUntil([&] { return rows() == 300; }));
  sheet->textEditor(299)->setPlainText("The last one");
  sheet->applyButton()->click();
  ASSERT_FALSE(sheet->isVisible());
  const auto written = readTranscriptFile(transcriptFile());
  ASSERT_EQ(written->segments.size(), 300u);
  EXPECT_EQ(written->segments[298].text, "Caption 298");
  EXPECT_EQ(written->segments[299].text, "The last one");
}

TEST_F(TranscriptSheetTest, ThePlaceholderWithoutSegments) {
  TranscriptData empty = twoSegments();
  empty.segments.clear();
  state().transcriptEngine().setTranscript(empty);
  {
    auto sheet = shownSheet();
    EXPECT_TRUE(sheet->showsPlaceholder());
    EXPECT_EQ(sheet->countText(), "0 segments");
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
  }
  state().transcriptEngine().setTranscript(std::nullopt);
  auto sheet = shownSheet();
  EXPECT_TRUE(sheet->showsPlaceholder());
  EXPECT_EQ(sheet->countText(), "0 segments");
  EXPECT_FALSE(sheet->applyButton()->isEnabled()) << "nothing to apply to";
}

TEST_F(TranscriptSheetTest, ApplyStoresTheNewTextsAndCancelNothing) {
  const std::string before = readText(transcriptFile());
  {
    auto sheet = shownSheet();
    sheet->textEditor(1)->setPlainText("Something else entirely");
    EXPECT_EQ(sheet->draftSegments()[1].text, "Something else entirely");
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
  }
  EXPECT_EQ(readText(transcriptFile()), before);
  EXPECT_EQ(state().transcriptEngine().transcript(), twoSegments());
  EXPECT_FALSE(state().hasUnsavedChanges());

  auto sheet = shownSheet();
  sheet->textEditor(1)->setPlainText("Something else entirely");
  sheet->applyButton()->click();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  TranscriptData expected = twoSegments();
  expected.segments[1].text = "Something else entirely";
  EXPECT_EQ(readTranscriptFile(transcriptFile()), expected) << "old times, word positions and words";
  EXPECT_EQ(state().transcriptEngine().transcript(), expected);
  EXPECT_TRUE(state().hasUnsavedChanges());
}

TEST_F(TranscriptSheetTest, AFailedWriteIsShownAndTheEditsStay) {
  fs::remove(transcriptFile());
  fs::create_directories(transcriptFile() / "in-the-way");
  auto sheet = shownSheet();
  sheet->textEditor(0)->setPlainText("Corrected.");
  sheet->applyButton()->click();
  auto* alert = sheet->findChild<QMessageBox*>("saveFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "The transcript could not be saved.");
  EXPECT_TRUE(alert->informativeText().startsWith("The transcript could not be saved: "))
      << alert->informativeText().toStdString();
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->textEditor(0)->toPlainText(), "Corrected.");
  EXPECT_EQ(state().transcriptEngine().transcript(), twoSegments()) << "nothing replaced";
  EXPECT_FALSE(state().hasUnsavedChanges());
  alert->accept();

  fs::remove_all(transcriptFile());
  sheet->applyButton()->click();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(readTranscriptFile(transcriptFile())->segments[0].text, "Corrected.");
}

TEST_F(TranscriptSheetTest, PlayingASegmentStopsAtItsEnd) {
  auto sheet = shownSheet();
  // Paused: seek, then play; the first update at or after the end less 5 ms pauses.
  sheet->playButton(1)->click();
  EXPECT_EQ(player_.calls, (std::vector<std::string>{"seek 1.5", "play"}));
  EXPECT_EQ(sheet->stopAtMs(), 6600);
  player_.moveTo(6.594);
  EXPECT_TRUE(player_.isPlaying());
  player_.moveTo(6.595);
  EXPECT_FALSE(player_.isPlaying());
  EXPECT_EQ(sheet->stopAtMs(), std::nullopt);
  EXPECT_EQ(player_.calls.back(), "pause");

  // Playing already: seek without a toggle.
  player_.setPlaying(true);
  player_.calls.clear();
  sheet->playButton(0)->click();
  EXPECT_EQ(player_.calls, (std::vector<std::string>{"seek 0"}));
  EXPECT_EQ(sheet->stopAtMs(), 900);

  // A pause by the user gives the stop up: playing again runs past the end.
  player_.setPlaying(false);
  EXPECT_EQ(sheet->stopAtMs(), std::nullopt);
  player_.setPlaying(true);
  player_.moveTo(1.2);
  EXPECT_TRUE(player_.isPlaying());

  // Closing the sheet leaves a playing segment playing.
  player_.setPlaying(false);
  sheet->playButton(1)->click();
  sheet->cancelButton()->click();
  player_.moveTo(7.0);
  EXPECT_TRUE(player_.isPlaying());
}

TEST_F(TranscriptSheetTest, TheEditorsTransportPlaysTheSegment) {
  writeMovie(dir_ / "recording" / "channel-2-display-0.mp4", 8.0);
  editor_ = openEditor(dir_.path());
  EditorState& s = state();
  ASSERT_GT(s.clock().duration(), 7.0);
  ui::EditorSegmentPlayer player(s);
  std::vector<std::string> seen;
  QObject::connect(&player, &ui::SegmentPlayer::timeChanged,
                   [&](double t) { seen.push_back("time " + QString::number(t).toStdString()); });
  QObject::connect(&player, &ui::SegmentPlayer::playingChanged,
                   [&](bool on) { seen.push_back(on ? "playing" : "paused"); });
  TranscriptEditorSheet sheet(s, player);
  sheet.show();
  sheet.playButton(1)->click();
  EXPECT_EQ(seen, (std::vector<std::string>{"time 1.5", "playing"}));
  EXPECT_TRUE(s.clock().isPlaying());
  s.seek(6.6);
  EXPECT_FALSE(s.clock().isPlaying()) << "paused at the segment's end";
}

}  // namespace
}  // namespace korvane::test
