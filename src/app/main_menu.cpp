#include "app/main_menu.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include "app/application.h"
#include "app/projects.h"

namespace korvane::app {

namespace {

// Hands an editing command to the focused text control when it has one. Other widgets are
// not asked: invoking a slot they lack would only print a warning.
bool sendToFocus(const char* slot) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->metaObject()->indexOfMethod(QByteArray(slot).append("()").constData()) < 0)
    return false;
  return QMetaObject::invokeMethod(focus, slot);
}

QWidget* activeWindow() {
  return QApplication::activeWindow();
}

const int kModifierCtrl = Qt::CTRL;
const int kShift = Qt::SHIFT;
const int kAlt = Qt::ALT;

}  // namespace

QStringList MainMenu::menuTitles() {
  return {"&File", "&Edit", "&Recording", "&View", "&Window", "&Help"};
}

MainMenu::MainMenu(Application& app) : QObject(&app), application_(app) {
  entries_.resize(std::size_t(menuTitles().size()));
  auto menu = [this](int which) { return &entries_[std::size_t(which)]; };
  auto none = QKeySequence();
  auto sep = [&](int which) { menu(which)->push_back(nullptr); };
  auto key = [](int combination) { return QKeySequence(combination); };

  // File.
  recentMarker_ = new QAction("Open Recent", this);
  menu(0)->push_back(recentMarker_);
  sep(0);
  menu(0)->push_back(
      add("Open Project...", key(kModifierCtrl | Qt::Key_O), [this] { application_.openProject(); }));
  menu(0)->push_back(add("Open Last Project", key(kModifierCtrl | kShift | kAlt | Qt::Key_Z),
                         [this] { application_.openLastProject(); }));
  menu(0)->push_back(
      add("Show Project in File Manager", none, [this] { application_.showProjectInFileManager(); }));
  sep(0);
  menu(0)->push_back(add("Import...", none, [this] { application_.importProject(); }));
  sep(0);
  menu(0)->push_back(
      add("Save Project", key(kModifierCtrl | Qt::Key_S), [this] { application_.saveProject(); }));
  menu(0)->push_back(add("Save Project As...", key(kModifierCtrl | kShift | Qt::Key_S),
                         [this] { application_.saveProjectAs(); }));
  menu(0)->push_back(add("Version History...", none, [this] { application_.showVersionHistory(); }));
  sep(0);
  export_ = add("Export...", key(kModifierCtrl | Qt::Key_E), [this] { application_.exportProject(); });
  menu(0)->push_back(export_);
  sep(0);
  menu(0)->push_back(add("Close Window", key(kModifierCtrl | Qt::Key_W), [] {
    if (QWidget* window = activeWindow()) window->close();
  }));
  menu(0)->push_back(add("Quit", key(kModifierCtrl | Qt::Key_Q), [this] { application_.requestQuit(); }));

  // Edit.
  menu(1)->push_back(add("Undo", key(kModifierCtrl | Qt::Key_Z), [this] {
    if (!sendToFocus("undo")) application_.undo();
  }));
  menu(1)->push_back(add("Redo", key(kModifierCtrl | kShift | Qt::Key_Z), [this] {
    if (!sendToFocus("redo")) application_.redo();
  }));
  sep(1);
  menu(1)->push_back(add("Cut", key(kModifierCtrl | Qt::Key_X), [] { sendToFocus("cut"); }));
  menu(1)->push_back(add("Copy", key(kModifierCtrl | Qt::Key_C), [] { sendToFocus("copy"); }));
  menu(1)->push_back(add("Paste", key(kModifierCtrl | Qt::Key_V), [] { sendToFocus("paste"); }));
  menu(1)->push_back(add("Select All", key(kModifierCtrl | Qt::Key_A), [] { sendToFocus("selectAll"); }));
  sep(1);
  menu(1)->push_back(add("Copy Current Frame", key(kModifierCtrl | kShift | Qt::Key_C),
                         [this] { application_.copyCurrentFrame(); }));
  sep(1);
  menu(1)->push_back(add("Copy Element", key(kModifierCtrl | kAlt | Qt::Key_C),
                         [this] { application_.copyTimelineElement(); }));
  menu(1)->push_back(add("Paste Element", key(kModifierCtrl | kAlt | Qt::Key_V),
                         [this] { application_.pasteTimelineElement(); }));
  menu(1)->push_back(add("Paste Properties", key(kModifierCtrl | kShift | Qt::Key_V),
                         [this] { application_.pasteTimelineProperties(); }));
  sep(1);
  menu(1)->push_back(
      add("Settings...", key(kModifierCtrl | Qt::Key_Comma), [this] { application_.showSettings(); }));

  // Recording: the recording panel's controls.
  startRecording_ =
      add("Start Recording", key(kModifierCtrl | Qt::Key_R), [this] { application_.startRecording(); });
  stopRecording_ = add("Stop Recording", key(kModifierCtrl | kShift | Qt::Key_R),
                       [this] { application_.stopRecording(); });
  pauseRecording_ =
      add("Pause/Resume", key(kModifierCtrl | Qt::Key_P), [this] { application_.pauseOrResumeRecording(); });
  cancelRecording_ = add("Cancel Recording", none, [this] { application_.cancelRecording(); });
  menu(2)->push_back(startRecording_);
  menu(2)->push_back(stopRecording_);
  sep(2);
  menu(2)->push_back(pauseRecording_);
  menu(2)->push_back(cancelRecording_);
  sep(2);
  menu(2)->push_back(add("Show Recording Controls", none, [this] { application_.showHUD(); }));

  // View.
  menu(3)->push_back(add("Toggle Full Screen", key(Qt::Key_F11), [] {
    if (QWidget* window = activeWindow())
      window->isFullScreen() ? window->showNormal() : window->showFullScreen();
  }));
  sep(3);
  menu(3)->push_back(
      add("Show Teleprompter", key(kModifierCtrl | Qt::Key_T), [this] { application_.showTeleprompter(); }));

  // Window.
  menu(4)->push_back(add("Minimize", key(kModifierCtrl | Qt::Key_M), [] {
    if (QWidget* window = activeWindow()) window->showMinimized();
  }));
  menu(4)->push_back(add("Maximize", none, [] {
    if (QWidget* window = activeWindow())
      window->isMaximized() ? window->showNormal() : window->showMaximized();
  }));

  // Help: the README installed with the program, off when there is none.
  menu(5)->push_back(add(
      "Korvane Help", key(Qt::Key_F1),
      app.services().guide.empty() ? std::function<void()>() : [this] { application_.openGuide(); },
      "The help file was not installed with this copy of Korvane."));
  sep(5);
  menu(5)->push_back(add("About Korvane", none, [this] { application_.showAbout(); }));

  connect(&app, &Application::commandsChanged, this, &MainMenu::scheduleRefresh);
  refreshCommands();
}

