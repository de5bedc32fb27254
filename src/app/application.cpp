#include "app/application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

#include "app/about_texts.h"
#include "app/app_windows.h"
#include "app/main_menu.h"
#include "app/onboarding_window.h"
#include "app/project_import.h"
#include "app/projects.h"
#include "app/settings_window.h"
#include "capture/app_state.h"
#include "capture/audio_level_monitor.h"
#include "capture/permission_manager.h"
#include "capture/session_recovery.h"
#include "jobs/job.h"
#include "jobs/package_writes.h"
#include "platform/desktop/file_manager.h"
#include "render/frame_snapshot.h"
#include "ui/editorwindow/editor_content_view.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/temporary_recording.h"

namespace fs = std::filesystem;

namespace korvane::app {

namespace {

void centre(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), window->size());
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

void bringToFront(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

QIcon trayIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(230, 230, 230), 5));
  p.drawEllipse(QRectF(5, 5, 54, 54));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 230, 230));
  p.drawEllipse(QRectF(18, 18, 28, 28));
  return QIcon(pixmap);
}

}  // namespace

Application::Application(AppServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      appState_(std::make_unique<AppState>()),
      permissions_(std::make_unique<PermissionManager>(services_.capabilities)) {
  if (!services_.beep) services_.beep = [] { QApplication::beep(); };
  if (!services_.now) services_.now = [] { return QDateTime::currentDateTime(); };
  if (!services_.importer)
    services_.importer =
        std::make_shared<ScreenStudioProjectImporter>(services_.workingFolder, services_.now);
  if (!services_.quitApplication) services_.quitApplication = [] { QCoreApplication::quit(); };
  menu_ = std::make_unique<MainMenu>(*this);
  menu_->setParent(nullptr);
  for (auto signal :
       {&AppState::isRecordingChanged, &AppState::isPausedChanged, &AppState::isFinishingChanged})
    connect(appState_.get(), signal, this, &Application::commandsChanged);
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::focusWindowChanged, this, &Application::commandsChanged);
  // A question about a recording that has ended by then no longer stands.
  connect(this, &Application::commandsChanged, this, [this] {
    if (!cancelPrompt_) return;
    const std::optional<RecordingControls> controls = recordingControls();
    if (controls != RecordingControls::recording && controls != RecordingControls::paused)
      cancelPrompt_->close();
  });
}

Application::~Application() {
  shutdown();
}

void Application::start(const std::vector<fs::path>& handedIn) {
  // A click on the webcam preview activates the application only while nothing records.
  appState_->cameraPreview().setActivateOnClickRule(
      [state = QPointer<AppState>(appState_.get())] { return !state || !state->isRecording(); });
  setUpTray();
  if (QSettings().value(kOnboardingCompletedKey, false).toBool())
    showHUD();
  else
    showOnboarding();
  if (services_.recoverAtStart) recoverInterruptedRecordings();
  if (!handedIn.empty()) openHandedIn(handedIn);
}

void Application::shutdown() {
  if (panel_ && appState_ && appState_->isRecording()) panel_->finishRunningRecording();
  // The editors go first: their players stop their audio output here, while the sound
  // system is still whole.
  for (auto& editor : editors_) editor->closeWindow();
  editors_.clear();
  for (QWidget* window :
       std::initializer_list<QWidget*>{onboarding_, settings_, about_, importReport_, alert_.data()})
    delete window;
  if (ownsTeleprompter_) delete teleprompter_;
  panel_.reset();
  tray_.reset();
  AudioLevelMonitor::shutdown();
  if (services_.atTermination) {
    services_.atTermination();
    services_.atTermination = nullptr;
  }
}

// ---- Windows ----

OnboardingWindow* Application::onboardingWindow() const {
  return onboarding_;
}
SettingsWindow* Application::settingsWindow() const {
  return settings_;
}
AboutWindow* Application::aboutWindow() const {
  return about_;
}
ImportReportWindow* Application::importReportWindow() const {
  return importReport_;
}
QWidget* Application::teleprompterWindow() const {
  return teleprompter_;
}
QMessageBox* Application::alert() const {
  return alert_;
}

QWidget* Application::recordingPanelWindow() const {
  return panel_ ? panel_->window() : nullptr;
}

