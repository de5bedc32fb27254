#include "ui/inspector/image_annotation_controls.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <system_error>

#include "ui/editorwindow/image_annotation_view.h"
#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

namespace fs = std::filesystem;

ImageChooser imageFileDialog() {
  return [](QWidget* parent) -> std::optional<fs::path> {
    const QString file =
        QFileDialog::getOpenFileName(parent, "Choose Image", QString(),
                                     "Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff *.heic)");
    if (file.isEmpty()) return std::nullopt;
    return fs::path(file.toStdString());
  };
}

namespace {

constexpr int kThumb = 44;

QPixmap placeholderPixmap(qreal ratio) {
  QPixmap pixmap(QSize(kThumb, kThumb) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128, 51));
  p.drawRoundedRect(QRectF(0, 0, kThumb, kThumb), 4, 4);
  const QPixmap symbol = symbolPixmap("photo", 20, palette::secondaryText(), ratio);
  p.drawPixmap(QPointF((kThumb - 20) / 2.0, (kThumb - 20) / 2.0), symbol);
  return pixmap;
}

QPixmap picturePixmap(const QImage& image, qreal ratio) {
  QPixmap pixmap(QSize(kThumb, kThumb) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF square(0, 0, kThumb, kThumb);
  QPainterPath clip;
  clip.addRoundedRect(square, 4, 4);
  p.setClipPath(clip);
  p.drawImage(fittedImageRect(image.size(), square, ImageFitMode::fill), image);
  p.setClipping(false);
  p.setPen(QPen(QColor(255, 255, 255, 38), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  return pixmap;
}

}  // namespace

ImageAnnotationControls::ImageAnnotationControls(const AnnotationBinding& item, ImageChooser chooseImage,
                                                 QWidget* parent)
    : QWidget(parent), item_(item), chooseImage_(std::move(chooseImage)) {
  setObjectName("imageAnnotationControls");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);

  // The picture well.
  auto* well = new QHBoxLayout;
  well->setSpacing(8);
  thumbnail_ = new QLabel(this);
  thumbnail_->setObjectName("imageThumbnail");
  thumbnail_->setFixedSize(kThumb, kThumb);
  well->addWidget(thumbnail_, 0, Qt::AlignVCenter);
  auto* info = new QVBoxLayout;
  info->setSpacing(2);
  fileName_ = new QLabel(this);
  fileName_->setObjectName("imageFileName");
  QFont caption = fileName_->font();
  caption.setPixelSize(11);
  fileName_->setFont(caption);
  fileName_->setMinimumWidth(40);
  info->addWidget(fileName_);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  choose_ = new QPushButton("Choose\u2026", this);
  choose_->setObjectName("chooseImage");
  clear_ = new QPushButton("Clear", this);
  clear_->setObjectName("clearImage");
  connect(choose_, &QPushButton::clicked, this, [this] { pickImage(); });
  connect(clear_, &QPushButton::clicked, this, [this] { clearImage(); });
  buttons->addWidget(choose_);
  buttons->addWidget(clear_);
  buttons->addStretch(1);
  info->addLayout(buttons);
  well->addLayout(info, 1);
  column->addLayout(well);

  fit_ = new SegmentedPicker({"Fit", "Fill", "Stretch"});
  fit_->setObjectName("fitPicker");
  connect(fit_, &SegmentedPicker::activated, this, [this](int index) {
    if (index < 0 || index >= int(kAllImageFitModes.size())) return;
    const ImageFitMode mode = kAllImageFitModes[std::size_t(index)];
    item_.write([&](AnnotationModel& a) { a.imageFitMode = mode; });
  });
  column->addWidget(labelledRow("Fit", fit_, this));
  refreshers_.push_back([this] {
    const ImageFitMode mode = item_.read(&AnnotationModel::imageFitMode, ImageFitMode::fill);
    for (std::size_t i = 0; i < kAllImageFitModes.size(); ++i)
      if (kAllImageFitModes[i] == mode) fit_->setCurrentIndex(int(i));
  });

  auto slider = [&](const char* label, double AnnotationModel::*field, double lo, double hi,
                    const char* format, const char* suffix, double fallback) {
    auto* row =
        new SettingsRow(label, item_.number(label, field, fallback), lo, hi, format, suffix, 1.0, {}, this);
    row->setObjectName(label);
    column->addWidget(row);
    refreshers_.push_back([row] { row->refresh(); });
    return row;
  };
  auto scrub = [&](const char* label, double AnnotationModel::*field) {
    auto* row = new ScrubRow(label, item_.number(label, field, 0.5), 0, 1, "%.2f", "", 0.005, this);
    row->setObjectName(label);
    column->addWidget(row);
    refreshers_.push_back([row] { row->refresh(); });
  };

  slider("Corners", &AnnotationModel::imageCornerRadius, 0, 64, "%.0f", " px", 0);
  auto* shadow = new ToggleRow("Shadow", item_.flag(&AnnotationModel::imageShadowEnabled, false), this);
  shadow->setObjectName("Shadow");
  column->addWidget(shadow);
  refreshers_.push_back([shadow] { shadow->refresh(); });
  shadowRows_.push_back(slider("Shadow Op.", &AnnotationModel::imageShadowOpacity, 0, 1, "%.2f", "", 0.5));
  shadowRows_.push_back(slider("Shadow Blur", &AnnotationModel::imageShadowBlur, 0, 64, "%.0f", " px", 16));

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addSpacing(4);
  column->addWidget(divider);
  column->addSpacing(4);
  auto* heading = rowLabel("Ken Burns", this, 0);
  QFont medium = heading->font();
  medium.setWeight(QFont::Medium);
  heading->setFont(medium);
  column->addWidget(heading);
  slider("Scale Start", &AnnotationModel::kenBurnsStartScale, 1, 3, "%.2fx", "", 1);
  slider("Scale End", &AnnotationModel::kenBurnsEndScale, 1, 3, "%.2fx", "", 1);
  scrub("Focus X (start)", &AnnotationModel::kenBurnsStartFocusX);
  scrub("Focus Y (start)", &AnnotationModel::kenBurnsStartFocusY);
  scrub("Focus X (end)", &AnnotationModel::kenBurnsEndFocusX);
  scrub("Focus Y (end)", &AnnotationModel::kenBurnsEndFocusY);
  reset_ = new QPushButton("Reset Ken Burns", this);
  reset_->setObjectName("resetKenBurns");
  connect(reset_, &QPushButton::clicked, this, [this] { resetKenBurns(); });
  column->addWidget(reset_, 0, Qt::AlignLeft);

  connect(&ImageCache::shared(), &ImageCache::loaded, this, [this](const QString& path) {
    if (path == QString::fromStdString(item_.read(&AnnotationModel::imagePath, std::string())))
      refreshThumbnail();
  });
  refresh();
}

bool ImageAnnotationControls::pickImage() {
  if (!chooseImage_) return false;
  const std::optional<fs::path> chosen = chooseImage_(window());
  if (!chosen || chosen->empty()) return false;
  // The picture stays where it is: only its absolute path is kept.
  fs::path path = *chosen;
  if (path.is_relative()) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (!error) path = absolute;
  }
  const std::string text = path.string();
  return item_.write([&](AnnotationModel& a) { a.imagePath = text; });
}