MainMenu::~MainMenu() = default;

void MainMenu::offer(QAction* action, const QString& whyOff) {
  action->setEnabled(whyOff.isEmpty());
  action->setToolTip(whyOff);
}

void MainMenu::scheduleRefresh() {
  if (refreshScheduled_) return;
  refreshScheduled_ = true;
  QMetaObject::invokeMethod(this, &MainMenu::refreshCommands, Qt::QueuedConnection);
}

void MainMenu::refreshCommands() {
  refreshScheduled_ = false;
  offer(export_, application_.exportUnavailableReason());

  QString startOff, runningOff;
  if (const std::optional<RecordingControls> controls = application_.recordingControls()) {
    switch (*controls) {
      case RecordingControls::idle:
        runningOff = "No recording is running.";
        break;
      case RecordingControls::starting:
        startOff = runningOff = "A recording is starting.";
        break;
      case RecordingControls::recording:
      case RecordingControls::paused:
        startOff = "A recording is running.";
        break;
      case RecordingControls::finishing:
        startOff = runningOff = "The last recording is being finished.";
        break;
    }
  } else {
    startOff = runningOff = "Recording is set up once the welcome window is done.";
  }
  offer(startRecording_, startOff);
  offer(stopRecording_, runningOff);
  offer(pauseRecording_, runningOff);
  offer(cancelRecording_, runningOff);
}