void Application::showHUD() {
  // The settings window goes when the panel comes up; found by identity, never by title.
  if (settings_) settings_->close();
  if (!panel_) {
    RecordingPanelContext context{
        *appState_,
        [this](const fs::path& folder, const QString& notice) { recordingFinished(folder, notice); },
        [this] { requestQuit(); }, [this] { emit commandsChanged(); },
        [this](const fs::path& folder) { discardRecordingFolder(folder); }};
    context.applicationMenu = menu_->makePanelMenu();
    if (services_.recordingPanel) {
      panel_ = services_.recordingPanel(context);
    } else {
      panel_ = std::make_unique<StandInRecordingPanel>(
          context, services_.makeRecordingEngine, [this] { openProject(); },
          [this] {
            // Without a tray icon a closed panel with nothing else open would leave the
            // application running unseen.
            if (tray_ || !editors_.empty()) return;
            for (QWidget* top : QApplication::topLevelWidgets())
              if (top->isVisible() && top->isWindow() && top != recordingPanelWindow()) return;
            requestQuit();
          });
    }
  }
  if (!panelShortcuts_) {
    panelShortcuts_ = true;
    menu_->addShortcutsTo(panel_->window());
    emit commandsChanged();
  }
  panel_->showPanel();
}

void Application::recordingFinished(const fs::path& folder, const QString& notice) {
  if (ui::EditorWindowController* editor = openEditor(folder)) editor->showNotice(notice);
  // File managers show the folder with its picture from now on, as after a save.
  if (services_.editorServices.writeThumbnail) services_.editorServices.writeThumbnail(folder);
}

void Application::showRecordingControlsWithCamera() {
  showHUD();
  if (appState_->webcamEnabled() && appState_->webcamDeviceID() && !appState_->cameraPreview().isShowing())
    appState_->cameraPreview().show(*appState_->webcamDeviceID());
}

void Application::showOnboarding() {
  if (onboarding_) {
    bringToFront(onboarding_);
    return;
  }
  // Projects of earlier use (the welcome shows again after its setting was reset) can be
  // opened from it.
  QSettings settings;
  onboarding_ = new OnboardingWindow(
      *permissions_, [this] { completeOnboarding(); }, openableRecentProjects(settings),
      [this](const QString& path) { openRecentProject(path); }, nullptr, services_.captureBackend);
  onboarding_->setAttribute(Qt::WA_DeleteOnClose);
  menu_->addShortcutsTo(onboarding_);
  centre(onboarding_);
  bringToFront(onboarding_);
}

void Application::completeOnboarding() {
  QSettings().setValue(kOnboardingCompletedKey, true);
  permissions_->refreshAll();
  if (onboarding_) onboarding_->close();
  showHUD();
}

void Application::showSettings() {
  if (settings_) {
    bringToFront(settings_);
    return;
  }
  settings_ = new SettingsWindow(services_.modelStore);
  settings_->setAttribute(Qt::WA_DeleteOnClose);
  menu_->addShortcutsTo(settings_);
  centre(settings_);
  bringToFront(settings_);
}

void Application::showAbout() {
  if (!about_) {
    about_ = new AboutWindow;
    about_->setAttribute(Qt::WA_DeleteOnClose);
    menu_->addShortcutsTo(about_);
    centre(about_);
  }
  bringToFront(about_);
}

void Application::showTeleprompter() {
  if (!teleprompter_) {
    if (services_.teleprompter) {
      teleprompter_ = services_.teleprompter(*appState_);
    } else {
      auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
      window->setObjectName("teleprompterWindow");
      window->setWindowTitle("Teleprompter");
      window->resize(400, 500);
      auto* layout = new QVBoxLayout(window);
      auto* text = new QPlainTextEdit(window);
      text->setPlaceholderText("Paste your script here");
      layout->addWidget(text);
      teleprompter_ = window;
      ownsTeleprompter_ = true;
    }
    if (teleprompter_) {
      centre(teleprompter_);
      menu_->addShortcutsTo(teleprompter_);
    }
  }
  if (teleprompter_) bringToFront(teleprompter_);
}

void Application::showAlert(const QString& name, const QString& text, const QString& detail) {
  QWidget* parent = nullptr;
  if (auto* editor = currentEditor()) parent = editor->window();
  auto* alert = new QMessageBox(parent);
  alert->setObjectName(name);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  if (parent) alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setText(text);
  if (!detail.isEmpty()) alert->setInformativeText(detail);
  alert->addButton(QMessageBox::Ok);
  alert_ = alert;
  alert->open();
}

