#include "ui/editorwindow/editor_content_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/editorwindow/notice_bar.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/video_preview_view.h"

namespace korvane::ui {

namespace {

// A split pane's handle: a faint line across with a grip in its middle, brighter
// under the pointer.
class GripHandle : public QSplitterHandle {
 public:
  GripHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {
    setAttribute(Qt::WA_Hover);
    setToolTip(orientation == Qt::Vertical ? "Drag to give the timeline more or less room"
                                           : "Drag to widen or narrow the inspector");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse();
    const QRectF area = rect();
    const QPointF middle = area.center();
    // The splitter's orientation is that of its panes: a vertical split has a lying handle.
    const bool lying = orientation() == Qt::Vertical;
    p.setPen(QPen(QColor(255, 255, 255, hovered ? 60 : 30), 1));
    if (lying)
      p.drawLine(QPointF(area.left(), middle.y()), QPointF(area.right(), middle.y()));
    else
      p.drawLine(QPointF(middle.x(), area.top()), QPointF(middle.x(), area.bottom()));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, hovered ? 190 : 120));
    const QSizeF grip = lying ? QSizeF(36, 4) : QSizeF(4, 36);
    p.drawRoundedRect(QRectF(middle - QPointF(grip.width() / 2, grip.height() / 2), grip), 2, 2);
  }
};

class GripSplitter : public QSplitter {
 public:
  GripSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    setHandleWidth(8);
  }
  std::function<void()> onResized;
  std::function<void()> onLayoutRequest;

 protected:
  QSplitterHandle* createHandle() override { return new GripHandle(orientation(), this); }
  void resizeEvent(QResizeEvent* event) override {
    QSplitter::resizeEvent(event);
    if (onResized) onResized();
  }
  bool event(QEvent* event) override {
    const bool handled = QSplitter::event(event);
    if (event->type() == QEvent::LayoutRequest && onLayoutRequest) onLayoutRequest();
    return handled;
  }
};

}  // namespace

EditorContentView::EditorContentView(EditorState& state, EditorViewState& view, ContentViewParts parts,
                                     QWidget* parent)
    : QWidget(parent), state_(state), view_(view), parts_(std::move(parts)) {
  setObjectName("editorContent");
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* vertical = new GripSplitter(Qt::Vertical, this);
  vertical_ = vertical;
  vertical_->setObjectName("editorVerticalSplit");
  vertical_->setChildrenCollapsible(false);
  const QVariant share = QSettings().value(kTimelineShareKey);
  bool number = false;
  const double stored = share.toDouble(&number);
  if (number && stored > 0 && stored < 1) timelineShare_ = stored;
  vertical->onResized = [this] { applyTimelineSplit(); };
  vertical->onLayoutRequest = [this] {
    // The timeline's rows changed (a lane gained a row, the camera's row came): until the
    // user chose a split, the timeline follows them.
    if (!timelineShare_ && timeline_ && timeline_->sizeHint().height() != timelineHint_) applyTimelineSplit();
  };
  connect(vertical_, &QSplitter::splitterMoved, this, [this] { timelineSplitDragged(); });
  horizontal_ = new GripSplitter(Qt::Horizontal, vertical_);
  horizontal_->setObjectName("editorHorizontalSplit");
  horizontal_->setChildrenCollapsible(false);

  auto* column = new QWidget(horizontal_);
  column->setObjectName("previewColumn");
  column->setMinimumWidth(400);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  columnLayout->addWidget(new NoticeBar(view_, column), 0);
  preview_ = new VideoPreviewView(state_, parts_.frameView, column);
  preview_->setMinimumSize(400, 250);
  transport_ = new PlaybackControlsView(state_, view_, parts_.exportSheet, parts_.narrationSheet, column);
  columnLayout->addWidget(preview_, 1);
  columnLayout->addWidget(transport_, 0);
  horizontal_->addWidget(column);
  horizontal_->setStretchFactor(0, 1);
  vertical_->addWidget(horizontal_);
  vertical_->setStretchFactor(0, 1);
  layout->addWidget(vertical_);

  connect(&view_, &EditorViewState::previewExpandedChanged, this, &EditorContentView::updateLayout);
  connect(&view_, &EditorViewState::showInspectorChanged, this, &EditorContentView::updateLayout);
  updateLayout();
  qApp->installEventFilter(this);
}

EditorContentView::~EditorContentView() {
  qApp->removeEventFilter(this);
}

