#pragma once

// The main menu: File, Edit, Recording, View, Window and Help, laid out as GNOME's and KDE's
// applications lay theirs out (Quit under File, Settings under Edit, About under Help, F1 for
// help and F11 for full screen). One set of actions serves every menu bar (one on each editor
// window) and the tray icon's menu; the shortcuts work in every window of the application.
// Export... and the recording items are shown disabled, with why, while what they act on does
// not allow them; a command that cannot do anything here is not in the menu at all.

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace korvane::app {

class Application;

class MainMenu : public QObject {
  Q_OBJECT

 public:
  explicit MainMenu(Application& application);
  ~MainMenu() override;

  // The menu titles in order, with their Alt mnemonics ("&File", ...).
  static QStringList menuTitles();

  // A menu bar holding the menus, for `window`.
  QMenuBar* makeMenuBar(QWidget* window);
  // The tray icon's menu: "Open Korvane", the menus, "Quit".
  QMenu* makeTrayMenu();
  // The recording panel's menu, the application's own items: "Open Project...", "Open
  // Recent", "Open Last Project", "Import...", "Settings...", "About Korvane", "Quit".
  QMenu* makePanelMenu();

  // Makes the shortcuts work while `window` is visible and active: Qt takes an action's
  // shortcut only through a visible widget holding it, and an editor's menu bar may not be
  // there.
  void addShortcutsTo(QWidget* window);

  // The action titled `title` (first of its title), for tests and for the windows.
  QAction* action(const QString& title) const;
  // Fills every "Open Recent" menu from the recent list.
  void rebuildRecentMenus();
  // Turns Export... and the recording items on or off (with why as the tooltip) after what
  // they act on: the active editor window, the recording panel's controls.
  void refreshCommands();

 private:
  // refreshCommands() once the events queued now have run: one refresh for a burst of changes.
  void scheduleRefresh();
  // On when `whyOff` is empty, else off with it as the tooltip.
  static void offer(QAction* action, const QString& whyOff);

  // An item that runs `run`; without it the item is off, and `whyOff` is its tooltip.
  QAction* add(const QString& title, const QKeySequence& shortcut, std::function<void()> run,
               const QString& whyOff = {});
  void fill(QMenu* menu, int which);

  Application& application_;
  // Per menu, its entries in order; nullptr is a separator, and the "Open Recent" submenu
  // is marked by recentMarker_.
  std::vector<std::vector<QAction*>> entries_;
  QAction* recentMarker_ = nullptr;
  QList<QPointer<QMenu>> recentMenus_;
  QAction* export_ = nullptr;
  QAction* startRecording_ = nullptr;
  QAction* stopRecording_ = nullptr;
  QAction* pauseRecording_ = nullptr;
  QAction* cancelRecording_ = nullptr;
  bool refreshScheduled_ = false;
};

}  // namespace korvane::app