void Application::setUpTray() {
  if (!services_.useSystemTray || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>(trayIcon());
  tray_->setToolTip("Korvane");
  QMenu* menu = menu_->makeTrayMenu();
  menu->setParent(nullptr);
  connect(tray_.get(), &QObject::destroyed, menu, &QObject::deleteLater);
  tray_->setContextMenu(menu);
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) showHUD();
  });
  tray_->show();
}

// ---- Recovery ----

void Application::recoverInterruptedRecordings() {
  std::error_code ec;
  if (services_.workingFolder.empty() || !fs::is_directory(services_.workingFolder, ec)) return;
  std::vector<fs::path> recovered;
  for (const RecoveryOutcome& outcome : recoverInterruptedSessions(services_.workingFolder)) {
    if (!outcome.recovered) {
      std::printf("ERROR Recovery of %s failed: %s\n", outcome.folder.c_str(), outcome.error.c_str());
      continue;
    }
    if (outcome.nothingRecorded) {
      ui::removeFolderInside(services_.workingFolder, outcome.folder);
      continue;
    }
    recovered.push_back(outcome.folder);
  }
  if (!recovered.empty()) offerRecoveredRecordings(recovered);
}

void Application::offerRecoveredRecordings(const std::vector<fs::path>& folders) {
  if (folders.empty()) return;
  auto* alert = new QMessageBox;
  alert->setObjectName("recoveryAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setIcon(QMessageBox::Information);
  alert->setWindowTitle("Korvane");
  alert->setText(
      folders.size() == 1
          ? QString("A recording that was interrupted has been recovered.")
          : QString("%1 recordings that were interrupted have been recovered.").arg(folders.size()));
  alert->setInformativeText(
      "Recovered recordings are kept with your unsaved recordings; Open Last Project opens the newest.");
  QAbstractButton* open =
      alert->addButton(folders.size() == 1 ? "Open" : "Open Newest", QMessageBox::AcceptRole);
  open->setObjectName("openRecoveredButton");
  alert->addButton("Later", QMessageBox::RejectRole)->setObjectName("laterButton");
  const fs::path newest = folders.back();
  connect(alert, &QMessageBox::finished, this, [this, alert, open, newest] {
    if (alert->clickedButton() == open)
      QMetaObject::invokeMethod(
          this, [this, newest] { openEditor(newest); }, Qt::QueuedConnection);
  });
  alert_ = alert;
  alert->open();
}

// ---- Editors ----

ui::EditorWindowController* Application::currentEditor() const {
  if (menuWindow_)
    for (const auto& editor : editors_)
      if (editor->window() == menuWindow_) return editor.get();
  if (ui::EditorWindowController* active = activeEditor()) return active;
  for (const auto& editor : editors_)
    if (editor.get() == lastActive_) return lastActive_;
  return editors_.empty() ? nullptr : editors_.back().get();
}

void Application::menuOfWindowShown(QWidget* window, bool shown) {
  if (shown) {
    ++menuShown_;
    menuWindow_ = window;
    for (const auto& editor : editors_)
      if (editor->window() == window) lastActive_ = editor.get();
    // The menu shows Export... as it stands for this window's editor.
    menu_->refreshCommands();
    return;
  }
  // The chosen item runs after its menu has closed: its window stays the one acted on until
  // then, unless another menu has opened meanwhile (the pointer moved along the menu bar).
  QMetaObject::invokeMethod(
      this,
      [this, shownThen = menuShown_] {
        if (menuShown_ == shownThen) menuWindow_ = nullptr;
      },
      Qt::QueuedConnection);
}

bool Application::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
    if (event->type() == QEvent::WindowActivate)
      for (const auto& editor : editors_)
        if (editor->window() == watched) lastActive_ = editor.get();
    emit commandsChanged();
  }
  return QObject::eventFilter(watched, event);
}

ui::EditorWindowController* Application::activeEditor() const {
  QWidget* active = QApplication::activeWindow();
  if (!active) return nullptr;
  for (const auto& editor : editors_)
    if (editor->window() && (editor->window() == active || editor->window()->isAncestorOf(active)))
      return editor.get();
  return nullptr;
}

ui::EditorWindowController* Application::editorNeeded() {
  ui::EditorWindowController* editor = currentEditor();
  if (!editor) services_.beep();
  return editor;
}

