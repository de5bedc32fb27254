#include "ui/inspector/camera_inspector.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <filesystem>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

QStringList CameraInspectorDetail::filterTitles() {
  return {"None", "Remove Background", "Blur Background", "Image Background", "Black & White"};
}

QString CameraInspectorDetail::statusText(const WebcamFilterStatus& status) {
  switch (status.kind) {
    case WebcamFilterStatus::Kind::processing:
      return QString("Filtering… %1%")
          .arg(static_cast<int>(std::floor(std::clamp(status.progress, 0.0, 1.0) * 100)));
    case WebcamFilterStatus::Kind::failed:
      return QString::fromStdString(status.message);
    case WebcamFilterStatus::Kind::ready:
      break;
  }
  return {};
}

CameraInspectorDetail::CameraInspectorDetail(EditorState& state, ImageChooser chooseImage, QWidget* parent)
    : DetailView(parent), state_(state), chooseImage_(std::move(chooseImage)) {
  setObjectName("cameraInspector");
  connect(&state, &EditorState::webcamChanged, this, [this] { update(); });
  connect(&state, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::webcamFilterStatus) update();
  });
  update();
}

std::optional<std::string> CameraInspectorDetail::shape() const {
  // The picture's row shows for the image background only.
  return state_.webcamFilter() == CameraFilter::imageBackground ? "image" : "plain";
}

void CameraInspectorDetail::chooseFilter(CameraFilter filter) {
  if (filter == state_.webcamFilter()) return;
  state_.edit("Webcam Filter", [&] { state_.setWebcamFilter(filter); });
}

void CameraInspectorDetail::chooseBackgroundImage() {
  if (!chooseImage_) return;
  const std::optional<std::filesystem::path> chosen = chooseImage_(this);
  if (!chosen) return;
  state_.edit("Webcam Background Image", [&] { state_.setWebcamBackgroundImagePath(chosen->string()); });
}

void CameraInspectorDetail::build(QWidget* content) {
  auto* section = new InspectorSection("Filter", content);
  content->layout()->addWidget(section);

  auto* menu = new QComboBox;
  menu->setObjectName("filterPicker");
  menu->setProperty("setting", "webcamFilter");
  menu->addItems(filterTitles());
  connect(menu, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(allCameraFilters.size()))
      chooseFilter(allCameraFilters[std::size_t(i)]);
  });
  section->addRow(keep("Filter", labelledRow("Filter", menu, nullptr)));
  onRefresh([this, menu] {
    for (std::size_t i = 0; i < allCameraFilters.size(); ++i)
      if (allCameraFilters[i] == state_.webcamFilter()) menu->setCurrentIndex(static_cast<int>(i));
  });

  if (state_.webcamFilter() == CameraFilter::imageBackground) {
    auto* well = new QWidget;
    auto* line = new QHBoxLayout(well);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel;
    name->setObjectName("backgroundImageName");
    auto* choose = new QPushButton("Choose…");
    choose->setObjectName("chooseBackgroundImage");
    choose->setProperty("setting", "webcamBackgroundImagePath");
    connect(choose, &QPushButton::clicked, this, [this] { chooseBackgroundImage(); });
    line->addWidget(name, 1);
    line->addWidget(choose);
    section->addRow(keep("Image", labelledRow("Image", well, nullptr)));
    onRefresh([this, name] {
      const std::optional<std::string>& path = state_.webcamBackgroundImagePath();
      const bool chosen = path && !path->empty();
      name->setText(chosen ? QString::fromStdString(std::filesystem::path(*path).filename().string())
                           : "None");
      name->setToolTip(chosen ? QString::fromStdString(*path) : QString());
    });
  }

  auto* status = captionLabel({}, nullptr, false);
  status->setObjectName("filterStatus");
  QWidget* statusRow = keep("Status", labelledRow("", status, nullptr));
  section->addRow(statusRow);
  onRefresh([this, status, statusRow] {
    const QString text = statusText(state_.webcamFilterStatus());
    status->setText(text);
    statusRow->setVisible(!text.isEmpty());
  });
}

}  // namespace korvane::ui::inspector