void ImageAnnotationControls::clearImage() {
  item_.write([](AnnotationModel& a) { a.imagePath.clear(); });
}

void ImageAnnotationControls::resetKenBurns() {
  item_.write([](AnnotationModel& a) {
    a.kenBurnsStartScale = 1.0;
    a.kenBurnsEndScale = 1.0;
    a.kenBurnsStartFocusX = 0.5;
    a.kenBurnsStartFocusY = 0.5;
    a.kenBurnsEndFocusX = 0.5;
    a.kenBurnsEndFocusY = 0.5;
  });
}

void ImageAnnotationControls::refreshThumbnail() {
  const QString path = QString::fromStdString(item_.read(&AnnotationModel::imagePath, std::string()));
  const qreal ratio = devicePixelRatioF();
  QImage image;
  showsPicture_ = !path.isEmpty() && ImageCache::shared().lookup(path, &image) == ImageCache::Status::ready;
  thumbnail_->setPixmap(showsPicture_ ? picturePixmap(image, ratio) : placeholderPixmap(ratio));
}

void ImageAnnotationControls::refresh() {
  const std::string path = item_.read(&AnnotationModel::imagePath, std::string());
  if (path.empty()) {
    fileName_->setText("No image selected");
    QPalette p = fileName_->palette();
    p.setColor(QPalette::WindowText, palette::secondaryText());
    fileName_->setPalette(p);
    fileName_->setToolTip({});
  } else {
    const QString name = QString::fromStdString(fs::path(path).filename().string());
    fileName_->setText(fileName_->fontMetrics().elidedText(name, Qt::ElideMiddle, 160));
    fileName_->setPalette(QPalette());
    fileName_->setToolTip(QString::fromStdString(path));
  }
  fileName_->setProperty("fullText", path.empty()
                                         ? QString("No image selected")
                                         : QString::fromStdString(fs::path(path).filename().string()));
  clear_->setVisible(!path.empty());
  const bool shadow = item_.read(&AnnotationModel::imageShadowEnabled, false);
  for (QWidget* row : shadowRows_) row->setVisible(shadow);
  for (const auto& r : refreshers_) r();
  refreshThumbnail();
}

}  // namespace korvane::ui::inspector