std::unique_ptr<ui::EditorWindowController> Application::takeEditor(ui::EditorWindowController* editor) {
  for (auto it = editors_.begin(); it != editors_.end(); ++it) {
    if (it->get() != editor) continue;
    std::unique_ptr<ui::EditorWindowController> taken = std::move(*it);
    editors_.erase(it);
    if (lastActive_ == editor) lastActive_ = nullptr;
    return taken;
  }
  return nullptr;
}

ui::EditorWindowController* Application::openEditor(const fs::path& sessionDirectory, bool reuseOpen) {
  if (panel_ && panel_->window()) panel_->window()->hide();
  appState_->cameraPreview().close();
  // A project open already comes to the front: a second editor of the same files would save
  // over the first one's edits.
  if (reuseOpen) {
    if (std::unique_ptr<ui::EditorWindowController> open = takeEditor(editorOf(sessionDirectory))) {
      ui::EditorWindowController* raw = open.get();
      editors_.push_back(std::move(open));
      lastActive_ = raw;
      raw->showWindow();
      rememberRecent(sessionDirectory);
      return raw;
    }
  }
  ui::EditorWindowController::Options options;
  options.workingFolder = services_.workingFolder;
  options.services = services_.editorServices;
  options.parts = services_.editorParts;
  auto editor = std::make_unique<ui::EditorWindowController>(sessionDirectory, std::move(options));
  ui::EditorWindowController* raw = editor.get();
  // The notice names its controller: one from an editor already let go is ignored.
  connect(raw, &ui::EditorWindowController::editorWindowClosed, this, [this, raw] { editorClosed(raw); });
  // Export... follows the project: on once it has opened with its screen recording.
  connect(&raw->editorState(), &EditorState::openingFinished, this, &Application::commandsChanged);
  connect(&raw->editorState(), &EditorState::changed, this, [this](EditorState::Property property) {
    if (property == EditorState::Property::videoURL) emit commandsChanged();
  });
  connect(raw, &ui::EditorWindowController::closeCancelled, this, [this] { endQuit(); });
  connect(raw, &ui::EditorWindowController::saveRequested, this, [this, raw] {
    const ui::EditorWindowController::AfterSaveAs then = raw->takeAfterSaveAs();
    const bool temporary =
        isTemporaryRecording(services_.workingFolder, raw->editorState().sessionDirectory());
    // A recording is named after when it was made, not after when it is saved.
    const EditorState::OptionalDate recorded = raw->editorState().recordedAt();
    const QString name = proposedPackageName(temporary, raw->editorState().projectName(),
                                             recorded ? recorded->toLocalTime() : services_.now());
    std::optional<fs::path> destination;
    if (services_.chooseFile)
      destination =
          services_.chooseFile({FileRequest::Kind::saveFolder, "Save project as a Korvane package", name});
    if (destination && destination->extension() != ".korvane") *destination += ".korvane";
    ui::EditorWindowController* copy = destination ? saveCopy(raw, *destination) : nullptr;
    const bool saved = copy != nullptr;
    // What asked for the save goes on in the copy's editor, once its window is up.
    if (copy && then)
      QMetaObject::invokeMethod(
          copy, [copy, then] { then(*copy); }, Qt::QueuedConnection);
    // A quit waiting on this save goes on once it is done, and ends when it was not.
    if (!saved) {
      endQuit();
    } else if (quitting_) {
      QMetaObject::invokeMethod(
          this, [this] { continueQuit(); }, Qt::QueuedConnection);
    }
  });
  editors_.push_back(std::move(editor));
  lastActive_ = raw;
  raw->showWindow();
  // Its activation turns Export... on or off (the platform need not tell of a focus change).
  if (raw->window()) raw->window()->installEventFilter(this);
  if (raw->window() && !raw->window()->menuWidget())
    raw->window()->setMenuBar(menu_->makeMenuBar(raw->window()));
  rememberRecent(sessionDirectory);
  emit commandsChanged();
  return raw;
}

void Application::rememberRecent(const fs::path& sessionDirectory) {
  if (isTemporaryRecording(services_.workingFolder, sessionDirectory)) return;
  QSettings settings;
  addRecentProject(settings, sessionDirectory);
  menu_->rebuildRecentMenus();
  emit recentProjectsChanged();
}

ui::EditorWindowController* Application::editorOf(const fs::path& sessionDirectory) const {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(sessionDirectory, error).lexically_normal();
  if (error) return nullptr;
  for (const auto& editor : editors_) {
    std::error_code ignored;
    const fs::path open = fs::weakly_canonical(editor->editorState().sessionDirectory(), ignored);
    if (!ignored && open.lexically_normal() == wanted) return editor.get();
  }
  return nullptr;
}

