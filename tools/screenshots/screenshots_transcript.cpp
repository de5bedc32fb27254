#include "screenshots/screenshots_transcript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "editor/editor_state.h"
#include "ui/transcript/transcript_editor_sheet.h"
#include "ui/transcript/transcript_section.h"

namespace korvane::screenshots {

namespace {

// A recogniser that has worked through 40 % of the file and waits there until it is stopped.
class HaltedRecognizer final : public recognition::SpeechRecognizer {
 public:
  std::string engineName() const override { return "halted"; }
  std::string modelName() const override { return "halted"; }
  bool isAvailable(const std::string&) const override { return true; }
  recognition::Recognition recognize(const std::filesystem::path&, const std::string&,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    progress(0.4);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, stop, [] { return false; });
    return {};
  }
};

void waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Sentences of a short product walk-through, as the recogniser would time them.
TranscriptData sampleTranscript() {
  const char* sentences[] = {
      "Welcome to this quick tour of the new dashboard.",
      "First we open the project settings from the sidebar.",
      "Here you can rename the project and choose who can see it.",
      "Next let's add a teammate by typing their email address.",
      "They get an invitation right away and can join in a click.",
      "That's all it takes to share a project.",
  };
  TranscriptData t;
  t.engine = "pocketsphinx";
  t.model = "cmusphinx-en-us";
  t.language = "en-US";
  t.audioSource = "microphone";
  t.audioFile = "channel-3-microphone-0.m4a";
  double ms = 300;
  for (const char* sentence : sentences) {
    std::istringstream in(sentence);
    std::vector<TranscriptWord> words;
    for (std::string w; in >> w;) {
      const double length = 120 + 35.0 * static_cast<double>(w.size());
      t.words.push_back({w, ms, ms + length, 0.82});
      ms += length + 60;
    }
    ms += 650;
  }
  t.segments = segmentWords(t.words);
  t.duration = TranscriptData::durationOf(t.words);
  t.confidence = TranscriptData::meanConfidence(t.words);
  return t;
}

ui::TranscriptEditorSheet* openSheet(ui::TranscriptSection& section) {
  section.openEditor();
  auto* sheet = static_cast<ui::TranscriptEditorSheet*>(section.sheet());
  waitUntil([&] { return sheet && sheet->isVisible(); });
  return sheet;
}

}  // namespace

void shootTranscript(EditorState& state, QWidget* window,
                     const std::function<void(QWidget*, const char*)>& shoot) {
  const std::optional<TranscriptData> sample = state.transcriptEngine().transcript();
  state.transcriptEngine().setTranscript(sampleTranscript());
  state.select(InspectorSelection::of(InspectorSelection::Kind::micAudio));
  ui::TranscriptSection* section = nullptr;
  waitUntil([&] { return (section = window->findChild<ui::TranscriptSection*>()) != nullptr; });
  if (!section) return;
  const auto bringIntoView = [&] {
    for (QWidget* w = section->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        scroll->ensureWidgetVisible(section, 0, 0);
        break;
      }
    }
  };
  bringIntoView();
  shoot(window, "inspector-transcript");

  ui::TranscriptEditorSheet* sheet = openSheet(*section);
  if (sheet) {
    sheet->textEditor(3)->setPlainText("Next, let's add a teammate by typing their email address.");
    shoot(window, "transcript-sheet");
    sheet->reject();
  }

  // A transcription on its way.
  state.transcriptEngine().setRecognizer(std::make_shared<HaltedRecognizer>());
  state.transcriptEngine().transcribe("microphone.m4a", "en-US");
  waitUntil([&] { return state.transcriptEngine().fractionDone() > 0; });
  bringIntoView();
  shoot(window, "inspector-transcribing");
  state.transcriptEngine().cancel();

  state.transcriptEngine().setTranscript(std::nullopt);
  sheet = openSheet(*section);
  if (sheet) {
    shoot(window, "transcript-sheet-empty");
    sheet->reject();
  }
  state.transcriptEngine().setTranscript(sample);
  state.select(InspectorSelection{});
}

}  // namespace korvane::screenshots
