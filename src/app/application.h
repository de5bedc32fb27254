#pragma once

// The application object: it owns the recording configuration, the capabilities, the
// recording panel and one editor per open editor window; it builds the main menu on each
// editor window and on the tray icon's menu; it opens, saves and imports projects, keeps
// the recent list, runs the menu commands, shows the welcome, settings, about and import
// report windows, finishes interrupted recordings at start and decides when the
// application may quit. Main thread only.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_services.h"
#include "jobs/job.h"

class QAction;
class QMenu;
class QMenuBar;
class QMessageBox;
class QSystemTrayIcon;

namespace korvane {
class AppState;
class PermissionManager;
}  // namespace korvane

namespace korvane::ui {
class EditorWindowController;
}

namespace korvane::app {

class AboutWindow;
class ImportReportWindow;
class MainMenu;
class OnboardingWindow;
class SettingsWindow;

inline constexpr const char* kOnboardingCompletedKey = "onboardingCompleted";

class Application : public QObject {
  Q_OBJECT

 public:
  explicit Application(AppServices services, QObject* parent = nullptr);
  ~Application() override;

  // The launch: the menu and the tray icon, recovery of interrupted recordings, then the
  // welcome window on the first run or the recording panel; then the first of `handedIn`
  // that can be opened.
  void start(const std::vector<std::filesystem::path>& handedIn = {});
  // Closes every window and drops the editors (their players stop) and the panel, after
  // a running recording was finished; the application's last step before exit.
  void shutdown();

  AppState& appState() { return *appState_; }
  PermissionManager& permissionManager() { return *permissions_; }
  MainMenu& mainMenu() { return *menu_; }
  const AppServices& services() const { return services_; }

  // Windows.
  void showHUD();
  void showOnboarding();
  void showSettings();
  void showAbout();
  void showTeleprompter();
  QWidget* recordingPanelWindow() const;
  OnboardingWindow* onboardingWindow() const;
  SettingsWindow* settingsWindow() const;
  AboutWindow* aboutWindow() const;
  ImportReportWindow* importReportWindow() const;
  QWidget* teleprompterWindow() const;
  // The last alert shown (save and import failures, recovery), while it is open.
  QMessageBox* alert() const;

  // Editors: the one the commands act on. While a menu of an editor's menu bar is open (and
  // when its item runs), that editor; else the editor of the active window (or of a sheet of
  // it); else the editor last active; else the last opened.
  ui::EditorWindowController* currentEditor() const;
  // The editor whose window, or a sheet of it, is the active window; none otherwise.
  ui::EditorWindowController* activeEditor() const;
  // A menu of `window`'s menu bar opens (true) or has closed (false): until its item has run,
  // the commands act on that window's editor.
  void menuOfWindowShown(QWidget* window, bool shown);
  const std::vector<std::unique_ptr<ui::EditorWindowController>>& editors() const { return editors_; }

  // Opening.
  // Opens an editor on the folder; a folder open already in an editor brings that editor to
  // the front, unless `reuseOpen` is false.
  ui::EditorWindowController* openEditor(const std::filesystem::path& sessionDirectory,
                                         bool reuseOpen = true);
  // Opens a folder the user chose (open panel, Open Recent, handed in): one that holds no
  // recording is refused with an alert saying so, and is not remembered.
  ui::EditorWindowController* openChosen(const std::filesystem::path& folder);
  void openProject();
  void openLastProject();
  void openRecentProject(const QString& path);
  void clearRecentProjects();
  void openHandedIn(const std::vector<std::filesystem::path>& paths);
  // A later launch's command line, handed over to this running application: its paths open
  // as at the start; with none, the application comes forward (its editor, else the panel
  // or the welcome window).
  void handOver(const std::vector<std::filesystem::path>& paths);

  // Saving.
  void saveProject();
  void saveProjectAs();
  // Save As of `editor` to `destination`, as after the save panel.
  bool saveProjectAs(ui::EditorWindowController* editor, const std::filesystem::path& destination);

  // Commands.
  void showProjectInFileManager();
  void copyCurrentFrame();
  void copyTimelineElement();
  void pasteTimelineElement();
  void pasteTimelineProperties();
  void undo();
  void redo();
  void showVersionHistory();
  // File ▸ Export...: opens the export sheet of the current editor, as Save and Undo act on
  // it. Why it cannot now, in words; empty when it can.
  void exportProject();
  QString exportUnavailableReason() const;