void Application::editorClosed(ui::EditorWindowController* editor) {
  std::unique_ptr<ui::EditorWindowController> closed = takeEditor(editor);
  if (!closed) return;
  closed.release()->deleteLater();
  emit commandsChanged();
  if (quitting_) {
    continueQuit();
    return;
  }
  if (!editors_.empty()) return;
  showRecordingControlsWithCamera();
}

ui::EditorWindowController* Application::openChosen(const fs::path& folder) {
  if (holdsRecording(folder)) return openEditor(folder);
  // An empty editor would say nothing of why; the folder is not remembered either.
  fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  std::error_code error;
  if (!fs::exists(folder, error) && !error) {
    // A recent project moved or deleted since, or a mistyped path: nothing to choose from there.
    showAlert(
        "projectMissingAlert",
        QString::fromUtf8("\u201c%1\u201d could not be found.").arg(QString::fromStdString(name.string())),
        QString::fromUtf8("Nothing is at \u201c%1\u201d any more: it may have been moved, renamed or "
                          "deleted.")
            .arg(QString::fromStdString(folder.string())));
    return nullptr;
  }
  showAlert(
      "noRecordingAlert",
      QString::fromUtf8("\u201c%1\u201d holds no recording.").arg(QString::fromStdString(name.string())),
      QString::fromUtf8("Korvane opens a project package (.korvane) or the folder of a recording, which "
                        "holds the screen recording, or the sound of one that got no picture, in its "
                        "\u201crecording\u201d folder. Choose "
                        "another folder."));
  return nullptr;
}

void Application::openProject() {
  if (!services_.chooseFile) return;
  std::optional<fs::path> chosen = services_.chooseFile(
      {FileRequest::Kind::openFolder, "Select a Korvane project (.korvane) or recording folder", {}});
  if (!chosen) return;
  if (chosen->extension() == ".screenstudio") {
    importBundle(*chosen);
    return;
  }
  openChosen(*chosen);
}

void Application::openLastProject() {
  std::string why;
  std::optional<fs::path> newest = newestRecording(services_.workingFolder, &why);
  if (!newest) {
    std::printf("%s\n", why.c_str());
    std::fflush(stdout);
    // Said, not only printed: a menu command that does nothing looks broken.
    showAlert("noLastProjectAlert", "There is no recording to open.",
              QString::fromStdString(
                  "Open Last Project opens the newest recording in Korvane's recordings folder \"" +
                  services_.workingFolder.string() +
                  "\", and it holds none. Saved projects are in File ▸ Open Recent."));
    return;
  }
  openEditor(*newest);
}

void Application::openRecentProject(const QString& path) {
  if (path.isEmpty()) return;
  const fs::path project = path.toStdString();
  if (project.extension() == ".screenstudio") {
    importBundle(project);
    return;
  }
  openChosen(project);
}

void Application::clearRecentProjects() {
  QSettings settings;
  app::clearRecentProjects(settings);
  menu_->rebuildRecentMenus();
  emit recentProjectsChanged();
}

void Application::openHandedIn(const std::vector<fs::path>& paths) {
  std::vector<fs::path> absolute;
  for (const fs::path& path : paths) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    absolute.push_back(ec ? path : full.lexically_normal());
    if (!absolute.back().has_filename()) absolute.back() = absolute.back().parent_path();
  }
  std::optional<HandedIn> chosen = chooseHandedIn(absolute);
  if (!chosen) return;
  if (chosen->action == HandedIn::Action::import)
    importBundle(chosen->path);
  else
    openChosen(chosen->path);
}

void Application::handOver(const std::vector<fs::path>& paths) {
  if (!paths.empty()) {
    openHandedIn(paths);
    return;
  }
  if (ui::EditorWindowController* editor = currentEditor()) {
    bringToFront(editor->window());
  } else if (onboarding_ || !QSettings().value(kOnboardingCompletedKey, false).toBool()) {
    showOnboarding();
  } else {
    showHUD();
  }
}

// ---- Saving ----

