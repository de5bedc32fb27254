#pragma once

// A lane that takes files dropped on it. A drag is welcome when the first
// URL it carries is a local file of the lane's kind. Drops are held to one
// an interval: the moment of a drop is taken before anything else, so that
// a drop that is turned down also holds off the next one.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "ui/timeline/pill_lane.h"

class QDropEvent;
class QMimeData;

namespace korvane::ui::timeline {

class FileDropLane : public PillLane {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  void setClock(Clock clock) { clock_ = std::move(clock); }

  // The local file a drag carries (its first URL), of any kind.
  static std::optional<std::filesystem::path> localFileOf(const QMimeData* mime);

 protected:
  FileDropLane(EditorState& state, std::chrono::milliseconds dropInterval, QWidget* parent);

  // The file of the lane's kind a drag carries, or nothing.
  virtual std::optional<std::filesystem::path> droppableFile(const QMimeData* mime) const = 0;
  // False for a drop that comes too soon after the one before.
  bool admitDrop();
  static void refuseDrop(QDropEvent* event);

  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;

 private:
  // Takes a drag that carries a file of the lane's kind.
  void welcome(QDropEvent* event) const;

  const std::chrono::milliseconds dropInterval_;
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> lastDrop_;
};

}  // namespace korvane::ui::timeline
