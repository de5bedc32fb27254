#pragma once

// The editor window of one open project: it creates the project's editor
// state, builds the window with its toolbar and root view, remembers the
// window's frame, asks whether to save when the window is closed, and says
// when the window has closed.

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_content_view.h"
#include "ui/editorwindow/editor_view_state.h"

class QAction;
class QDialog;
class QMessageBox;

namespace korvane::ui {

class EditorWindowController;

// The window; its close requests go through the controller.
class EditorWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit EditorWindow(EditorWindowController* controller);
  EditorWindowController* controller() const { return controller_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  EditorWindowController* controller_;
};

class EditorWindowController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The working folder of never-saved recordings; a session folder strictly
    // inside it is one.
    std::filesystem::path workingFolder;
    EditorServices services = EditorServices::standard();
    // The views the window hosts that other parts provide (export and
    // narration sheets, timeline, inspector details).
    ContentViewParts parts;
  };

  EditorWindowController(const std::filesystem::path& sessionDirectory, Options options,
                         QObject* parent = nullptr);
  ~EditorWindowController() override;

  EditorState& editorState() { return *editorState_; }
  // What only the window uses (timeline zoom, inspector, expanded preview).
  EditorViewState& viewState() { return viewState_; }
  // Empty until showWindow() built it.
  EditorWindow* window() const { return window_.get(); }
  EditorContentView* contentView() const { return contentView_; }
  QAction* inspectorToggle() const { return inspectorToggle_; }

  // Shows the window, building it on first use; a shown window is only raised.
  void showWindow();

  // Shows a sentence for the user above the preview until they dismiss it (viewState()'s
  // notices): what the recording just made lacks, say.
  void showNotice(const QString& notice) { viewState_.addNotice(notice); }

  // A session folder strictly inside the working folder: a recording that
  // was never saved as a package.
  bool isTemporaryRecording() const;

  // The close test: true when the window may close at once; otherwise a
  // prompt is shown and the window stays until it is answered. While the
  // webcam filter's copy is being made, closing would stop it and it would
  // start over at the next opening, so that is asked first; then whether to
  // save.
  bool windowShouldClose();
  // The close test's answer without its questions: true when the window would close at once
  // (no filter copy under way, and a saved project without unsaved changes).
  bool closesWithoutAsking() const;

  // Closes the window without asking.
  void closeWindow();

  // What goes on in the saved copy's editor after a Save As of this project has replaced this
  // editor (an export that needed the save first). Taken, and so dropped, by each save request.
  using AfterSaveAs = std::function<void(EditorWindowController& copy)>;
  void setAfterSaveAs(AfterSaveAs then) { afterSaveAs_ = std::move(then); }
  AfterSaveAs takeAfterSaveAs() { return std::exchange(afterSaveAs_, {}); }

  static constexpr const char* kFrameSettingsKey = "EditorWindow";

 signals:
  // After the window has closed (queued: the close itself has returned).
  void editorWindowClosed();
  // "Save…" of a never-saved recording: the application saves it as a package.
  void saveRequested();
  // The save prompt of a close was cancelled, or the save it asked for failed: the window
  // stays open.
  void closeCancelled();

 private:
  friend class EditorWindow;
  void promptSaveOnClose();
  void promptFilterCopyOnClose();
  void showSaveFailure();
  void showLoadProblem();
  void showMusicImportFailure(const QString& fileName, const QString& reason);
  void windowWillClose();

  std::unique_ptr<EditorState> editorState_;
  EditorViewState viewState_;
  Options options_;
  std::unique_ptr<EditorWindow> window_;
  EditorContentView* contentView_ = nullptr;
  QAction* inspectorToggle_ = nullptr;
  bool forceClose_ = false;
  // While a close goes on past the filter copy's prompt.
  bool filterCopyMayStop_ = false;
  bool loadProblemWatched_ = false;
  std::optional<EditorState::LoadProblem> shownLoadProblem_;
  AfterSaveAs afterSaveAs_;
};

}  // namespace korvane::ui