void Application::saveProject() {
  ui::EditorWindowController* editor = currentEditor();
  if (!editor) return;
  EditorState& state = editor->editorState();
  if (isTemporaryRecording(services_.workingFolder, state.sessionDirectory())) {
    saveProjectAs();
    return;
  }
  if (!state.saveProject()) {
    showAlert("saveFailedAlert", "The project could not be saved.",
              QString::fromStdString("Korvane could not write project.json in \"" +
                                     state.sessionDirectory().string() + "\": " + state.saveFailure() +
                                     ". Your changes are still open."));
    return;
  }
  if (editor->window()) editor->window()->setWindowTitle(QString::fromStdString(state.projectName()));
}

void Application::saveProjectAs() {
  ui::EditorWindowController* editor = currentEditor();
  if (!editor) return;
  emit editor->saveRequested();
}

bool Application::saveProjectAs(ui::EditorWindowController* editor, const fs::path& destination) {
  return saveCopy(editor, destination) != nullptr;
}

ui::EditorWindowController* Application::saveCopy(ui::EditorWindowController* editor,
                                                  const fs::path& destination) {
  if (!editor) return nullptr;
  EditorState& state = editor->editorState();
  const fs::path source = state.sessionDirectory();
  const bool temporary = isTemporaryRecording(services_.workingFolder, source);
  // The copy must hold the edits: when they cannot be written, nothing is copied.
  if (!state.saveProject()) {
    std::printf("Save As failed: project.json could not be written in %s\n", source.c_str());
    showAlert("saveAsFailedAlert", "The project could not be saved.",
              QString::fromStdString("Korvane could not write project.json in \"" + source.string() +
                                     "\": " + state.saveFailure() +
                                     ". Nothing was copied, and your changes are still open."));
    return nullptr;
  }
  std::string error;
  {
    // No background write (the preview image) goes into the project while it is copied
    // and moved: one that ends later goes into the package.
    const auto hold = packages::holdWrites();
    error = copyPackage(source, destination);
    if (error.empty() && temporary) packages::recordMove(source, destination);
  }
  if (!error.empty()) {
    std::printf("Save As failed: %s\n", error.c_str());
    std::fflush(stdout);
    showAlert("saveAsFailedAlert", "The project could not be saved.", QString::fromStdString(error));
    return nullptr;
  }
  // The saved package is shown as a courtesy the user did not ask for: when no file manager
  // can show it, that is printed, not put up as a warning over a save that succeeded.
  if (services_.revealInFileManager)
    services_.revealInFileManager(destination, [destination](const QString& error) {
      std::printf("Save As: the saved project \"%s\" was not shown in the file manager: %s\n",
                  destination.c_str(), error.toLocal8Bit().constData());
      std::fflush(stdout);
    });
  if (std::unique_ptr<ui::EditorWindowController> old = takeEditor(editor)) {
    old->closeWindow();
    old.release()->deleteLater();
  }
  // The copy, not an editor of what it replaced.
  ui::EditorWindowController* copy = openEditor(destination, /*reuseOpen=*/false);
  if (temporary) ui::removeFolderInside(services_.workingFolder, source);
  // A copy of a package that stays gets a preview image of its own: the one of the save
  // above goes into the source, possibly after the copy was made. A moved recording gets it
  // too, for the folder icon that file managers keep by path: its preview may have been
  // made before the move, and the icon set for the folder that went.
  if (services_.editorServices.writeThumbnail) services_.editorServices.writeThumbnail(destination);
  return copy;
}

// ---- Commands ----

void Application::showProjectInFileManager() {
  ui::EditorWindowController* editor = editorNeeded();
  if (editor) revealInFileManager(editor->editorState().sessionDirectory());
}

void Application::revealInFileManager(const fs::path& item) {
  if (!services_.revealInFileManager) return;
  services_.revealInFileManager(item, [self = QPointer<Application>(this)](const QString& error) {
    if (self) self->showAlert("revealFailedAlert", kRevealFailedText, error);
  });
}

void Application::copyCurrentFrame() {
  ui::EditorWindowController* editor = editorNeeded();
  if (!editor) return;
  EditorState& state = editor->editorState();
  // Decoding and composing a frame takes long at large sizes: the picture is made off the main
  // thread from a snapshot taken now, and reaches the clipboard when it is ready. A newer copy
  // replaces one still being made.
  struct Copied {
    QImage image;
    QByteArray png;
  };
  frameCopy_.cancel();
  frameCopy_ = runJob(
      this, "copy current frame",
      [snapshot = state.makeRenderState(), time = state.clock().currentTime(),
       width = state.previewScreenWidth()](std::stop_token stop) -> std::optional<Copied> {
        std::optional<QImage> image = render::snapshotFrame(*snapshot, time, width);
        if (!image || image->isNull() || stop.stop_requested()) return std::nullopt;
        Copied copied{std::move(*image), {}};
        QBuffer buffer(&copied.png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(copied.image) || copied.png.isEmpty()) return std::nullopt;
        return copied;
      },
      [this](JobOutcome<std::optional<Copied>> outcome) {
        if (outcome.cancelled()) return;
        if (!outcome.value || !*outcome.value) {
          services_.beep();
          return;
        }
        auto* data = new QMimeData;
        data->setImageData((*outcome.value)->image);
        data->setData("image/png", (*outcome.value)->png);
        QGuiApplication::clipboard()->setMimeData(data);
      });
}