QAction* MainMenu::add(const QString& title, const QKeySequence& shortcut, std::function<void()> run,
                       const QString& whyOff) {
  auto* action = new QAction(title, this);
  action->setShortcut(shortcut);
  if (!run) action->setToolTip(whyOff);
  // Every window of the application takes the shortcuts, as one menu bar would.
  action->setShortcutContext(Qt::ApplicationShortcut);
  action->setEnabled(bool(run));
  if (run) connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void MainMenu::addShortcutsTo(QWidget* window) {
  if (!window) return;
  for (const auto& menu : entries_)
    for (QAction* action : menu)
      if (action && action != recentMarker_ && !action->shortcut().isEmpty()) window->addAction(action);
}

QAction* MainMenu::action(const QString& title) const {
  for (const auto& menu : entries_)
    for (QAction* action : menu)
      if (action && action->text() == title) return action;
  return nullptr;
}

void MainMenu::fill(QMenu* menu, int which) {
  // An item that is off says why when the pointer rests on it.
  menu->setToolTipsVisible(true);
  for (QAction* action : entries_[std::size_t(which)]) {
    if (!action) {
      menu->addSeparator();
    } else if (action == recentMarker_) {
      QMenu* recent = menu->addMenu("Open Recent");
      recent->setObjectName("openRecentMenu");
      recentMenus_.append(recent);
    } else {
      menu->addAction(action);
    }
  }
}

QMenuBar* MainMenu::makeMenuBar(QWidget* window) {
  auto* bar = new QMenuBar(window);
  bar->setObjectName("mainMenuBar");
  const QStringList titles = menuTitles();
  for (int i = 0; i < titles.size(); ++i) {
    QMenu* menu = bar->addMenu(titles[i]);
    fill(menu, i);
    // Its items act on this window's project, whichever window was active before.
    connect(menu, &QMenu::aboutToShow, this,
            [this, window = QPointer<QWidget>(window)] { application_.menuOfWindowShown(window, true); });
    connect(menu, &QMenu::aboutToHide, this,
            [this, window = QPointer<QWidget>(window)] { application_.menuOfWindowShown(window, false); });
  }
  rebuildRecentMenus();
  return bar;
}

QMenu* MainMenu::makeTrayMenu() {
  auto* menu = new QMenu;
  menu->setObjectName("trayMenu");
  auto* open = menu->addAction("Open Korvane");
  connect(open, &QAction::triggered, this, [this] { application_.showHUD(); });
  menu->addSeparator();
  const QStringList titles = menuTitles();
  for (int i = 0; i < titles.size(); ++i) fill(menu->addMenu(titles[i]), i);
  menu->addSeparator();
  auto* quit = menu->addAction("Quit");
  connect(quit, &QAction::triggered, this, [this] { application_.requestQuit(); });
  rebuildRecentMenus();
  return menu;
}

QMenu* MainMenu::makePanelMenu() {
  auto* menu = new QMenu;
  menu->setObjectName("panelMenu");
  menu->setToolTipsVisible(true);
  menu->addAction(action("Open Project..."));
  QMenu* recent = menu->addMenu("Open Recent");
  recent->setObjectName("openRecentMenu");
  recentMenus_.append(recent);
  menu->addAction(action("Open Last Project"));
  menu->addAction(action("Import..."));
  menu->addSeparator();
  menu->addAction(action("Settings..."));
  menu->addAction(action("About Korvane"));
  menu->addSeparator();
  menu->addAction(action("Quit"));
  rebuildRecentMenus();
  return menu;
}

void MainMenu::rebuildRecentMenus() {
  QSettings settings;
  const QStringList recent = openableRecentProjects(settings);
  recentMenus_.removeAll(nullptr);
  for (const QPointer<QMenu>& menu : recentMenus_) {
    menu->clear();
    if (recent.isEmpty()) {
      menu->addAction("No Recent Projects")->setEnabled(false);
      continue;
    }
    for (const QString& path : recent) {
      const QString name =
          QString::fromStdString(std::filesystem::path(path.toStdString()).filename().string());
      QAction* item = menu->addAction(name);
      item->setData(path);
      connect(item, &QAction::triggered, this, [this, path] { application_.openRecentProject(path); });
    }
    menu->addSeparator();
    QAction* clear = menu->addAction("Clear Menu");
    connect(clear, &QAction::triggered, this, [this] { application_.clearRecentProjects(); });
  }
}

}  // namespace korvane::app
