#include "ui/editorwindow/video_preview_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "editor/editor_state.h"
#include "ui/editorwindow/frame_view.h"
#include "ui/editorwindow/image_annotation_view.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

// --- Overlay layer ------------------------------------------------------------

OverlayLayer::OverlayLayer(EditorState& state, FrameView* frameView, QWidget* parent)
    : QWidget(parent), state_(state), frameView_(frameView) {
  setObjectName("overlayLayer");
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(false);
  for (auto signal :
       {&EditorState::regionsChanged, &EditorState::captionStyleChanged, &EditorState::cursorChanged,
        &EditorState::recordedInputChanged, &EditorState::canvasChanged})
    connect(&state_, signal, this, &OverlayLayer::invalidate);
  // What shows at the playhead: the visible annotations, code windows, caption and keys.
  connect(&state_.clock(), &PlaybackClock::timeChanged, this, &OverlayLayer::invalidate);
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    using P = EditorState::Property;
    if (p == P::selectedAnnotationID || p == P::selectedCodeTypingID || p == P::previewVideoFrame ||
        p == P::player || p == P::inspectorSelection)
      invalidate();
  });
  connect(&state_.transcriptEngine(), &TranscriptEngine::changed, this, &OverlayLayer::invalidate);
  connect(&ImageCache::shared(), &ImageCache::loaded, this, [this] { update(); });
}

void OverlayLayer::invalidate() {
  dirty_ = true;
  update();
}

RectD OverlayLayer::canvasRect() const {
  return letterboxRect(ratio(state_.aspectRatio()), RectD{0, 0, double(width()), double(height())});
}

RectD OverlayLayer::videoRect() const {
  const RectD video = state_.previewVideoFrame();
  return video.isEmpty() ? canvasRect() : video;
}

void OverlayLayer::ensureBuilt() {
  if (dirty_) rebuild();
}

PreviewOverlay* OverlayLayer::overlay(const std::string& key) {
  ensureBuilt();
  auto found = overlays_.find(key);
  return found == overlays_.end() ? nullptr : found->second.get();
}

std::vector<std::string> OverlayLayer::overlayKeys() {
  ensureBuilt();
  return order_;
}

template <class Change>
void OverlayLayer::writeAnnotation(const Uuid& id, const char* name, Change change) {
  std::vector<AnnotationModel> list = state_.annotations();
  auto found = std::find_if(list.begin(), list.end(), [&](const AnnotationModel& a) { return a.id == id; });
  if (found == list.end()) return;
  change(*found);
  EditScope scope = state_.beginEdit(name, dragKey_);
  state_.setAnnotations(std::move(list));
}

template <class Change>
void OverlayLayer::writeCodeTyping(const Uuid& id, const char* name, Change change) {
  std::vector<CodeTypingRegionModel> list = state_.codeTypingRegions();
  auto found =
      std::find_if(list.begin(), list.end(), [&](const CodeTypingRegionModel& r) { return r.id == id; });
  if (found == list.end()) return;
  change(*found);
  EditScope scope = state_.beginEdit(name, dragKey_);
  state_.setCodeTypingRegions(std::move(list));
}