  // The Recording menu: the recording panel's controls, as its buttons drive them. Start also
  // brings up the panel (and the webcam preview when the camera is on), hidden while an editor
  // is open. Cancel asks first, then stops the recording, finishes its files and removes its
  // folder; nothing opens.
  std::optional<RecordingControls> recordingControls() const;  // none until the panel exists
  void startRecording();
  void stopRecording();
  void pauseOrResumeRecording();
  void cancelRecording();
  // The question of cancelRecording(), while it is open.
  QMessageBox* cancelRecordingPrompt() const;

  // Import.
  void importProject();
  void importBundle(const std::filesystem::path& bundle);
  void presentImportReport(const ImportReport& report);
  void dismissImportReport();

  // Help.
  void openGuide();

  // The quit rule. Every editor that asks before closing (unsaved changes, a recording never
  // saved) is asked to close, one after another (its prompt comes up); once each has closed, a running
  // recording is finished and the application quits. Cancel at a prompt, or a save that fails, ends the quit.
  // True when it quits at once.
  bool requestQuit();

  // Offers the recordings recovered at start.
  void offerRecoveredRecordings(const std::vector<std::filesystem::path>& folders);

 signals:
  void recentProjectsChanged();
  // What the menu's commands act on may have changed: the active window, an editor's project,
  // the recording panel's controls.
  void commandsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The recording panel's recording ended in `folder`: opened, and the folder's icon set.
  void recordingFinished(const std::filesystem::path& folder, const QString& notice);
  void showRecordingControlsWithCamera();
  void discardRecordingFolder(const std::filesystem::path& folder);
  void editorClosed(ui::EditorWindowController* editor);
  // The quit's next step: the next editor with unsaved changes is asked, or the application
  // quits. True when it quits.
  bool continueQuit();
  // The quit is over (Cancel, a save that failed, or the last answer given).
  void endQuit();
  void completeOnboarding();
  void setUpTray();
  void recoverInterruptedRecordings();
  void showAlert(const QString& name, const QString& text, const QString& detail);
  // Shows `item` selected in the file manager, or says why it could not.
  void revealInFileManager(const std::filesystem::path& item);
  ui::EditorWindowController* editorNeeded();
  std::unique_ptr<ui::EditorWindowController> takeEditor(ui::EditorWindowController* editor);
  // The editor open on the folder (compared as resolved paths), if any.
  ui::EditorWindowController* editorOf(const std::filesystem::path& sessionDirectory) const;
  void rememberRecent(const std::filesystem::path& sessionDirectory);
  // saveProjectAs(): the editor of the saved copy, or none when the save failed.
  ui::EditorWindowController* saveCopy(ui::EditorWindowController* editor,
                                       const std::filesystem::path& destination);

  AppServices services_;
  std::unique_ptr<AppState> appState_;
  std::unique_ptr<PermissionManager> permissions_;
  std::unique_ptr<MainMenu> menu_;
  std::unique_ptr<RecordingPanel> panel_;
  std::vector<std::unique_ptr<ui::EditorWindowController>> editors_;
  QPointer<OnboardingWindow> onboarding_;
  QPointer<SettingsWindow> settings_;
  QPointer<AboutWindow> about_;
  QPointer<ImportReportWindow> importReport_;
  std::optional<ImportReport> pendingImport_;
  QPointer<QWidget> teleprompter_;
  bool ownsTeleprompter_ = false;
  bool panelShortcuts_ = false;
  // The editor whose window was active last; validated against editors_ before use.
  ui::EditorWindowController* lastActive_ = nullptr;
  // The window whose menu bar has a menu open, until its chosen item has run.
  QPointer<QWidget> menuWindow_;
  // Counts the menus of menu bars shown, so that a menu closing leaves one opened since alone.
  quint64 menuShown_ = 0;
  // A quit waits for the answers to the save prompts; until it ends, no editor auto-saves, so
  // that each is asked about the changes it had when the quit began.
  bool quitting_ = false;
  std::vector<std::shared_ptr<void>> quitHolds_;
  QPointer<QMessageBox> alert_;
  // The picture of "Copy Current Frame" being made.
  JobHandle frameCopy_;
  QPointer<QMessageBox> cancelPrompt_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace korvane::app
