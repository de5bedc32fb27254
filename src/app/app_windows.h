#pragma once

// The application's smaller windows: about, the import report, and the stand-ins for the
// recording panel and the teleprompter used until those are plugged in.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/app_services.h"
#include "ui/import/import_report_view.h"

class QLabel;
class QPushButton;

namespace korvane {
class AppState;
class RecordingEngine;
}  // namespace korvane

namespace korvane::app {

class AboutWindow : public QWidget {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* parent = nullptr);

 protected:
  // Escape closes it, as it closes a dialog.
  void keyPressEvent(QKeyEvent* event) override;
};

// The importer's report: what was imported, what only approximately and what not at all,
// with "Close" and "Open in Editor".
class ImportReportWindow : public ui::ImportReportView {
  Q_OBJECT

 public:
  using ui::ImportReportView::ImportReportView;
};

// A plain recording panel: Record and Stop on the real recording engine, and "Open
// Project...". Stands in until the full panel is plugged in.
class StandInRecordingPanel : public QWidget, public RecordingPanel {
  Q_OBJECT

 public:
  using EngineFactory = std::function<std::unique_ptr<RecordingEngine>(AppState&)>;
  StandInRecordingPanel(RecordingPanelContext context, EngineFactory makeEngine,
                        std::function<void()> openProject, std::function<void()> closed);
  ~StandInRecordingPanel() override;

  QWidget* window() override { return this; }
  void showPanel() override;
  void finishRunningRecording() override;
  RecordingControls controls() const override;
  void record() override;
  void stop() override;
  void pauseOrResume() override;
  void discard() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Stops and finishes the recording; the folder, or nothing when it failed (shown).
  std::optional<std::filesystem::path> stopAndFinish();
  void updateControls();

  AppState& appState_;
  std::function<void(const std::filesystem::path&, const QString&)> openEditor_;
  std::function<void(const std::filesystem::path&)> discardRecording_;
  std::function<void()> controlsChanged_;
  EngineFactory makeEngine_;
  std::function<void()> closed_;
  std::unique_ptr<RecordingEngine> engine_;
  QPushButton* record_ = nullptr;
  QPushButton* stop_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace korvane::app