void OverlayLayer::rebuild() {
  dirty_ = false;
  std::map<std::string, std::unique_ptr<PreviewOverlay>> previous = std::move(overlays_);
  overlays_.clear();
  order_.clear();
  if (!state_.player()) {
    if (gesture_ && gesture_->dragging) state_.endDrag();
    gesture_.reset();
    return;
  }
  const RectD canvas = canvasRect();
  const RectD video = videoRect();
  const double time = state_.clock().currentTime();
  auto take = [&](const std::string& key) -> std::unique_ptr<PreviewOverlay> {
    auto found = previous.find(key);
    if (found == previous.end()) return nullptr;
    std::unique_ptr<PreviewOverlay> kept = std::move(found->second);
    previous.erase(found);
    return kept;
  };

  for (const CodeTypingRegionModel& region : state_.visibleCodeTypingRegions()) {
    const std::string key = "codeTyping:" + region.id.toString();
    std::unique_ptr<PreviewOverlay> item = take(key);
    if (!item) {
      const Uuid id = region.id;
      item = std::make_unique<CodeTypingInteractionOverlay>(CodeTypingInteractionOverlay::Callbacks{
          [this, id] { state_.select(InspectorSelection::codeTyping(id)); },
          [this, id](double x, double y) {
            writeCodeTyping(id, "Move Code Typing", [&](CodeTypingRegionModel& r) {
              r.x = x;
              r.y = y;
            });
          },
          [this, id](double x, double y, double w, double h) {
            writeCodeTyping(id, "Resize Code Typing", [&](CodeTypingRegionModel& r) {
              r.x = x;
              r.y = y;
              r.width = w;
              r.height = h;
            });
          }});
    }
    static_cast<CodeTypingInteractionOverlay*>(item.get())
        ->update(region, state_.selectedCodeTypingID() == region.id,
                 region.parent == LayerParent::video ? video : canvas);
    order_.push_back(key);
    overlays_[key] = std::move(item);
  }

  for (const AnnotationModel& annotation : state_.visibleAnnotations()) {
    const std::string key = "annotation:" + annotation.id.toString();
    const bool arrow = annotation.type == EditorAnnotationType::arrow;
    std::unique_ptr<PreviewOverlay> item = take(key);
    if (item && arrow != (dynamic_cast<ArrowOverlayView*>(item.get()) != nullptr)) item.reset();
    const Uuid id = annotation.id;
    auto select = [this, id] { state_.select(InspectorSelection::annotation(id)); };
    auto move = [this, id](double x, double y) {
      writeAnnotation(id, "Move Annotation", [&](AnnotationModel& a) {
        a.x = x;
        a.y = y;
      });
    };
    if (!item && arrow) {
      item = std::make_unique<ArrowOverlayView>(
          ArrowOverlayView::Callbacks{select, move, [this, id](double ex, double ey) {
                                        writeAnnotation(id, "Move Arrow End", [&](AnnotationModel& a) {
                                          a.arrowEndX = ex;
                                          a.arrowEndY = ey;
                                        });
                                      }});
    } else if (!item) {
      item = std::make_unique<AnnotationOverlayView>(AnnotationOverlayView::Callbacks{
          select, move, [this, id](double x, double y, double w, double h) {
            writeAnnotation(id, "Resize Annotation", [&](AnnotationModel& a) {
              a.x = x;
              a.y = y;
              a.width = w;
              a.height = h;
            });
          }});
    }
    const bool selected = state_.selectedAnnotationID() == annotation.id;
    const RectD& container = annotation.parent == LayerParent::video ? video : canvas;
    if (arrow)
      static_cast<ArrowOverlayView*>(item.get())->update(annotation, selected, container);
    else
      static_cast<AnnotationOverlayView*>(item.get())->update(annotation, time, selected, container);
    order_.push_back(key);
    overlays_[key] = std::move(item);
  }

  if (std::optional<std::string> keys = state_.recentKeystrokeText(time)) {
    std::unique_ptr<PreviewOverlay> item = take("keystrokes");
    if (!item) item = std::make_unique<KeystrokeOverlay>();
    static_cast<KeystrokeOverlay*>(item.get())->update(QString::fromStdString(*keys), QSizeF(size()));
    order_.push_back("keystrokes");
    overlays_["keystrokes"] = std::move(item);
  }

  // The keystroke capsule never hides under the caption: when they would
  // meet, it sits just above the caption.
  auto keepKeystrokesClear = [&] {
    auto keys = overlays_.find("keystrokes");
    auto caption = overlays_.find("caption");
    if (keys == overlays_.end() || caption == overlays_.end()) return;
    auto* capsule = static_cast<KeystrokeOverlay*>(keys->second.get());
    const QRectF box = static_cast<TranscriptCaptionOverlay*>(caption->second.get())->box();
    if (capsule->capsule().intersects(box)) capsule->setBottom(box.top() - 6);
  };

  if (state_.showTranscript()) {
    if (std::optional<TranscriptSegment> segment = state_.currentTranscriptSegment()) {
      std::unique_ptr<PreviewOverlay> item = take("caption");
      if (!item) {
        item = std::make_unique<TranscriptCaptionOverlay>(
            TranscriptCaptionOverlay::Callbacks{[this](double x, double y) {
              CaptionStyle style = state_.captionStyle();
              style.transcriptPositionX = x;
              style.transcriptPositionY = y;
              EditScope scope = state_.beginEdit("Move Caption", dragKey_);
              state_.setCaptionStyle(std::move(style));
            }});
      }
      const CaptionStyle& c = state_.captionStyle();
      static_cast<TranscriptCaptionOverlay*>(item.get())
          ->update(QString::fromStdString(segment->text),
                   TranscriptCaptionOverlay::Style{
                       c.transcriptFontSize, c.transcriptTextColorHex, c.transcriptBackgroundColorHex,
                       c.transcriptBackgroundOpacity, c.transcriptBackgroundCornerRadius,
                       c.transcriptPositionX, c.transcriptPositionY},
                   canvas);
      order_.push_back("caption");
      overlays_["caption"] = std::move(item);
    }
  }

  keepKeystrokesClear();

  // The selected zoom region's focus, over the canvas, wherever the playhead is.
  const InspectorSelection selection = state_.inspectorSelection();
  if (selection.kind == InspectorSelection::Kind::zoomRegion) {
    for (const ZoomRegionModel& zoom : state_.zoomRegions()) {
      if (zoom.id != selection.id) continue;
      std::unique_ptr<PreviewOverlay> item = take("zoomFocus");
      if (!item) {
        item = std::make_unique<ZoomFocusOverlay>(ZoomFocusOverlay::Callbacks{[this](double x, double y) {
          const Uuid id = state_.inspectorSelection().id;
          std::vector<ZoomRegionModel> list = state_.zoomRegions();
          auto found =
              std::find_if(list.begin(), list.end(), [&](const ZoomRegionModel& z) { return z.id == id; });
          if (found == list.end()) return;
          found->focusX = x;
          found->focusY = y;
          EditScope scope = state_.beginEdit("Zoom Focus", dragKey_);
          state_.setZoomRegions(std::move(list));
        }});
      }
      static_cast<ZoomFocusOverlay*>(item.get())->update(zoom.focusX, zoom.focusY, canvas);
      order_.push_back("zoomFocus");
      overlays_["zoomFocus"] = std::move(item);
    }
  }

  // An overlay whose item left in the middle of a gesture ends it; what it
  // wrote stays.
  if (gesture_ && !overlays_.count(gesture_->key)) {
    if (gesture_->dragging) state_.endDrag();
    gesture_.reset();
  }
}

