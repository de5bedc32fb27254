#include "app/settings_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <system_error>

#include "app/app_services.h"
#include "capture/capture_backend.h"
#include "tts/model_store.h"
#include "ui/editorwindow/byte_count.h"
#include "ui/editorwindow/palette.h"

namespace korvane::app {

QString formatByteCount(std::int64_t bytes) {
  return ui::formatByteCount(bytes);
}

namespace {

QPixmap waveformSymbol(QColor colour, int size = 28) {
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2.0);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 2.4);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  const double heights[] = {0.3, 0.6, 0.9, 0.5, 0.75, 0.35};
  for (int i = 0; i < 6; ++i) {
    const double x = 3 + i * (size - 6) / 5.0;
    const double h = heights[i] * size * 0.8;
    p.drawLine(QPointF(x, size / 2.0 - h / 2), QPointF(x, size / 2.0 + h / 2));
  }
  return pixmap;
}

}  // namespace

StorageSettingsView::StorageSettingsView(std::shared_ptr<ModelStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);

  auto* headline = new QLabel("Voice Narration Model", this);
  QFont bold = headline->font();
  bold.setWeight(QFont::DemiBold);
  headline->setFont(bold);
  column->addWidget(headline);

  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* symbol = new QLabel(this);
  symbol->setPixmap(waveformSymbol(ui::palette::systemBlue()));
  symbol->setFixedWidth(36);
  symbol->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  row->addWidget(symbol, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  status_ = new QLabel(this);
  status_->setObjectName("modelStatus");
  texts->addWidget(status_);
  size_ = new QLabel(this);
  size_->setObjectName("modelSize");
  size_->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  texts->addWidget(size_);
  auto* about = new QLabel(tts::kModelsNotIncludedText, this);
  about->setObjectName("modelAbout");
  about->setWordWrap(true);
  QFont caption = about->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  about->setFont(caption);
  about->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  texts->addWidget(about);
  row->addLayout(texts, 1);
  column->addLayout(row);

  error_ = new QLabel(this);
  error_->setObjectName("deleteError");
  error_->setWordWrap(true);
  error_->setFont(caption);
  error_->setStyleSheet("color: #ff453a;");
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  delete_ = new QPushButton("Delete model", this);
  delete_->setObjectName("deleteModelButton");
  connect(delete_, &QPushButton::clicked, this, &StorageSettingsView::confirmDelete);
  buttons->addWidget(delete_);
  column->addLayout(buttons);
  column->addStretch(1);
  refresh();
}

void StorageSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void StorageSettingsView::refresh() {
  installedBytes_ = store_ ? store_->installedBytes() : 0;
  updateTexts();
}

void StorageSettingsView::updateTexts() {
  status_->setText(installedBytes_ < 1 ? "Not installed" : "Installed");
  size_->setVisible(installedBytes_ >= 1);
  size_->setText(formatByteCount(installedBytes_));
  error_->setVisible(!deleteError_.isEmpty());
  error_->setText(deleteError_);
  delete_->setEnabled(installedBytes_ > 0);
  delete_->setToolTip(installedBytes_ > 0 ? QString()
                                          : "No model is installed, so there is nothing to delete.");
}

void StorageSettingsView::confirmDelete() {
  if (confirmation_) return;
  confirmation_ = new QMessageBox(this);
  confirmation_->setObjectName("deleteConfirmation");
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_->setWindowModality(Qt::WindowModal);
  confirmation_->setText("Delete the voice narration model?");
  confirmation_->setInformativeText("This frees up about " + formatByteCount(installedBytes_) +
                                    ". The next time you use Narration, the model will be downloaded again.");
  QPushButton* remove = confirmation_->addButton("Delete", QMessageBox::DestructiveRole);
  remove->setObjectName("confirmDeleteButton");
  QPushButton* cancel = confirmation_->addButton("Cancel", QMessageBox::RejectRole);
  cancel->setObjectName("cancelDeleteButton");
  confirmation_->setDefaultButton(cancel);
  connect(confirmation_, &QMessageBox::finished, this, [this, remove] {
    const bool confirmed = confirmation_ && confirmation_->clickedButton() == remove;
    confirmation_ = nullptr;
    if (confirmed) performDelete();
  });
  confirmation_->open();
}

void StorageSettingsView::performDelete() {
  try {
    if (store_) store_->deleteModel();
  } catch (const std::system_error& error) {
    deleteError_ = QString("Couldn't delete model: ") + QString::fromStdString(error.code().message());
    updateTexts();
    return;
  } catch (const std::exception& error) {
    deleteError_ = QString("Couldn't delete model: ") + QString::fromLocal8Bit(error.what());
    updateTexts();
    return;
  }
  deleteError_.clear();
  installedBytes_ = store_ ? store_->installedBytes() : 0;
  updateTexts();
}

RecordingSettingsView::RecordingSettingsView(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(10);
  auto* headline = new QLabel("Screen Capture", this);
  QFont bold = headline->font();
  bold.setWeight(QFont::DemiBold);
  headline->setFont(bold);
  column->addWidget(headline);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Record the screen from:", this));
  auto* choice = new QComboBox(this);
  choice->setObjectName("captureBackendChoice");
  choice->addItem("Automatic", "automatic");
  choice->addItem("X11", "x11");
  choice->addItem("Wayland (desktop portal)", "wayland");
  const QString stored = QSettings().value(kCaptureBackendKey, "automatic").toString();
  choice->setCurrentIndex(std::max(0, choice->findData(stored)));
  connect(choice, &QComboBox::currentIndexChanged, this,
          [choice] { QSettings().setValue(kCaptureBackendKey, choice->currentData().toString()); });
  row->addWidget(choice, 1);
  column->addLayout(row);

  auto* about = new QLabel(
      "Automatic records from what your session runs: X11, or Wayland through the desktop portal, which asks "
      "which screen to share and where clicks and keystrokes are not recorded. A change takes effect the "
      "next "
      "time Korvane starts.",
      this);
  about->setObjectName("captureBackendAbout");
  about->setWordWrap(true);
  QFont caption = about->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  about->setFont(caption);
  about->setStyleSheet(QString("color: %1;").arg(ui::palette::secondaryText().name()));
  column->addWidget(about);
  column->addStretch(1);
}

SettingsWindow::SettingsWindow(std::shared_ptr<ModelStore> store, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint) {
  setObjectName("settingsWindow");
  setWindowTitle("Settings");
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* tabs = new QTabWidget(this);
  tabs_ = tabs;
  tabs->setMinimumSize(460, 320);
  // Without the frame that the style fills in its (lighter) button colour: the pages lie on
  // the window's own background, as every other window's content does.
  tabs->setDocumentMode(true);
  storage_ = new StorageSettingsView(std::move(store), tabs);
  tabs->addTab(storage_, "Storage");
  tabs->addTab(new RecordingSettingsView(tabs), "Recording");
  layout->addWidget(tabs);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace korvane::app
