// The clock of a transcript export: an edited project proposes the edited video's, whose
// times are where the exported movie shows the captions, and the save panel says which clock
// the times follow and why; the recording's clock keeps the recording's times.

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "editor/editor_fixture.h"
#include "model/transcript_export.h"
#include "ui/transcript/transcript_section.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::TranscriptClock;
using ui::TranscriptExportChoice;

TEST(TranscriptExportClock, AnEditedProjectsTimesFollowTheEditedVideo) {
  TempDir dir;
  const fs::path package = dir / "Demo.korvane";
  writeMovie(package / "recording" / "channel-2-display-0.mp4", 10.0);
  auto editor = openEditor(package);
  EditorState& state = *editor->state;
  ASSERT_TRUE(pumpUntil([&] { return state.makeRenderState()->duration > 9.0; }));
  TranscriptData t;
  t.segments = {{"Before.", 500, 1500, {}, {}},
                {"Across the cut.", 1800, 2500, {}, {}},
                {"Inside the cut.", 2100, 2900, {}, {}},
                {"Faster.", 4000, 5000, {}, {}},
                {"After.", 7000, 8000, {}, {}}};
  state.transcriptEngine().setTranscript(t);

  std::vector<TranscriptClock> suggested;
  std::optional<TranscriptExportChoice> choice;
  ui::TranscriptSection section(state, [&](QWidget*, const fs::path&, TranscriptClock clock) {
    suggested.push_back(clock);
    return choice;
  });

  // Untouched, the two clocks agree and the recording's is proposed.
  choice = TranscriptExportChoice{dir / "untouched.srt", TranscriptClock::editedVideo};
  section.exportButton()->click();
  EXPECT_EQ(readText(dir / "untouched.srt"), transcript_export::renderSRT(t));

  // Cut 2-3 s, then twice the speed over 3.5-6.5 s: the movie plays 0-2 s, 3-3.5 s as
  // 2-2.5 s, 3.5-6.5 s as 2.5-4 s and the rest from 4 s on.
  state.addTrimRegion(2.0, 3.0);
  state.addSpeedRegion(3.5, 2.0);
  choice = TranscriptExportChoice{dir / "edited.srt", TranscriptClock::editedVideo};
  section.exportButton()->click();
  EXPECT_EQ(readText(dir / "edited.srt"),
            "1\n00:00:00,500 --> 00:00:01,500\nBefore.\n\n"
            "2\n00:00:01,800 --> 00:00:02,000\nAcross the cut.\n\n"
            "3\n00:00:02,750 --> 00:00:03,250\nFaster.\n\n"
            "4\n00:00:04,500 --> 00:00:05,500\nAfter.\n\n");
  choice = TranscriptExportChoice{dir / "edited.txt", TranscriptClock::editedVideo};
  section.exportButton()->click();
  EXPECT_EQ(readText(dir / "edited.txt"), "Before.\nAcross the cut.\nFaster.\nAfter.");
  choice = TranscriptExportChoice{dir / "recording.vtt", TranscriptClock::recording};
  section.exportButton()->click();
  EXPECT_EQ(readText(dir / "recording.vtt"), transcript_export::renderVTT(t));

  EXPECT_EQ(suggested,
            (std::vector<TranscriptClock>{TranscriptClock::recording, TranscriptClock::editedVideo,
                                          TranscriptClock::editedVideo, TranscriptClock::editedVideo}));
}

// The save panel itself: below the formats, the clock the times follow, set to the proposed
// one, with a line saying why and what it means; the choice comes back with the file.
TEST(TranscriptExportClock, ThePanelAsksWhichClockTheTimesFollow) {
  TempDir dir;
  struct Seen {
    QString clock;
    QString note;
    QString noteAfterSwitch;
  } seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll.stop();
    auto* clock = dialog->findChild<QComboBox*>("transcriptClock");
    auto* note = dialog->findChild<QLabel*>("transcriptClockNote");
    if (!clock || !note) {
      dialog->reject();
      return;
    }
    seen.clock = clock->currentText();
    seen.note = note->text();
    clock->setCurrentIndex(clock->findText("the recording"));
    seen.noteAfterSwitch = note->text();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("captions.srt");
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept() reads the typed name
  });
  poll.start(10);
  const std::optional<TranscriptExportChoice> chosen =
      ui::chooseTranscriptExport(nullptr, dir / "transcript.txt", TranscriptClock::editedVideo);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->file, dir / "captions.srt");
  EXPECT_EQ(chosen->clock, TranscriptClock::recording);
  EXPECT_EQ(seen.clock, "the edited video");
  EXPECT_TRUE(
      seen.note.startsWith("This project has trims or speed regions, so the times follow the edited video."))
      << seen.note.toStdString();
  EXPECT_TRUE(seen.noteAfterSwitch.startsWith("Times count from the start of the recording"))
      << seen.noteAfterSwitch.toStdString();
}

}  // namespace
}  // namespace korvane::test
