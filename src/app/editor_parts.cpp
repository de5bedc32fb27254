#include "app/editor_parts.h"

#include <QFileDialog>
#include <QStandardPaths>

#include "ui/export/export_dialog_view.h"
#include "ui/inspector/inspector_details.h"
#include "ui/preview/preview_frame_widget.h"
#include "ui/timeline/timeline_view.h"

namespace fs = std::filesystem;

namespace korvane::app {

ui::ContentViewParts standardEditorParts() {
  ui::ContentViewParts parts;
  parts.frameView = [](EditorState& state, QWidget* parent) -> ui::FrameView* {
    return new ui::PreviewFrameWidget(state, parent);
  };
  parts.timeline = [](EditorState& state, QWidget* parent) -> QWidget* {
    return new ui::timeline::TimelineView(state, parent);
  };
  parts.exportSheet = [](EditorState& state, QWidget* parent) -> QDialog* {
    return new ui::ExportDialogView(state, parent);
  };
  ui::inspector::installInspectorDetails(parts);
  return parts;
}

EditorServices standardEditorServices() {
  EditorServices services = EditorServices::standard();
  services.chooseImageFile = [](const std::string& message) -> std::optional<fs::path> {
    const QString file =
        QFileDialog::getOpenFileName(nullptr, QString::fromStdString(message),
                                     QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                     "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)");
    if (file.isEmpty()) return std::nullopt;
    return fs::path(file.toStdString());
  };
  return services;
}

}  // namespace korvane::app
