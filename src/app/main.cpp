// Korvane's program entry: opens a project folder (named on the command line,
// or chosen in a folder dialog) in the editor window.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

#include <filesystem>
#include <memory>
#include <system_error>

#include "capture/session_folders.h"
#include "ui/editorwindow/app_theme.h"
#include "ui/editorwindow/editor_window_controller.h"
#include "ui/editorwindow/temporary_recording.h"
#include "ui/preview/preview_frame_widget.h"
#include "ui/timeline/timeline_view.h"

namespace fs = std::filesystem;
using korvane::ui::EditorWindowController;

namespace {

// The one open editor; a saved recording reopens in a new one.
class Shell {
 public:
  void open(const fs::path& folder) {
    EditorWindowController::Options options;
    options.workingFolder = korvane::temporaryRecordingsDirectory();
    options.parts.frameView = [](korvane::EditorState& state, QWidget* parent) -> korvane::ui::FrameView* {
      return new korvane::ui::PreviewFrameWidget(state, parent);
    };
    options.parts.timeline = [](korvane::EditorState& state, QWidget* parent) -> QWidget* {
      return new korvane::ui::timeline::TimelineView(state, parent);
    };
    options.services.chooseImageFile = [this](const std::string& message) -> std::optional<fs::path> {
      const QString file = QFileDialog::getOpenFileName(
          editor_ ? editor_->window() : nullptr, QString::fromStdString(message), QString(),
          "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)");
      if (file.isEmpty()) return std::nullopt;
      return fs::path(file.toStdString());
    };
    auto editor = std::make_unique<EditorWindowController>(folder, std::move(options));
    EditorWindowController* raw = editor.get();
    QObject::connect(raw, &EditorWindowController::editorWindowClosed, [this, raw] {
      if (editor_.get() == raw) QApplication::quit();
    });
    QObject::connect(raw, &EditorWindowController::saveRequested, [this, raw] { saveAs(raw); });
    if (editor_) editor_.release()->deleteLater();
    editor_ = std::move(editor);
    editor_->showWindow();
  }

 private:
  // Saves a never-saved recording as a package and reopens the package.
  void saveAs(EditorWindowController* editor) {
    korvane::EditorState& state = editor->editorState();
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/" +
                              QString::fromStdString(state.projectName()) + ".korvane";
    QString chosen = QFileDialog::getSaveFileName(editor->window(), "Save Project", suggested,
                                                  "Korvane projects (*.korvane)");
    if (chosen.isEmpty()) return;
    if (!chosen.endsWith(".korvane")) chosen += ".korvane";
    const fs::path target = chosen.toStdString();
    std::error_code ec;
    if (!state.saveProject() || fs::exists(target, ec) ||
        (fs::copy(state.sessionDirectory(), target, fs::copy_options::recursive, ec), ec)) {
      QMessageBox::warning(editor->window(), "The project could not be saved.",
                           "Korvane could not write \"" + chosen + "\". The recording stays open.");
      return;
    }
    const fs::path temporary = state.sessionDirectory();
    editor->closeWindow();
    korvane::ui::removeFolderInside(korvane::temporaryRecordingsDirectory(), temporary);
    open(target);
  }

  std::unique_ptr<EditorWindowController> editor_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Velmora");
  QApplication::setApplicationName("Korvane");
  korvane::ui::applyDarkTheme(app);
  QApplication::setQuitOnLastWindowClosed(false);

  QString folder;
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) {
    folder = arguments.at(1);
  } else {
    folder =
        QFileDialog::getExistingDirectory(nullptr, "Open a Korvane project or recording folder",
                                          QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
  }
  if (folder.isEmpty()) return 0;
  if (!QFileInfo(folder).isDir()) {
    QMessageBox::critical(nullptr, "Korvane", "\"" + folder + "\" is not a project folder.");
    return 1;
  }
  Shell shell;
  shell.open(fs::path(folder.toStdString()));
  return app.exec();
}
