#pragma once

// The small window shown while an import copies a bundle's recording: which bundle, how far
// the copy is, and "Cancel" (also Escape and the window's close button).

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane::ui {

class ImportProgressView : public QDialog {
  Q_OBJECT

 public:
  ImportProgressView(const QString& bundleName, std::function<void()> onCancel, QWidget* parent = nullptr);

  // 0…1; values outside are held at the nearer end.
  void setProgress(double fraction);
  double progress() const;

  void reject() override;

 private:
  std::function<void()> onCancel_;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace korvane::ui
