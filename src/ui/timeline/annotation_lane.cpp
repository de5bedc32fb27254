#include "ui/timeline/annotation_lane.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <system_error>

#include "ui/icons/annotation_type_icons.h"
#include "ui/icons/themed_icons.h"
#include "ui/timeline/lane_regions.h"
#include "ui/timeline/pill_symbols.h"
#include "ui/timeline/timeline_colors.h"

namespace korvane::ui::timeline {

namespace fs = std::filesystem;

namespace {

struct TypeText {
  EditorAnnotationType type;
  const char* label;
  const char* symbol;  // drawn on the pill
};
constexpr TypeText kTypes[] = {
    {EditorAnnotationType::text, "Text", "textformat"},
    {EditorAnnotationType::arrow, "Arrow", "arrow.right"},
    {EditorAnnotationType::rectangle, "Rectangle", "rectangle"},
    {EditorAnnotationType::circle, "Circle", "circle"},
    {EditorAnnotationType::blur, "Blur", "eye.slash"},
    {EditorAnnotationType::spotlight, "Spotlight", "light.max"},
    {EditorAnnotationType::highlight, "Highlight", "highlighter"},
    {EditorAnnotationType::keyCombination, "Key Combination", "keyboard"},
    {EditorAnnotationType::image, "Image", "photo"},
};

const TypeText& textOf(EditorAnnotationType type) {
  for (const TypeText& t : kTypes) {
    if (t.type == type) return t;
  }
  return kTypes[0];
}

const char* const kImageExtensions[] = {"png", "jpg",  "jpeg", "heic", "heif",
                                        "gif", "tiff", "tif",  "bmp",  "webp"};

// The annotation and code-typing pills: narrower, with fade knobs and a
// dark grip.

}  // namespace

// --- Annotations -----------------------------------------------------------

AnnotationTrackLane::AnnotationTrackLane(EditorState& state, QWidget* parent)
    : FileDropLane(state, kDropInterval, parent) {
  setObjectName("annotationTrack");
}

std::vector<PillLane::Pill> AnnotationTrackLane::pills() const {
  std::vector<Pill> out;
  for (const AnnotationModel& a : state_.annotations()) {
    Pill p;
    p.id = a.id;
    p.start = a.startTime;
    p.end = a.endTime;
    p.centerY = rowCenter(std::max(0, a.lane));
    p.selected = state_.selectedAnnotationID() == a.id;
    p.fadeIn = a.fadeInDuration;
    p.fadeOut = a.fadeOutDuration;
    out.push_back(p);
  }
  return out;
}

int AnnotationTrackLane::rowCount() const {
  int highest = 0;
  for (const AnnotationModel& a : state_.annotations()) highest = std::max(highest, a.lane);
  return highest + 1;
}

PillLane::Look AnnotationTrackLane::look() const {
  return fadingPillLook();
}

void AnnotationTrackLane::paintPill(QPainter& p, const Pill& pill, const QRectF& r) {
  const AnnotationModel* a = findRegion(state_.annotations(), pill.id);
  if (!a) return;
  const QColor yellow = colors::yellow();
  paintPillShape(p, r, pill.selected ? yellow : colors::withAlpha(yellow, 0.7),
                 pill.selected ? QColor(Qt::white) : colors::withAlpha(yellow, 0.9), pill.selected ? 2 : 1);
  paintFadeRamps(p, r, a->fadeInDuration, a->fadeOutDuration, a->endTime - a->startTime, QColor(0, 0, 0, 77),
                 QColor(0, 0, 0, 128));
  const TypeText& type = textOf(a->type);
  QString label;
  if ((a->endTime - a->startTime) * pixelsPerSecond() > 50)
    label = a->type == EditorAnnotationType::text ? qtext(a->text) : QString(type.label);
  paintPillContent(p, r, type.symbol, 8, label, 9, {}, 8, Qt::black);
}

void AnnotationTrackLane::pillClicked(const Uuid& id) {
  state_.select(InspectorSelection::annotation(id));
}

void AnnotationTrackLane::laneClicked(QPointF) {
  state_.select(InspectorSelection{});
}

void AnnotationTrackLane::laneDoubleClicked(QPointF pos) {
  // A text on the top row, 3 s long (less at the end of the recording).
  const double t = timeAt(pos.x(), kMinimumLength);
  const double end = std::min(state_.clock().duration(), t + 3);
  if (!(end > t)) return;
  AnnotationModel a(EditorAnnotationType::text, t, end, LayerParent::canvas, 0.3, 0.3, 0.2, 0.1);
  a.lane = 0;
  EditScope scope = state_.beginEdit("Add Annotation");
  std::vector<AnnotationModel> list = state_.annotations();
  list.push_back(a);
  state_.setAnnotations(std::move(list));
  state_.select(InspectorSelection::annotation(a.id));
}

void AnnotationTrackLane::dragMoved(const Drag& d) {
  std::vector<AnnotationModel> list = state_.annotations();
  AnnotationModel* a = findRegion(list, d.hit.id);
  if (!a) return;
  switch (d.hit.part) {
    case Part::pill: {
      const Span span = movedSpan(d.atStart.start, d.length(), d.dt(), state_.clock().duration());
      a->startTime = span.start;
      a->endTime = span.end;
      // Rows: from the row it began on, at most one below the deepest other.
      const int delta = rowDelta(d.pos.y() - d.origin.y(), kRowHeight);
      const int originRow = static_cast<int>(d.atStart.centerY / kRowHeight);
      int highest = -1;
      for (const AnnotationModel& other : list) {
        if (other.id != a->id) highest = std::max(highest, other.lane);
      }
      a->lane = std::max(0, std::min(highest + 1, originRow + delta));
      repelFromDragged(d.hit.id, pushDirection(delta), list);
      break;
    }
    case Part::leftHandle:
    case Part::rightHandle:
      applySpanDrag(*a, d, state_.clock().duration(), kMinimumLength);
      break;
    case Part::fadeIn:
    case Part::fadeOut:
      applyFadeDrag(*a, d);
      break;
    case Part::none:
      return;
  }
  state_.setAnnotations(std::move(list));
}

void AnnotationTrackLane::dragFinished(const Drag& d) {
  if (d.hit.part != Part::pill) return;
  std::vector<AnnotationModel> list = state_.annotations();
  compactLanes(list);
  state_.setAnnotations(std::move(list));
}

void AnnotationTrackLane::fillPillMenu(QMenu& menu, const Uuid& id) {
  menu.addAction("Delete Annotation", this, [this, id] { state_.removeAnnotation(id); });
}

void AnnotationTrackLane::fillLaneMenu(QMenu& menu, QPointF pos) {
  const double t = timeAt(pos.x(), kMinimumLength);
  menu.addSection("Add at " + qtext(timelineFormatTime(t)));
  for (const TypeText& type : kTypes) {
    const EditorAnnotationType kind = type.type;
    QAction* action = menu.addAction(type.label, this, [this, kind, t] {
      // A picture is asked for and placed at the playhead.
      if (kind == EditorAnnotationType::image) {
        state_.addImageAnnotationFromPicker();
      } else {
        state_.addAnnotation(kind, t);
      }
    });
    setActionIcon(action, annotationTypeIconName(kind), QColor(220, 220, 225));
  }
}

std::optional<fs::path> AnnotationTrackLane::imageFileOf(const QMimeData* mime) {
  const std::optional<fs::path> file = localFileOf(mime);
  if (!file) return std::nullopt;
  QString ext = QString::fromStdString(file->extension().string()).toLower();
  if (ext.startsWith('.')) ext.remove(0, 1);
  for (const char* accepted : kImageExtensions) {
    if (ext == accepted) return file;
  }
  return std::nullopt;
}

void AnnotationTrackLane::dropEvent(QDropEvent* event) {
  if (!admitDrop()) return refuseDrop(event);
  const std::optional<fs::path> file = imageFileOf(event->mimeData());
  std::error_code error;
  if (!file || !fs::is_regular_file(*file, error)) return refuseDrop(event);
  const int row = std::max(0, static_cast<int>(std::floor(event->position().y() / kRowHeight)));
  const double t = timeAt(event->position().x(), kMinimumLength);
  const double end = std::min(state_.clock().duration(), t + 5);
  if (!(end > t)) return refuseDrop(event);
  AnnotationModel a(EditorAnnotationType::image, t, end, LayerParent::canvas, 0.1, 0.1, 0.8, 0.8);
  a.lane = row;
  fs::path absolute = fs::absolute(*file, error);
  if (error) absolute = *file;
  a.imagePath = absolute.lexically_normal().string();
  a.fadeInDuration = 0.4;
  a.fadeOutDuration = 0.4;
  {
    EditScope scope = state_.beginEdit("Add Image");
    std::vector<AnnotationModel> list = state_.annotations();
    list.push_back(a);
    state_.setAnnotations(std::move(list));
    state_.select(InspectorSelection::annotation(a.id));
  }
  event->acceptProposedAction();
}

}  // namespace korvane::ui::timeline
