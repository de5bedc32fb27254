#pragma once

// The background-music lane: one pink pill per music region with the file's
// name, waveform, fade ramps and volume; edge handles that trim the file at
// either end and knobs that set the fades; a move that slides the region.
// Music is added by dropping an audio file on the lane (at most one drop a
// second), or by a double-click or the lane's menu, which ask for a file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "ui/timeline/file_drop_lane.h"

class QMimeData;

namespace korvane::ui::timeline {

class MusicTrackLane : public FileDropLane {
  Q_OBJECT

 public:
  // Asks for one audio file; nothing when cancelled.
  using FileChooser = std::function<std::optional<std::filesystem::path>(const QString& message)>;

  static constexpr double kMinimumLength = 0.2;
  static constexpr std::chrono::milliseconds kDropInterval{1000};

  explicit MusicTrackLane(EditorState& state, QWidget* parent = nullptr);

  void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

  std::vector<Pill> pills() const override;
  int rowCount() const override;
  bool shows(EditorState::Property property) const override {
    using P = EditorState::Property;
    return isSelectionProperty(property) || property == P::musicRegions ||
           property == P::musicRegionWaveforms || property == P::bgMusicMuted;
  }

  // The local audio file a drag carries (its first URL), or nothing when it
  // carries none that the lane takes.
  static std::optional<std::filesystem::path> audioFileOf(const QMimeData* mime);

 protected:
  Look look() const override;
  void paintPill(QPainter& p, const Pill& pill, const QRectF& rect) override;
  void pillClicked(const Uuid& id) override;
  void laneClicked(QPointF pos) override;
  void laneDoubleClicked(QPointF pos) override;
  void dragMoved(const Drag& drag) override;
  void fillPillMenu(QMenu& menu, const Uuid& id) override;
  void fillLaneMenu(QMenu& menu, QPointF pos) override;

  std::optional<std::filesystem::path> droppableFile(const QMimeData* mime) const override {
    return audioFileOf(mime);
  }
  void dropEvent(QDropEvent* event) override;

 private:
  void chooseAndImport(double time);

  FileChooser chooser_;
};

}  // namespace korvane::ui::timeline