void Application::copyTimelineElement() {
  if (auto* editor = editorNeeded(); editor && !editor->editorState().copySelectedToClipboard())
    services_.beep();
}

void Application::pasteTimelineElement() {
  if (auto* editor = editorNeeded(); editor && !editor->editorState().pasteFromClipboardAtCurrentTime())
    services_.beep();
}

void Application::pasteTimelineProperties() {
  if (auto* editor = editorNeeded(); editor && !editor->editorState().pastePropertiesIntoSelected())
    services_.beep();
}

void Application::undo() {
  if (auto* editor = currentEditor()) editor->editorState().undo();
}

void Application::redo() {
  if (auto* editor = currentEditor()) editor->editorState().redo();
}

void Application::showVersionHistory() {
  if (auto* editor = currentEditor()) {
    // The History tab of an inspector in view.
    ui::EditorViewState& view = editor->viewState();
    view.setPreviewExpanded(false);
    view.setShowInspector(true);
    view.setInspectorTab(ui::InspectorTab::history);
  }
}

void Application::exportProject() {
  if (!exportUnavailableReason().isEmpty()) {
    services_.beep();
    return;
  }
  currentEditor()->contentView()->transport()->openExportSheet();
}

QString Application::exportUnavailableReason() const {
  ui::EditorWindowController* editor = currentEditor();
  if (!editor || !editor->contentView())
    return "No project is open: Export works on the project of an editor window.";
  EditorState& state = editor->editorState();
  if (!state.isOpen()) return "The project is still opening.";
  if (!state.channels().openable()) return "This project has no screen recording or sound to export.";
  if (!editor->contentView()->transport()->offersExport())
    return "Exporting is not available in this window.";
  return {};
}

// ---- Recording ----

std::optional<RecordingControls> Application::recordingControls() const {
  if (!panel_) return std::nullopt;
  return panel_->controls();
}

void Application::startRecording() {
  if (recordingControls() != RecordingControls::idle) return;
  // The panel shows what is recorded and how to stop it, also when an editor hid it.
  showRecordingControlsWithCamera();
  panel_->record();
}

void Application::stopRecording() {
  if (panel_) panel_->stop();
}

void Application::pauseOrResumeRecording() {
  if (panel_) panel_->pauseOrResume();
}

void Application::cancelRecording() {
  const std::optional<RecordingControls> controls = recordingControls();
  if (controls != RecordingControls::recording && controls != RecordingControls::paused) return;
  if (cancelPrompt_) {
    bringToFront(cancelPrompt_);
    return;
  }
  // Without a parent: it comes up above the panel, and the panel's buttons stay usable.
  auto* prompt = new QMessageBox;
  prompt->setObjectName("cancelRecordingPrompt");
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  prompt->setWindowFlag(Qt::WindowStaysOnTopHint);
  prompt->setWindowTitle("Korvane");
  prompt->setIcon(QMessageBox::Warning);
  prompt->setText("Cancel this recording?");
  prompt->setInformativeText(
      "Everything recorded so far will be deleted. The recording goes on until you decide.");
  QPushButton* remove = prompt->addButton("Delete Recording", QMessageBox::DestructiveRole);
  remove->setObjectName("deleteRecordingButton");
  QPushButton* keep = prompt->addButton("Continue Recording", QMessageBox::RejectRole);
  keep->setObjectName("continueRecordingButton");
  prompt->setDefaultButton(keep);
  prompt->setEscapeButton(keep);
  connect(prompt, &QMessageBox::finished, this, [this, prompt, remove] {
    if (prompt->clickedButton() != remove) return;
    const std::optional<RecordingControls> now = recordingControls();
    if (now == RecordingControls::recording || now == RecordingControls::paused) panel_->discard();
  });
  cancelPrompt_ = prompt;
  centre(prompt);
  bringToFront(prompt);
}

