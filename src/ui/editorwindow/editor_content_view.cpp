#include "ui/editorwindow/editor_content_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/editor_state.h"
#include "ui/editorwindow/inspector_panel_view.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/timeline_stand_in.h"
#include "ui/editorwindow/video_preview_view.h"

namespace korvane::ui {

EditorContentView::EditorContentView(EditorState& state, ContentViewParts parts, QWidget* parent)
    : QWidget(parent), state_(state), parts_(std::move(parts)) {
  setObjectName("editorContent");
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  vertical_ = new QSplitter(Qt::Vertical, this);
  vertical_->setObjectName("editorVerticalSplit");
  vertical_->setChildrenCollapsible(false);
  horizontal_ = new QSplitter(Qt::Horizontal, vertical_);
  horizontal_->setObjectName("editorHorizontalSplit");
  horizontal_->setChildrenCollapsible(false);

  auto* column = new QWidget(horizontal_);
  column->setObjectName("previewColumn");
  column->setMinimumWidth(400);
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(0);
  preview_ = new VideoPreviewView(state_, parts_.frameView, column);
  preview_->setMinimumSize(400, 250);
  transport_ = new PlaybackControlsView(state_, parts_.exportSheet, parts_.narrationSheet, column);
  columnLayout->addWidget(preview_, 1);
  columnLayout->addWidget(transport_, 0);
  horizontal_->addWidget(column);
  horizontal_->setStretchFactor(0, 1);
  vertical_->addWidget(horizontal_);
  vertical_->setStretchFactor(0, 1);
  layout->addWidget(vertical_);

  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::previewExpanded || p == EditorState::Property::showInspector)
      updateLayout();
  });
  updateLayout();
  qApp->installEventFilter(this);
}

EditorContentView::~EditorContentView() {
  qApp->removeEventFilter(this);
}

void EditorContentView::updateLayout() {
  const bool expanded = state_.previewExpanded();
  const bool wantInspector = state_.showInspector() && !expanded;
  if (!wantInspector && inspector_) {
    delete inspector_.data();
  } else if (wantInspector && !inspector_) {
    auto* panel = new InspectorPanelView(state_, parts_.inspectorDetails);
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
    QWidget* timeline = parts_.timeline ? parts_.timeline(state_, nullptr) : new TimelineStandIn(state_);
    timeline->setObjectName(timeline->objectName().isEmpty() ? QString("timeline") : timeline->objectName());
    timeline->setMinimumHeight(150);
    vertical_->addWidget(timeline);
    vertical_->setStretchFactor(1, 0);
    const int total = std::max(vertical_->height(), 600);
    vertical_->setSizes({total - 200, 200});
    timeline_ = timeline;
  }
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
        state_.seek(std::max(0.0, state_.currentTime() - step));
      else
        state_.seek(std::min(state_.duration(), state_.currentTime() + step));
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
          state_.addAnnotation(EditorAnnotationType::text, state_.currentTime());
          break;
        case Qt::Key_C:
          state_.cutAtPlayhead();
          break;
        case Qt::Key_S:
          state_.addSpeedRegion(state_.currentTime(), 2.0);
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
  using Kind = InspectorSelection::Kind;
  const InspectorSelection selection = state_.inspectorSelection();
  const Uuid id = selection.id;
  std::function<void()> remove;
  switch (selection.kind) {
    case Kind::zoomRegion:
      remove = [&] { state_.removeZoomRegion(id); };
      break;
    case Kind::speedRegion:
      remove = [&] { state_.removeSpeedRegion(id); };
      break;
    case Kind::trimRegion:
      remove = [&] { state_.removeTrimRegion(id); };
      break;
    case Kind::micGainRegion:
      remove = [&] { state_.removeMicGainRegion(id); };
      break;
    case Kind::systemGainRegion:
      remove = [&] { state_.removeSystemGainRegion(id); };
      break;
    case Kind::musicRegion:
      remove = [&] { state_.removeMusicRegion(id); };
      break;
    case Kind::annotation:
      remove = [&] { state_.removeAnnotation(id); };
      break;
    case Kind::codeTyping:
      remove = [&] { state_.removeCodeTypingRegion(id); };
      break;
    default:
      return false;
  }
  // One undo step that also brings the selection back.
  EditScope scope = state_.beginEdit("Delete");
  remove();
  state_.select(InspectorSelection{});
  return true;
}

}  // namespace korvane::ui
