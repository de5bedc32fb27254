#include "ui/import/import_progress_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/editorwindow/palette.h"

namespace korvane::ui {

namespace {
constexpr int kSteps = 1000;
}

ImportProgressView::ImportProgressView(const QString& bundleName, std::function<void()> onCancel,
                                       QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      onCancel_(std::move(onCancel)) {
  setObjectName("importProgressWindow");
  setWindowTitle("Import from Screen Studio");
  setFixedWidth(420);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(10);
  auto* title = new QLabel(QString::fromUtf8("Importing \u201C%1\u201D\u2026").arg(bundleName), this);
  title->setObjectName("title");
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  column->addWidget(title);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, kSteps);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  column->addWidget(bar_);
  status_ = new QLabel("Copying the recording into a new project.", this);
  status_->setObjectName("status");
  status_->setStyleSheet(QString("color: %1;").arg(palette::secondaryText().name()));
  column->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &ImportProgressView::reject);
  cancel_ = cancel;
}

void ImportProgressView::setProgress(double fraction) {
  const double held = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  bar_->setValue(static_cast<int>(std::lround(held * kSteps)));
}

double ImportProgressView::progress() const {
  return static_cast<double>(bar_->value()) / kSteps;
}

void ImportProgressView::reject() {
  // The window stays until the import has stopped and removed what it made.
  status_->setText(QString::fromUtf8("Cancelling\u2026"));
  cancel_->setEnabled(false);
  if (onCancel_) onCancel_();
}

}  // namespace korvane::ui
