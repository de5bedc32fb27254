#include "ui/timeline/file_drop_lane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace korvane::ui::timeline {

FileDropLane::FileDropLane(EditorState& state, std::chrono::milliseconds dropInterval, QWidget* parent)
    : PillLane(state, parent),
      dropInterval_(dropInterval),
      clock_([] { return std::chrono::steady_clock::now(); }) {
  setAcceptDrops(true);
}

std::optional<std::filesystem::path> FileDropLane::localFileOf(const QMimeData* mime) {
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  return std::filesystem::path(url.toLocalFile().toStdString());
}

bool FileDropLane::admitDrop() {
  const auto now = clock_();
  const bool tooSoon = lastDrop_ && now - *lastDrop_ <= dropInterval_;
  lastDrop_ = now;
  return !tooSoon;
}

void FileDropLane::refuseDrop(QDropEvent* event) {
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
}

void FileDropLane::dragEnterEvent(QDragEnterEvent* event) {
  welcome(event);
}

void FileDropLane::dragMoveEvent(QDragMoveEvent* event) {
  welcome(event);
}

void FileDropLane::welcome(QDropEvent* event) const {
  if (droppableFile(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

}  // namespace korvane::ui::timeline
