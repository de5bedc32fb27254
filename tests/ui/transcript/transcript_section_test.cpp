// The transcript part of the microphone's inspector: transcribing with a recogniser driven by
// the test (progress, cancel, the outcome's text), the buttons that need a transcript, the
// export in the three formats and its failure, and where the part is found.

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "editor/editor_fixture.h"
#include "model/transcript_export.h"
#include "platform/desktop/file_manager.h"
#include "support/fake_recognizer.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/inspector/settings_view.h"
#include "ui/transcript/transcript_editor_sheet.h"
#include "ui/transcript/transcript_section.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::TranscriptSection;

class TranscriptSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "Demo.korvane");
    editor_ = openEditor(dir_ / "Demo.korvane",
                         [this](EditorServices& services) { services.speechRecognizer = recognizer_; });
  }
  EditorState& state() { return *editor_->state; }
  std::unique_ptr<TranscriptSection> section() {
    auto view = std::make_unique<TranscriptSection>(state(), [this](QWidget*, const fs::path& proposed) {
      proposals_.push_back(proposed);
      return chosen_;
    });
    view->show();
    return view;
  }

  TempDir dir_;
  std::shared_ptr<FakeRecognizer> recognizer_ = std::make_shared<FakeRecognizer>();
  std::unique_ptr<OpenedEditor> editor_;
  std::optional<fs::path> chosen_;
  std::vector<fs::path> proposals_;
};

TEST_F(TranscriptSectionTest, TranscribingShowsItsCourseAndOutcome) {
  auto view = section();
  EXPECT_EQ(view->statusText(), "This recording has no microphone track to transcribe.");
  EXPECT_FALSE(view->transcribeButton()->isEnabled());
  EXPECT_FALSE(view->editButton()->isEnabled());
  EXPECT_FALSE(view->exportButton()->isEnabled());

  state().setMicAudioURL(dir_ / "Demo.korvane" / "recording" / "channel-3-microphone-0.m4a");
  EXPECT_TRUE(view->transcribeButton()->isEnabled());
  EXPECT_EQ(view->statusText(), "No transcript yet. Transcribe the microphone recording to make captions.");

  view->transcribeButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return view->progressBar()->value() == 250; }));
  EXPECT_EQ(view->statusText(), "Transcribing... 25%");
  EXPECT_TRUE(view->cancelButton()->isVisible());
  EXPECT_FALSE(view->transcribeButton()->isVisible());
  view->cancelButton()->click();
  EXPECT_EQ(view->statusText(), "Cancelled");
  EXPECT_FALSE(view->progressBar()->isVisible());
  ASSERT_TRUE(pumpUntil([&] { return recognizer_->returned(0); }));

  struct Case {
    FakeRecognizer::Answer answer;
    std::string status;
  } cases[] = {
      {std::string("The audio file could not be read: gone"), "The audio file could not be read: gone"},
      {recognition::Recognition{{}, true}, "No speech detected"},
      {FakeRecognizer::words({"Hello", "there."}), "2 words transcribed"},
  };
  std::size_t call = 1;
  for (const Case& c : cases) {
    view->transcribeButton()->click();
    recognizer_->answer(call++, c.answer);
    ASSERT_TRUE(pumpUntil([&] { return !state().transcriptEngine().isTranscribing(); }));
    EXPECT_EQ(view->statusText().toStdString(), c.status);
  }
  EXPECT_TRUE(view->editButton()->isEnabled());
  EXPECT_TRUE(view->exportButton()->isEnabled());
  EXPECT_EQ(view->transcribeButton()->text(), "Transcribe Again");

  view->editButton()->click();
  ASSERT_NE(view->sheet(), nullptr);
  EXPECT_TRUE(view->sheet()->isVisible());
  EXPECT_EQ(static_cast<ui::TranscriptEditorSheet*>(view->sheet())->countText(), "1 segment");
  view->sheet()->reject();
}

TEST_F(TranscriptSectionTest, ExportWritesTheChosenFormat) {
  TranscriptData t;
  t.segments = {{"Hello <there> & you.", 0, 900, {}, {}}, {"So we begin", 1500, 6600, {}, {}}};
  state().transcriptEngine().setTranscript(t);
  auto view = section();

  struct Case {
    const char* chosen;
    const char* written;
    std::string content;
  } cases[] = {
      {"out.srt", "out.srt", transcript_export::renderSRT(t)},
      {"out.VTT", "out.VTT", transcript_export::renderVTT(t)},
      {"notes.doc", "notes.txt", "Hello <there> & you.\nSo we begin"},
  };
  for (const Case& c : cases) {
    chosen_ = dir_ / c.chosen;
    view->exportButton()->click();
    EXPECT_EQ(readText(dir_ / c.written), c.content) << c.chosen;
  }
  EXPECT_EQ(proposals_.at(0), dir_ / "transcript.txt") << "beside the project";
  EXPECT_FALSE(fs::exists(dir_ / "notes.doc"));

  // A cancelled panel writes nothing; a failed write says why.
  chosen_.reset();
  view->exportButton()->click();
  chosen_ = dir_ / "missing" / "out.srt";
  view->exportButton()->click();
  auto* alert = view->findChild<QMessageBox*>("exportFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), "The transcript could not be exported.");
  EXPECT_TRUE(alert->informativeText().contains("out.srt")) << alert->informativeText().toStdString();
}

// The export's panel opens where Save As does: the folder that holds a saved project, the
// user's Videos folder for a recording never saved (its hidden working folder goes when the
// recording is discarded).
TEST(TranscriptExportFolder, IsTheSavedProjectsFolderElseVideos) {
  TempDir dir;
  const fs::path working = dir / "InProgress";
  const fs::path videos = dialogStartFolder(QStandardPaths::MoviesLocation).toStdString();
  struct Case {
    fs::path session;
    fs::path expected;
  } cases[] = {
      {dir / "Projects" / "Demo.korvane", dir / "Projects"},
      {working / "Recording 2025-03-04", videos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session.string());
    fs::create_directories(c.session);
    FakeMediaPlayerFactory players;
    ui::EditorWindowController::Options options;
    options.workingFolder = working;
    options.services.makePlayer = players.factory();
    options.services.writeThumbnail = nullptr;
    ui::EditorWindowController controller(c.session, std::move(options));
    ASSERT_TRUE(pumpUntil([&] { return controller.editorState().isOpen(); }));
    controller.showWindow();
    TranscriptData t;
    t.segments = {{"Hello", 0, 900, {}, {}}};
    controller.editorState().transcriptEngine().setTranscript(t);
    std::vector<fs::path> proposals;
    auto* section = new TranscriptSection(
        controller.editorState(),
        [&](QWidget*, const fs::path& proposed) {
          proposals.push_back(proposed);
          return std::optional<fs::path>();
        },
        controller.window());
    section->exportButton()->click();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], c.expected / "transcript.txt");
    controller.closeWindow();
  }
}

TEST_F(TranscriptSectionTest, TheMicrophonesSettingsHoldIt) {
  ui::inspector::SettingsView settings(state(), {});
  EXPECT_EQ(settings.findChild<TranscriptSection*>(), nullptr);
  state().select(InspectorSelection::of(InspectorSelection::Kind::micAudio));
  EXPECT_EQ(settings.title(), "Microphone");
  EXPECT_EQ(settings.sectionTitles().join(", ").toStdString(), "MICROPHONE, DUCKING, TRANSCRIPT");
  EXPECT_NE(settings.findChild<TranscriptSection*>(), nullptr);
}

}  // namespace
}  // namespace korvane::test
