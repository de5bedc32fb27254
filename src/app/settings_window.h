#pragma once

// The settings window: one "Storage" tab telling whether the voice narration model is
// installed, its size, and a button that deletes it after a confirmation.

#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QMessageBox;
class QPushButton;
class QTabWidget;

namespace korvane::app {

class ModelStore;

// A byte count in decimal units as file sizes are shown: "512 bytes", "12 KB", "3.4 MB",
// "1.23 GB" (trailing zeros dropped).
QString formatByteCount(std::int64_t bytes);

class StorageSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit StorageSettingsView(std::shared_ptr<ModelStore> store, QWidget* parent = nullptr);

  // Reads the size again (when the tab is shown).
  void refresh();
  // Asks, then deletes on "Delete".
  void confirmDelete();
  void performDelete();

  std::int64_t installedBytes() const { return installedBytes_; }
  QMessageBox* confirmation() const { return confirmation_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateTexts();

  std::shared_ptr<ModelStore> store_;
  std::int64_t installedBytes_ = 0;
  QString deleteError_;
  QLabel* status_ = nullptr;
  QLabel* size_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* delete_ = nullptr;
  QMessageBox* confirmation_ = nullptr;
};

// The Recording tab: where the screen is recorded from, "Automatic" (the session's: X11, or
// Wayland through the desktop portal), "X11" or "Wayland", kept under kCaptureBackendKey and
// taken at the next start.
class RecordingSettingsView : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingSettingsView(QWidget* parent = nullptr);
};

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 340;

  explicit SettingsWindow(std::shared_ptr<ModelStore> store, QWidget* parent = nullptr);
  StorageSettingsView* storage() const { return storage_; }
  QTabWidget* tabs() const { return tabs_; }

 protected:
  // Escape closes the window; its settings take effect as they are changed, so there is
  // nothing to confirm or cancel.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  StorageSettingsView* storage_ = nullptr;
  QTabWidget* tabs_ = nullptr;
};

}  // namespace korvane::app
