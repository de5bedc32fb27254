#pragma once

// An application made by a test: its own working folder, fake players, a chooser that
// answers from a queue, and counters for the beep, the file manager, files opened and
// quits. The recording panel is a plain window that tells when it is shown and when it
// was asked to finish a recording.

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_services.h"
#include "app/application.h"
#include "capture/app_state.h"
#include "editor/editor_fixture.h"
#include "support/editor_stand_ins/stand_in_parts.h"
#include "support/temp_dir.h"
#include "ui/editorwindow/editor_window_controller.h"

namespace korvane::test {

// Its record controls follow the recording flags of the state (and `starting`); each button
// pressed is counted. Discard hands `discardedFolder` to the application.
class FakePanel : public app::RecordingPanel {
 public:
  FakePanel(app::RecordingPanelContext context, int& finished)
      : context_(std::move(context)), finished_(finished) {
    window_.setObjectName("fakeRecordingPanel");
    window_.resize(640, 52);
    // The panel takes the application's menu.
    if (QMenu* menu = context_.applicationMenu) menu->setParent(&window_, menu->windowFlags());
  }
  QMenu* applicationMenu() const { return context_.applicationMenu; }
  QWidget* window() override { return &window_; }
  void showPanel() override { window_.show(); }
  void finishRunningRecording() override {
    ++finished_;
    state().setIsRecording(false);
  }
  app::RecordingControls controls() const override {
    if (context_.appState.isFinishing()) return app::RecordingControls::finishing;
    if (context_.appState.isRecording())
      return context_.appState.isPaused() ? app::RecordingControls::paused
                                          : app::RecordingControls::recording;
    return starting ? app::RecordingControls::starting : app::RecordingControls::idle;
  }
  void record() override { ++records; }
  // A recording ended in `folder`, handed over as the panel hands it with what it lacks.
  void finishRecordingInto(const std::filesystem::path& folder, const QString& notice = {}) {
    context_.openEditor(folder, notice);
  }
  void stop() override { ++stops; }
  void pauseOrResume() override { ++pauses; }
  void discard() override {
    ++discards;
    state().setIsRecording(false);
    if (context_.discardRecording) context_.discardRecording(discardedFolder);
  }

  AppState& state() { return context_.appState; }
  // Makes the controls say a start is under way (or no longer).
  void setStarting(bool value) {
    starting = value;
    if (context_.controlsChanged) context_.controlsChanged();
  }

  bool starting = false;
  int records = 0, stops = 0, pauses = 0, discards = 0;
  std::filesystem::path discardedFolder;

 private:
  app::RecordingPanelContext context_;
  int& finished_;
  QWidget window_;
};

struct Capabilities {
  bool screen = false, input = false, microphone = false, camera = false, speech = false;
};

class AppHarness {
 public:
  TempDir dir;
  std::filesystem::path workingFolder = dir / "InProgress";
  FakeMediaPlayerFactory players;
  std::deque<std::optional<std::filesystem::path>> answers;  // what the chooser answers, in turn
  std::vector<app::FileRequest> requests;
  std::vector<std::filesystem::path> revealed;
  std::optional<QString> revealFails;         // set: showing in the file manager fails with this
  std::vector<std::filesystem::path> opened;  // files handed to the desktop to open
  int beeps = 0;
  int quits = 0;
  int finishedRecordings = 0;
  int panelsMade = 0;
  FakePanel* panel = nullptr;  // the last one made
  std::shared_ptr<Capabilities> capabilities = std::make_shared<Capabilities>();
  QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(15, 7, 30));

  app::AppServices services() {
    std::filesystem::create_directories(workingFolder);
    app::AppServices s;
    s.editorParts = withStandIns({});
    s.chooseFile = [this](const app::FileRequest& request) {
      requests.push_back(request);
      std::optional<std::filesystem::path> answer;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      return answer;
    };
    s.revealInFileManager = [this](const std::filesystem::path& p,
                                   const std::function<void(const QString&)>& failed) {
      revealed.push_back(p);
      if (revealFails) failed(*revealFails);
    };
    s.openFile = [this](const std::filesystem::path& file, const std::function<void(const QString&)>&) {
      opened.push_back(file);
    };
    s.beep = [this] { ++beeps; };
    s.now = [this] { return now; };
    s.quitApplication = [this] { ++quits; };
    s.workingFolder = workingFolder;
    s.guide = dir / "doc" / "README.md";
    s.recoverAtStart = false;
    s.useSystemTray = false;
    auto caps = capabilities;
    s.capabilities.screenRecording = [caps] { return caps->screen; };
    s.capabilities.accessibility = [caps] { return caps->input; };
    s.capabilities.microphone = [caps] { return caps->microphone; };
    s.capabilities.camera = [caps] { return caps->camera; };
    s.capabilities.speechRecognition = [caps] { return caps->speech; };
    s.recordingPanel = [this](app::RecordingPanelContext context) {
      ++panelsMade;
      auto made = std::make_unique<FakePanel>(std::move(context), finishedRecordings);
      panel = made.get();
      return made;
    };
    s.editorServices.makePlayer = players.factory();
    s.editorServices.writeThumbnail = nullptr;
    s.editorServices.chooseImageFile = [](const std::string&) {
      return std::optional<std::filesystem::path>();
    };
    return s;
  }
};

// A fresh settings store for each test.
inline void clearSettings() {
  QSettings settings;
  settings.clear();
  settings.sync();
}

// A package with a short screen movie and a project file.
inline std::filesystem::path makeProject(const std::filesystem::path& folder, double seconds = 1.0) {
  writeMovie(folder / "recording" / "channel-2-display-0.mp4", seconds);
  return folder;
}

// Runs what is queued and deletes the windows closed meanwhile (outside an event loop Qt
// keeps them until one runs).
inline void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Waits until the editor's state has opened.
inline bool waitOpen(ui::EditorWindowController* editor) {
  return editor && pumpUntil([editor] { return editor->editorState().isOpen(); });
}

inline QMessageBox* findMessageBox(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->objectName() == name && box->isVisible())
      return box;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* box = top->findChild<QMessageBox*>(name); box && box->isVisible()) return box;
  return nullptr;
}

}  // namespace korvane::test