QMessageBox* Application::cancelRecordingPrompt() const {
  return cancelPrompt_;
}

void Application::discardRecordingFolder(const fs::path& folder) {
  // Only a recording of the working folder is removed, and never through a link.
  if (ui::removeFolderInside(services_.workingFolder, folder)) {
    std::printf("Cancelled recording deleted: %s\n", folder.c_str());
    std::fflush(stdout);
    return;
  }
  std::printf("ERROR Cancelled recording not deleted: %s\n", folder.c_str());
  std::fflush(stdout);
  showAlert("cancelledRecordingKeptAlert", "The cancelled recording could not be deleted.",
            QString::fromStdString("It stays in \"" + folder.string() + "\"."));
}

// ---- Import ----

void Application::importProject() {
  if (!services_.chooseFile) return;
  std::optional<fs::path> chosen = services_.chooseFile(
      {FileRequest::Kind::openFolder, "Select a Screen Studio project (.screenstudio bundle)", {}});
  if (chosen) importBundle(*chosen);
}

void Application::importBundle(const fs::path& bundle) {
  QPointer<Application> self(this);
  services_.importer->importBundle(bundle, [self](ProjectImporter::Result result) {
    if (!self) return;
    if (auto* report = std::get_if<ImportReport>(&result)) {
      self->presentImportReport(*report);
    } else if (auto* error = std::get_if<std::string>(&result)) {
      self->showAlert("importFailedAlert", QString::fromStdString(*error), {});
    }
  });
}

void Application::presentImportReport(const ImportReport& report) {
  dismissImportReport();
  pendingImport_ = report;
  const fs::path session = report.sessionURL;
  // The imported package is complete and in its place: its picture becomes its folder's icon.
  if (services_.editorServices.writeThumbnail) services_.editorServices.writeThumbnail(session);
  importReport_ = new ImportReportWindow(
      report,
      [this, session] {
        dismissImportReport();
        openEditor(session);
      },
      [this] { dismissImportReport(); });
  importReport_->setAttribute(Qt::WA_DeleteOnClose);
  menu_->addShortcutsTo(importReport_);
  centre(importReport_);
  bringToFront(importReport_);
}

void Application::dismissImportReport() {
  // Hidden and let go rather than closed: the report's close asks its own Close, which comes
  // back here, and a dialog still shown after that refuses to close.
  QPointer<ImportReportWindow> report = importReport_;
  importReport_ = nullptr;
  pendingImport_.reset();
  if (!report) return;
  report->hide();
  report->deleteLater();
}

// ---- Help ----

void Application::openGuide() {
  if (services_.guide.empty() || !services_.openFile) return;
  const QString guide = QString::fromStdString(services_.guide.string());
  // Without a program for the file on this desktop nothing would open, and nothing say so.
  services_.openFile(services_.guide, [self = QPointer<Application>(this), guide](const QString& error) {
    std::printf("Korvane Help: %s\n", error.toLocal8Bit().constData());
    std::fflush(stdout);
    if (self)
      self->showAlert("helpNotOpenedAlert", "Korvane Help could not be opened.",
                      "No program on this desktop opens it. The help is the file \"" + guide + "\".");
  });
}

// ---- Quitting ----

bool Application::requestQuit() {
  if (!quitting_)
    for (const auto& editor : editors_) quitHolds_.push_back(editor->editorState().holdAutoSave());
  quitting_ = true;
  return continueQuit();
}

void Application::endQuit() {
  quitting_ = false;
  quitHolds_.clear();
}

bool Application::continueQuit() {
  if (!quitting_) return false;
  // Unsaved changes are never dropped: the editors that would ask before closing (unsaved
  // changes, a recording never saved, a filter copy under way) are asked one at a time, each
  // with its question, whichever window has the focus. Each answer that lets its window close
  // brings the next question, and the quit goes on after the last; Cancel, or a save that fails,
  // ends the quit. An editor left to the quit's own closing of the windows would ask there, and
  // its answer would close the window but no longer quit.
  for (const auto& editor : editors_) {
    if (editor->closesWithoutAsking()) continue;
    editor->showWindow();
    editor->window()->close();
    return false;
  }
  endQuit();
  // A running recording is finished first, so it is never lost.
  if (panel_ && appState_->isRecording()) panel_->finishRunningRecording();
  services_.quitApplication();
  return true;
}

}  // namespace korvane::app
