#pragma once

// The window that shows what an import brought over: a header naming the new package; the
// report's lists under "Imported", "Partial" and "Not supported" (and "Not copied" for the
// bundle's items that were left out), each with its count and a section only when it has
// rows; and the buttons "Close" (Escape) and "Open in Editor" (Return). It only shows the
// report and hands the two presses back; what they do is the application's.

#include <QDialog>
#include <QLabel>

#include <functional>

#include "import/import_report.h"

namespace korvane::ui {

// A one-line label that shortens its text in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit MiddleElidedLabel(QString text, QWidget* parent = nullptr);
  const QString& fullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

class ImportReportView : public QDialog {
  Q_OBJECT

 public:
  ImportReportView(ImportReport report, std::function<void()> onOpen, std::function<void()> onClose,
                   QWidget* parent = nullptr);

  const ImportReport& report() const { return report_; }

  // Escape (and the window's close request through reject()) acts as "Close".
  void reject() override;

 private:
  QWidget* section(const QString& title, const QString& symbol, const QColor& tint,
                   const std::vector<std::pair<QString, QString>>& rows);

  ImportReport report_;
  std::function<void()> onOpen_;
  std::function<void()> onClose_;
};

}  // namespace korvane::ui