void EditorContentView::updateLayout() {
  const bool expanded = view_.previewExpanded();
  const bool wantInspector = view_.showInspector() && !expanded;
  if (!wantInspector && inspector_) {
    delete inspector_.data();
  } else if (wantInspector && !inspector_) {
    // Without an inspector of its own the column stays empty.
    QWidget* panel = parts_.inspector ? parts_.inspector(state_, view_, nullptr) : new QWidget;
    panel->setMinimumWidth(240);
    panel->setMaximumWidth(340);
    horizontal_->addWidget(panel);
    horizontal_->setStretchFactor(1, 0);
    const int total = std::max(horizontal_->width(), 680);
    horizontal_->setSizes({total - 280, 280});
    inspector_ = panel;
  }
  if (expanded && timeline_) {
    delete timeline_.data();
  } else if (!expanded && !timeline_) {
    QWidget* timeline = parts_.timeline ? parts_.timeline(state_, view_, nullptr) : new QWidget;
    timeline->setObjectName(timeline->objectName().isEmpty() ? QString("timeline") : timeline->objectName());
    timeline->setMinimumHeight(150);
    vertical_->addWidget(timeline);
    vertical_->setStretchFactor(1, 0);
    timeline_ = timeline;
    applyTimelineSplit();
  }
}

void EditorContentView::applyTimelineSplit() {
  if (!timeline_ || vertical_->count() < 2) return;
  const int total = vertical_->height() - vertical_->handleWidth();
  if (total <= 0) return;  // laid out once the window is shown
  timelineHint_ = timeline_->sizeHint().height();
  // The user's share; else the rows' height within 45 to 55 % of the height: a larger window
  // gives both the preview and the timeline more room, and many rows of overlapping items
  // scroll rather than squeeze the preview.
  const auto part = [total](double share) { return static_cast<int>(std::lround(share * total)); };
  const int wanted =
      timelineShare_ ? part(*timelineShare_) : std::clamp(timelineHint_, part(0.45), part(0.55));
  const int top = std::max(horizontal_->minimumHeight(), horizontal_->minimumSizeHint().height());
  const int lowest = timeline_->minimumHeight();
  const int height = std::clamp(wanted, lowest, std::max(lowest, total - top));
  vertical_->setSizes({total - height, height});
}

void EditorContentView::timelineSplitDragged() {
  const QList<int> sizes = vertical_->sizes();
  if (!timeline_ || sizes.size() < 2 || sizes[0] + sizes[1] <= 0) return;
  timelineShare_ = double(sizes[1]) / (sizes[0] + sizes[1]);
  QSettings().setValue(kTimelineShareKey, *timelineShare_);
}

bool EditorContentView::textControlHasFocus() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
         qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}

bool EditorContentView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (widget->window() != window()) return false;
  return handleKey(*static_cast<QKeyEvent*>(event));
}

bool EditorContentView::handleKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const bool repeat = event.isAutoRepeat();
  const bool typing = textControlHasFocus();
  constexpr double kFrame = 1.0 / 60.0;
  switch (event.key()) {
    case Qt::Key_Space:
      if (typing) return false;
      if (!repeat) state_.togglePlayPause();
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (typing) return false;
      const double step = (modifiers & Qt::ShiftModifier) && !repeat ? 1.0 : kFrame;
      if (event.key() == Qt::Key_Left)
        state_.seek(std::max(0.0, state_.clock().currentTime() - step));
      else
        state_.seek(std::min(state_.clock().duration(), state_.clock().currentTime() + step));
      return true;
    }
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_S:
    case Qt::Key_I:
      if (typing || modifiers != Qt::NoModifier) return false;
      if (repeat) return true;
      switch (event.key()) {
        case Qt::Key_A:
          state_.addAnnotation(EditorAnnotationType::text, state_.clock().currentTime());
          break;
        case Qt::Key_C:
          state_.cutAtPlayhead();
          break;
        case Qt::Key_S:
          state_.addSpeedRegion(state_.clock().currentTime(), 2.0);
          break;
        default:
          state_.addImageAnnotationFromPicker();
          break;
      }
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (typing) return false;
      return deleteSelectedItem();
    default:
      return false;
  }
}

bool EditorContentView::deleteSelectedItem() {
  const InspectorSelection selection = state_.inspectorSelection();
  // The kinds the key removes (region_kinds.h); the fixed panels have nothing to remove.
  if (!visitRegionKind<bool>(selection.kind, false, []<class K>() { return K::deleteKey; })) return false;
  // One undo step that also brings the selection back.
  EditScope scope = state_.beginEdit("Delete");
  state_.removeRegion(selection);
  state_.select(InspectorSelection{});
  return true;
}

}  // namespace korvane::ui