void OverlayLayer::paintEvent(QPaintEvent*) {
  ensureBuilt();
  QPainter painter(this);
  const bool contentDrawnBelow = frameView_ && frameView_->drawsAnnotations();
  for (const std::string& key : order_) {
    overlays_[key]->setContentDrawnBelow(contentDrawnBelow);
    overlays_[key]->paint(painter);
  }
}

void OverlayLayer::mousePressEvent(QMouseEvent* event) {
  ensureBuilt();
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPointF p = event->position();
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    const OverlayPart part = overlays_[*it]->hitTest(p);
    if (part == kNoPart) continue;
    gesture_ = Gesture{*it, part, p, false};
    event->accept();
    return;
  }
  gesture_.reset();
  if (frameView_) frameView_->unclaimedPress(event);
}

void OverlayLayer::mouseMoveEvent(QMouseEvent* event) {
  if (!gesture_) return;
  ensureBuilt();
  if (!gesture_) return;
  PreviewOverlay* item = overlays_[gesture_->key].get();
  const QPointF translation = event->position() - gesture_->start;
  if (!gesture_->dragging) {
    if (std::hypot(translation.x(), translation.y()) < item->dragThreshold(gesture_->part)) return;
    gesture_->dragging = true;
    dragKey_ = "overlay:" + gesture_->key;
    state_.beginDrag(dragKey_);
    item->beginDrag(gesture_->part);
  }
  item->dragTo(gesture_->part, translation);
  ensureBuilt();
}

void OverlayLayer::mouseReleaseEvent(QMouseEvent* event) {
  if (!gesture_) return;
  ensureBuilt();
  if (!gesture_) return;
  const Gesture gesture = *gesture_;
  gesture_.reset();
  PreviewOverlay* item = overlays_[gesture.key].get();
  if (gesture.dragging) {
    item->endDrag(gesture.part);
    state_.endDrag();
    dragKey_.clear();
  } else {
    item->click(gesture.part);
  }
  event->accept();
}

// --- Preview area ---------------------------------------------------------------

namespace {

// The place of a frame view that the window was not given: blank, and it takes no press.
class BlankFrame : public FrameView {
 public:
  explicit BlankFrame(QWidget* parent) { setParent(parent); }
  void unclaimedPress(QMouseEvent*) override {}
};

}  // namespace

VideoPreviewView::VideoPreviewView(EditorState& state, const FrameViewFactory& frameView, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName("previewArea");
  frameView_ = frameView ? frameView(state_, this) : static_cast<FrameView*>(new BlankFrame(this));
  frameView_->setParent(this);
  overlays_ = new OverlayLayer(state_, frameView_, this);

  noVideo_ = new QWidget(this);
  noVideo_->setObjectName("noVideo");
  auto* layout = new QVBoxLayout(noVideo_);
  layout->setSpacing(8);
  layout->addStretch(1);
  auto* icon = new QLabel(noVideo_);
  icon->setObjectName("noVideoIcon");
  icon->setProperty("symbolName", "film");
  icon->setPixmap(symbolPixmap("film", 40, QColor(255, 255, 255, 150), devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  auto* text = new QLabel("No video loaded", noVideo_);
  text->setObjectName("noVideoLabel");
  text->setAlignment(Qt::AlignCenter);
  QPalette p = text->palette();
  p.setColor(QPalette::WindowText, QColor(255, 255, 255, 150));
  text->setPalette(p);
  layout->addWidget(icon);
  layout->addWidget(text);
  layout->addStretch(1);

  connect(&state_, &EditorState::changed, this, [this](EditorState::Property property) {
    if (property == EditorState::Property::player) refreshVideo();
  });
  refreshVideo();
}

bool VideoPreviewView::showsNoVideo() const {
  return !noVideo_->isHidden();
}

void VideoPreviewView::refreshVideo() {
  const bool hasVideo = static_cast<bool>(state_.player());
  frameView_->setVisible(hasVideo);
  overlays_->setVisible(hasVideo);
  noVideo_->setVisible(!hasVideo);
  update();
}

void VideoPreviewView::resizeEvent(QResizeEvent*) {
  frameView_->setGeometry(rect());
  overlays_->setGeometry(rect());
  noVideo_->setGeometry(rect());
}

void VideoPreviewView::paintEvent(QPaintEvent*) {
  if (!showsNoVideo()) return;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

}  // namespace korvane::ui
