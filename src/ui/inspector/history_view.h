#pragma once

// The History tab: the project's stored versions, newest first, each with
// its moment and what it changed from the version before; the chosen
// version compared with the project as it stands (the settings that differ,
// the version's value beside the current one); and Restore, which puts the
// version back as one step that Undo takes back. The files are read off the
// main thread each time the list is shown again.

#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "jobs/job.h"
#include "model/project_data.h"

class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;
class QTreeWidget;

namespace korvane::ui::inspector {

using ProjectDataPtr = std::shared_ptr<const ProjectData>;

// One setting that differs between two project records.
struct SettingDifference {
  QString label;  // "Background padding", "Zoom regions"
  QString from;   // the value in the first record, as stored
  QString to;
};

// The top-level settings in which `a` and `b` differ, in key order.
std::vector<SettingDifference> projectDifferences(const ProjectData& a, const ProjectData& b);
// "backgroundPadding" → "Background padding".
QString settingLabel(const std::string& key);
// A moment as people read it: "4 March 2025 at 15:07".
QString versionMoment(std::filesystem::file_time_type date);

// Tells the user what a restore did when there is more to say than that it
// worked: why it failed (the project is as it was), or which files were
// missing and what was left out. A window-modal alert on `parent`'s window
// named "restoreVersionAlert"; nothing for a complete restore.
QMessageBox* showRestoreResult(QWidget* parent, const EditorState::RestoreResult& result,
                               const QString& moment);

class HistoryView : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryView(EditorState& state, QWidget* parent = nullptr);

  // Reads the versions again.
  void reload();
  // True while the versions are being read.
  bool isLoading() const { return loading_; }

  QListWidget* list() const { return list_; }
  QTreeWidget* differences() const { return differences_; }
  QPushButton* restoreButton() const { return restore_; }
  // Restores the chosen version.
  void restoreSelected();

  struct Entry {
    EditorState::Version version;
    bool readable = false;
    ProjectDataPtr data;
    QString summary;  // what changed from the version before
  };

 signals:
  void loaded();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showEntries(std::vector<Entry> entries);
  void showComparison();

  EditorState& state_;
  QListWidget* list_;
  QLabel* empty_;
  QLabel* heading_;
  QTreeWidget* differences_;
  QPushButton* restore_;
  std::vector<Entry> entries_;
  JobHandle job_;
  bool loading_ = false;
};

}  // namespace korvane::ui::inspector
