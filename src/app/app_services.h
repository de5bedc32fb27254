#pragma once

// What the application asks of the desktop and of later parts of the program, each behind
// a function or an interface so that tests can stand in for it: file choosers, showing a
// file in the file manager, opening web and mail addresses, the beep, the clock, the
// recording panel and the teleprompter, the speech model's storage and the project importer.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/capture_backend.h"
#include "capture/permission_manager.h"
#include "editor/editor_services.h"
#include "import/import_report.h"
#include "ui/editorwindow/view_parts.h"

class QMenu;
class QWidget;

namespace korvane {
class AppState;
class RecordingEngine;
namespace tts {
class ModelStore;
}
}  // namespace korvane

namespace korvane::app {

// One question to the user for a file or folder.
struct FileRequest {
  enum class Kind {
    openFolder,  // a project package or a recording's folder (a package is a folder)
    saveFolder,  // where to save a package; `proposedName` ends in ".korvane"
  };
  Kind kind = Kind::openFolder;
  QString message;
  QString proposedName;
};

// What the record controls of a recording panel offer at a moment.
enum class RecordingControls {
  idle,       // Record
  starting,   // a start is under way
  recording,  // Pause and Stop
  paused,     // Resume and Stop
  finishing,  // the stopped recording's files are being finished
};

// The recording panel as the application drives it.
class RecordingPanel {
 public:
  virtual ~RecordingPanel() = default;
  virtual QWidget* window() = 0;
  // Shows the panel at the top centre of the screen.
  virtual void showPanel() = 0;
  // Stops the running recording and finishes its folder, so that nothing recorded is lost
  // when the application quits.
  virtual void finishRunningRecording() = 0;

  // The record controls, as the Recording menu drives them: what they offer now, and their
  // buttons. Record starts with the panel's current mode (a mode still lacking its window or
  // area opens its picker instead); each does nothing where its button is not offered.
  virtual RecordingControls controls() const = 0;
  virtual void record() = 0;
  virtual void stop() = 0;
  virtual void pauseOrResume() = 0;
  // Stops the recording and finishes its files as Stop does, then hands the finished folder
  // to the context's discardRecording instead of opening it. A finish that fails keeps the
  // folder (it stays recoverable).
  virtual void discard() = 0;
};

struct RecordingPanelContext {
  AppState& appState;
  // A recording has finished into this folder: it opens in an editor window, which shows the
  // notice (what the recording lacks; empty when it lacks nothing) until it is dismissed, and
  // the folder gets its picture as its icon in file managers.
  std::function<void(const std::filesystem::path& folder, const QString& notice)> openEditor;
  // The panel's own close button: quit, under the application's quit rule.
  std::function<void()> requestQuit;
  // What controls() answers has changed.
  std::function<void()> controlsChanged;
  // A recording stopped by discard(), its files finished: the folder goes.
  std::function<void(const std::filesystem::path&)> discardRecording;
  // The application's own items (open, recent projects, import, settings, about, quit) for
  // the panel's menu button, while no editor window shows the menu bar; the panel takes it.
  QMenu* applicationMenu = nullptr;
};
using RecordingPanelFactory = std::function<std::unique_ptr<RecordingPanel>(RecordingPanelContext)>;

// The teleprompter's window, made once and kept by whoever made the factory (the application
// never deletes it).
using TeleprompterFactory = std::function<QWidget*(AppState&)>;

// The installed voice narration model, as the settings window shows it.
class ModelStore {
 public:
  virtual ~ModelStore() = default;
  // Bytes of the regular files under the install folder; 0 when it is missing or unreadable.
  virtual std::int64_t installedBytes() const = 0;
  // Removes the install folder; a missing folder is no error. Throws std::system_error.
  virtual void deleteModel() = 0;
};

// The speech engine's model store as the settings window sees it: its Models folder's size, and
// deleting it, which the store refuses while the models are being installed.
class FolderModelStore : public ModelStore {
 public:
  explicit FolderModelStore(tts::ModelStore& store) : store_(store) {}
  std::int64_t installedBytes() const override;
  // Throws tts::InstallError while an install runs, std::filesystem::filesystem_error when the
  // folder cannot be removed.
  void deleteModel() override;
  const std::filesystem::path& installDirectory() const;

 private:
  tts::ModelStore& store_;
};

using ImportReport = korvane::ImportReport;

// Translates a project of another application into a new session folder.
class ProjectImporter {
 public:
  // The user stopped the import; nothing was made.
  struct Cancelled {};
  // The report, the error's text, or Cancelled.
  using Result = std::variant<ImportReport, std::string, Cancelled>;

  virtual ~ProjectImporter() = default;
  // `done` is called on the main thread, later or at once.
  virtual void importBundle(const std::filesystem::path& bundle, std::function<void(Result)> done) = 0;
};

struct AppServices {
  std::function<std::optional<std::filesystem::path>(const FileRequest&)> chooseFile;
  // Shows the item selected in the file manager; `failed` is told why when nothing could be
  // shown, later or at once.
  std::function<void(const std::filesystem::path& item, std::function<void(const QString& error)> failed)>
      revealInFileManager;
  // Opens a file with the desktop's program for its type; `failed` is told why when none
  // took it, later or at once.
  std::function<void(const std::filesystem::path& file, std::function<void(const QString& error)> failed)>
      openFile;
  std::function<void()> beep;
  std::function<QDateTime()> now;
  // Ends the event loop (after the quit rule allowed it).
  std::function<void()> quitApplication;

  // Where new recordings are made.
  std::filesystem::path workingFolder;
  // The user guide installed with the program (its README); empty when none is, and then
  // "Korvane Help" is off.
  std::filesystem::path guide;
  // Finish recordings a crash interrupted at start and offer them.
  bool recoverAtStart = true;
  // Show the icon in the system tray when the desktop has one.
  bool useSystemTray = true;

  // Where the screen is recorded from (the onboarding and the panel tell what Wayland lacks).
  CaptureBackend captureBackend = CaptureBackend::x11;
  CapabilityChecks capabilities;
  std::shared_ptr<ModelStore> modelStore;
  // Empty: Screen Studio bundles, imported into the working folder (app/project_import.h).
  std::shared_ptr<ProjectImporter> importer;
  // Empty: a plain stand-in panel with Record and Stop on engines made here.
  RecordingPanelFactory recordingPanel;
  std::function<std::unique_ptr<RecordingEngine>(AppState&)> makeRecordingEngine;
  // Empty: a plain text window.
  TeleprompterFactory teleprompter;

  // The last step before the process ends (the desktop's icons shown again).
  std::function<void()> atTermination;

  EditorServices editorServices = EditorServices::standard();
  ui::ContentViewParts editorParts;

  // The desktop's: file dialogs, the file manager over D-Bus, the recording panel on the X11 or
  // the Wayland capture platform (the session's, or the user's choice in the settings), the
  // teleprompter.
  static AppServices standard();
};

// The README installed with the program in `programFolder`: <prefix>/share/doc/korvane/README.md
// for a program in <prefix>/bin, or README.md in the program's own folder (a build); empty when
// there is none.
std::filesystem::path installedGuide(const std::filesystem::path& programFolder);

}  // namespace korvane::app
