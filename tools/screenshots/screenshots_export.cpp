#include "screenshots/screenshots_export.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <optional>

#include "editor/editor_state.h"
#include "ui/export/export_dialog_view.h"

namespace korvane::screenshots {

void shootExportSheet(EditorState& state, QWidget* window,
                      const std::function<void(QWidget*, const char*)>& shoot) {
  QTemporaryDir folder;
  ui::ExportDialogView::Services services;
  services.chooseDestination = [&](const ui::ExportFormat&, const std::string& name) {
    return std::optional<std::filesystem::path>(std::filesystem::path(folder.path().toStdString()) / name);
  };
  services.revealFile = [](const std::filesystem::path&, const auto&) {};
  // The sample is a saved package; for one view it stands for a recording never saved.
  bool unsaved = false;
  services.isUnsavedRecording = [&unsaved] { return unsaved; };
  services.saveProject = [] {};
  auto* sheet = new ui::ExportDialogView(state, window, services);
  sheet->setWindowModality(Qt::WindowModal);
  sheet->open();
  sheet->setSelectedFormat("GIF");
  sheet->setSelectedFPS(15);
  shoot(window, "export-sheet");

  unsaved = true;
  sheet->setSelectedFormat("FCPXML");
  shoot(window, "export-save-first");
  unsaved = false;
  sheet->setSelectedFormat("MP4");
  sheet->setSelectedFormat("FCPXML");
  sheet->startExport();
  shoot(window, "export-complete");
  sheet->accept();
  delete sheet;
}

}  // namespace korvane::screenshots
