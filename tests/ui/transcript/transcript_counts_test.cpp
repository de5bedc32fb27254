// The counts the transcript part shows follow the transcript as corrected in the sheet, in the
// Transcript part and in the Project tab, after a transcription and for a project reopened, in the
// singular for one; a segment whose text is cleared is no longer a caption.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "editor/editor_fixture.h"
#include "support/fake_recognizer.h"
#include "ui/inspector/project_view.h"
#include "ui/transcript/transcript_editor_sheet.h"
#include "ui/transcript/transcript_section.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

TEST(TranscriptCounts, FollowTheCorrectedTexts) {
  TempDir dir;
  const fs::path package = dir / "Demo.korvane";
  writeMovie(package / "recording" / "channel-2-display-0.mp4", 1.0);
  writeAudio(package / "recording" / "channel-3-microphone-0.m4a", 1.0);
  auto recognizer = std::make_shared<FakeRecognizer>();
  auto editor =
      openEditor(package, [&](EditorServices& services) { services.speechRecognizer = recognizer; });
  EditorState& state = *editor->state;
  // The views go before the editor they show.
  struct Views {
    explicit Views(EditorState& state)
        : section(state, [](QWidget*, const fs::path&) { return std::optional<fs::path>(); }),
          project(state) {}
    ui::TranscriptSection section;
    ui::inspector::ProjectView project;
  };
  auto views = std::make_unique<Views>(state);
  ui::TranscriptSection& section = views->section;
  ui::inspector::ProjectView& project = views->project;
  section.show();
  const auto projectTab = [&] { return project.findChild<QLabel*>("transcriptState")->text().toStdString(); };

  section.transcribeButton()->click();
  recognizer->answer(0, FakeRecognizer::words({"We", "are", "gonna", "start.", "Then", "stop."}));
  ASSERT_TRUE(pumpUntil([&] { return !state.transcriptEngine().isTranscribing(); }));
  EXPECT_EQ(section.statusText(), "6 words transcribed");
  EXPECT_EQ(projectTab(), "2 segments, 6 words (en-US)");

  // A word corrected into two, a segment emptied: the count is that of the texts applied.
  section.openEditor();
  auto* sheet = static_cast<ui::TranscriptEditorSheet*>(section.sheet());
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(sheet->countText(), "2 segments");
  sheet->textEditor(0)->setPlainText("We are going to start.");
  sheet->applyButton()->click();
  EXPECT_EQ(section.statusText(), "7 words transcribed");
  EXPECT_EQ(projectTab(), "2 segments, 7 words (en-US)");
  section.openEditor();
  sheet = static_cast<ui::TranscriptEditorSheet*>(section.sheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(state.currentTranscriptText(2.5), "Then stop.");
  // A segment left without text is no caption: not counted, not shown.
  sheet->textEditor(1)->setPlainText(" \n ");
  EXPECT_EQ(sheet->countText(), "1 segment");
  sheet->applyButton()->click();
  EXPECT_EQ(section.statusText(), "5 words transcribed");
  EXPECT_EQ(projectTab(), "1 segment, 5 words (en-US)");
  EXPECT_EQ(state.currentTranscriptText(2.5), std::nullopt);
  // One word: singular wherever it is counted.
  section.openEditor();
  sheet = static_cast<ui::TranscriptEditorSheet*>(section.sheet());
  ASSERT_NE(sheet, nullptr);
  sheet->textEditor(0)->setPlainText("Go.");
  sheet->applyButton()->click();
  EXPECT_EQ(section.statusText(), "1 word transcribed");
  EXPECT_EQ(projectTab(), "1 segment, 1 word (en-US)");

  // Reopened, the project shows the corrected transcript's counts.
  views.reset();
  editor.reset();
  editor = openEditor(package, [&](EditorServices& services) { services.speechRecognizer = recognizer; });
  ui::TranscriptSection reopened(*editor->state,
                                 [](QWidget*, const fs::path&) { return std::optional<fs::path>(); });
  EXPECT_TRUE(pumpUntil([&] { return reopened.statusText() == "1 segment, 1 word"; }))
      << reopened.statusText().toStdString();
}

}  // namespace
}  // namespace korvane::test
