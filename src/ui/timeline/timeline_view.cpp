#include "ui/timeline/timeline_view.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "editor/editor_state.h"
#include "ui/editorwindow/editor_view_state.h"
#include "ui/icons/themed_icons.h"
#include "ui/timeline/annotation_lane.h"
#include "ui/timeline/audio_track_lane.h"
#include "ui/timeline/music_lane.h"
#include "ui/timeline/region_lanes.h"
#include "ui/timeline/thumbnail_band.h"
#include "ui/timeline/timeline_colors.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 4.0;
constexpr int kHandleWidth = 4;
const QColor kIconColor(255, 255, 255, 200);
const QString kSoundIcon = "audio-volume-high";
const QString kMutedIcon = "audio-volume-muted";

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// The recording's picture row: a band over the recording's length with the recording's
// pictures along it. Its caption is the tooltip: drawn on the band it would hide the first
// pictures, and the row's header names the row already.
class BandLane : public QWidget {
 public:
  BandLane(EditorState& state, QColor color, const QString& caption, std::function<void()> onTap,
           QWidget* parent)
      : QWidget(parent),
        state_(state),
        color_(color),
        onTap_(std::move(onTap)),
        thumbnails_(new ThumbnailBand(this)) {
    setObjectName("videoTrack");
    setToolTip(caption);
    setAccessibleName(caption);
  }
  void setPixelsPerSecond(double pixelsPerSecond) {
    if (pixelsPerSecond_ == pixelsPerSecond) return;
    pixelsPerSecond_ = pixelsPerSecond;
    update();
  }
  ThumbnailBand* thumbnails() const { return thumbnails_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pictures drawn are those in the repainted part (the playhead's stripe is a few points).
    p.setClipRect(event->rect());
    const double pixelsPerSecond = pixelsPerSecond_;
    const QRectF band(0, 4, std::max(0.0, state_.clock().duration() * pixelsPerSecond), height() - 8);
    const QRectF shown = shapeNear(band, event->rect(), 8);
    p.setPen(Qt::NoPen);
    p.setBrush(colors::withAlpha(color_, 0.18));
    p.drawRoundedRect(shown, 4, 4);
    thumbnails_->paint(p, state_.videoURL(), band, pixelsPerSecond, state_.clock().duration(), 4);
    p.setPen(QPen(colors::withAlpha(color_, 0.5), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(shown.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onTap_) onTap_();
  }

 private:
  EditorState& state_;
  QColor color_;
  std::function<void()> onTap_;
  ThumbnailBand* thumbnails_;
  double pixelsPerSecond_ = 80;
};

// The playhead's line through the lanes; it takes no mouse input.
class PlayheadLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

}  // namespace

// --- Toolbar ---------------------------------------------------------------

TimelineView::TimelineView(EditorState& state, EditorViewState& view, QWidget* parent)
    : QWidget(parent), state_(state), view_(view) {
  setObjectName("timeline");
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* toolbar = new QWidget(this);
  toolbar->setObjectName("timelineToolbar");
  auto* row = new QHBoxLayout(toolbar);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(8);
  auto* caption = new QLabel("Timeline", toolbar);
  QFont small = caption->font();
  small.setPixelSize(11);
  caption->setFont(small);
  caption->setStyleSheet("color: rgba(255,255,255,140)");
  row->addWidget(caption);
  row->addStretch(1);
  auto* zoomOut = new QToolButton(toolbar);
  zoomOut->setObjectName("zoomOut");
  zoomOut->setAutoRaise(true);
  zoomOut->setToolTip("Zoom Out");
  setButtonIcon(zoomOut, "zoom-out", kIconColor, 16, "\u2212");
  row->addWidget(zoomOut);
  slider_ = new QSlider(Qt::Horizontal, toolbar);
  slider_->setObjectName("zoomSlider");
  slider_->setFixedWidth(80);
  slider_->setRange(static_cast<int>(kMinZoom * 1000), static_cast<int>(kMaxZoom * 1000));
  row->addWidget(slider_);
  auto* zoomIn = new QToolButton(toolbar);
  zoomIn->setObjectName("zoomIn");
  zoomIn->setAutoRaise(true);
  zoomIn->setToolTip("Zoom In");
  setButtonIcon(zoomIn, "zoom-in", kIconColor, 16, "+");
  row->addWidget(zoomIn);
  auto* fitButton = new QPushButton("Fit", toolbar);
  fitButton->setObjectName("fit");
  fitButton->setFlat(false);
  row->addWidget(fitButton);
  column->addWidget(toolbar);

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  column->addWidget(divider);

  area_ = new TimelineArea(state_, view_, this);
  column->addWidget(area_, 1);

  connect(zoomOut, &QToolButton::clicked, this,
          [this] { view_.setTimelineZoom(std::max(kMinZoom, view_.timelineZoom() - 0.25)); });
  connect(zoomIn, &QToolButton::clicked, this,
          [this] { view_.setTimelineZoom(std::min(kMaxZoom, view_.timelineZoom() + 0.25)); });
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    const double zoom = value / 1000.0;
    if (std::abs(zoom - view_.timelineZoom()) >= 0.0005) view_.setTimelineZoom(zoom);
  });
  connect(fitButton, &QPushButton::clicked, this, &TimelineView::fit);
  connect(&view_, &EditorViewState::timelineZoomChanged, this, &TimelineView::syncSlider);
  syncSlider();
}

void TimelineView::syncSlider() {
  const QSignalBlocker block(slider_);
  slider_->setValue(
      static_cast<int>(std::lround(std::clamp(view_.timelineZoom(), kMinZoom, kMaxZoom) * 1000)));
}

void TimelineView::fit() {
  // The width shown now, so that Fit follows a resized window.
  const double width = area_->width();
  const double header = state_.timelineHeaderWidth();
  const double duration = state_.clock().duration();
  if (!(duration > 0) || !(width > header + 20)) return;
  const double zoom = (width - header - 20) / (duration * 80);
  view_.setTimelineZoom(std::max(kMinZoom, std::min(kMaxZoom, zoom)));
}

// --- Ruler -----------------------------------------------------------------

TimeRuler::TimeRuler(EditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("timeRuler");
  setFixedHeight(static_cast<int>(TimelineView::kRulerHeight));
}

void TimeRuler::setPixelsPerSecond(double pixelsPerSecond) {
  if (pixelsPerSecond_ == pixelsPerSecond) return;
  pixelsPerSecond_ = pixelsPerSecond;
  update();
}

QRect TimeRuler::handleRect(int x) const {
  return {x - 7, height() - 11, 15, 11};
}

void TimeRuler::setPlayheadX(int x) {
  if (x == playheadX_) return;
  const QRect before = handleRect(playheadX_);
  playheadX_ = x;
  update(before.united(handleRect(x)));
}

void TimeRuler::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(rect(), colors::controlBackground());
  const double h = height();
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  // A label reaches right of its tick: ticks a little left of the repainted part count.
  const QRect exposed = event->rect().adjusted(-60, 0, 6, 0);
  // The ticks are made again only when the length or the zoom changed.
  const double duration = state_.clock().duration();
  if (duration != ticksDuration_ || pixelsPerSecond_ != ticksPixelsPerSecond_) {
    ticks_ = rulerTicks(duration, pixelsPerSecond_);
    ticksDuration_ = duration;
    ticksPixelsPerSecond_ = pixelsPerSecond_;
  }
  for (const RulerTick& tick : ticks_) {
    if (tick.x < exposed.left() || tick.x > exposed.right()) continue;
    p.setPen(QPen(colors::withAlpha(colors::secondaryText(), 0.5), 0.5));
    p.drawLine(QPointF(tick.x, h - (tick.major ? 10 : 5)), QPointF(tick.x, h));
    if (tick.major) {
      p.setPen(colors::secondaryText());
      p.drawText(QPointF(tick.x + 3, 2 + p.fontMetrics().ascent()), text(tick.label));
    }
  }
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& marker : state_.clickMarkers()) {
    const QColor base = marker.inBounds ? colors::yellow() : colors::gray();
    const QRectF dot(marker.time * pixelsPerSecond_ - 2.5, 18, 5, 5);
    if (marker.isEnabled) {
      p.setPen(Qt::NoPen);
      p.setBrush(colors::withAlpha(base, marker.inBounds ? 0.8 : 0.55));
      p.drawEllipse(dot);
    } else {
      p.setPen(QPen(colors::withAlpha(base, 0.7), 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
  // The playhead handle: a white triangle pointing down at the playhead, in the ruler's lower
  // half with the ticks, so that it never covers a label.
  const double x = playheadX_;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(x - 6, h - 10), QPointF(x + 6, h - 10), QPointF(x, h)}));
}

void TimeRuler::seekTo(double x) {
  const double t = std::max(0.0, std::min(x / pixelsPerSecond_, state_.clock().duration()));
  state_.seek(t);
}

void TimeRuler::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) seekTo(event->position().x());
}

void TimeRuler::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) seekTo(event->position().x());
}

const void* TimeRuler::markerAt(QPointF pos, double* id, bool* enabled) const {
  for (const auto& marker : state_.clickMarkers()) {
    const QRectF area(marker.time * pixelsPerSecond_ - 4, 16, 8, 8);
    if (area.contains(pos)) {
      *id = marker.id;
      *enabled = marker.isEnabled;
      return this;
    }
  }
  return nullptr;
}

void TimeRuler::contextMenuEvent(QContextMenuEvent* event) {
  double id = 0;
  bool enabled = true;
  if (!markerAt(event->pos(), &id, &enabled)) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(enabled ? "Disable This Click" : "Enable This Click", this, [this, id] {
    state_.edit("Toggle Click",
                [&] { state_.setClickEnabled(id, state_.disabledClickTimes().contains(id)); });
  });
  menu->popup(event->globalPos());
}

bool TimeRuler::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    for (const auto& marker : state_.clickMarkers()) {
      if (QRectF(marker.time * pixelsPerSecond_ - 4, 16, 8, 8).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), text(clickHelpText(marker)), this);
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return QWidget::event(event);
}

// --- Headers ---------------------------------------------------------------

TrackHeader::TrackHeader(QString label, QColor color, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), color_(color) {
  setObjectName("header" + label_);
}

void TrackHeader::setMute(std::function<bool()> muted, std::function<void()> toggle) {
  muted_ = std::move(muted);
  auto* button = new QToolButton(this);
  button->setObjectName("mute" + label_);
  button->setAutoRaise(true);
  button->setFixedSize(18, 18);
  connect(button, &QToolButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
  muteButton_ = button;
  placeMuteButton();
  refresh();
}

void TrackHeader::resizeEvent(QResizeEvent*) {
  placeMuteButton();
}

void TrackHeader::placeMuteButton() {
  if (muteButton_)
    muteButton_->move(width() - muteButton_->width() - 6, (height() - muteButton_->height()) / 2);
}

void TrackHeader::refresh() {
  if (muteButton_) {
    const bool isMuted = muted_();
    if (muteButton_->property("iconName").toString() != (isMuted ? kMutedIcon : kSoundIcon)) {
      if (isMuted)
        setButtonIcon(muteButton_, kMutedIcon, QColor(255, 69, 58, 230), 14, "\u00d7");
      else
        setButtonIcon(muteButton_, kSoundIcon, kIconColor, 14, "\u266a");
    }
    muteButton_->setToolTip((isMuted ? "Unmute " : "Mute ") + label_);
  }
  update();
}

void TrackHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool isMuted = muted_ && muted_();
  const double padding = muteButton_ ? 6 : 8;
  p.setPen(Qt::NoPen);
  p.setBrush(isMuted ? colors::withAlpha(color_, 0.3) : color_);
  p.drawEllipse(QRectF(padding, height() / 2.0 - 3, 6, 6));
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  p.setPen(isMuted ? QColor(255, 255, 255, 128) : QColor(Qt::white));
  const double left = padding + 6 + (muteButton_ ? 3 : 4);
  const double right = muteButton_ ? muteButton_->width() + 6 + 3 : padding;
  p.drawText(QRectF(left, 0, width() - left - right, height()), Qt::AlignVCenter | Qt::AlignLeft,
             p.fontMetrics().elidedText(label_, Qt::ElideRight, static_cast<int>(width() - left - right)));
}

void TrackHeader::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onClick_) onClick_();
}

// --- Scroll area -----------------------------------------------------------

TimelineArea::TimelineArea(EditorState& state, EditorViewState& view, QWidget* parent)
    : QAbstractScrollArea(parent), state_(state), view_(view) {
  setObjectName("timelineArea");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A wheel notch (three steps) moves the lanes by about a lane and a half, not by 3 pixels.
  verticalScrollBar()->setSingleStep(static_cast<int>(TimelineView::kTrackHeight / 2));
  horizontalScrollBar()->setSingleStep(20);
  QWidget* port = viewport();
  port->setAutoFillBackground(true);
  QPalette palette = port->palette();
  palette.setColor(QPalette::Window, colors::withAlpha(colors::controlBackground(), 0.5));
  port->setPalette(palette);

  corner_ = new QWidget(port);
  corner_->setAutoFillBackground(true);
  QPalette cornerPalette = corner_->palette();
  cornerPalette.setColor(QPalette::Window, colors::controlBackground());
  corner_->setPalette(cornerPalette);
  rulerClip_ = new QWidget(port);
  ruler_ = new TimeRuler(state_, rulerClip_);
  headersClip_ = new QWidget(port);
  headers_ = new QWidget(headersClip_);
  headers_->setAutoFillBackground(true);
  headers_->setPalette(cornerPalette);
  handle_ = new QWidget(port);
  handle_->setObjectName("headerResizeHandle");
  handle_->setCursor(Qt::SizeHorCursor);
  handle_->setAutoFillBackground(true);
  handle_->installEventFilter(this);
  lanesClip_ = new QWidget(port);
  lanes_ = new QWidget(lanesClip_);

  auto select = [this](InspectorSelection::Kind kind) {
    return [this, kind] { state_.select(InspectorSelection::of(kind)); };
  };
  // Listening, not editing: muting does not mark the project changed.
  auto toggled = [this](std::function<void()> flip) {
    return [this, flip = std::move(flip)] {
      flip();
      state_.updatePlayerVolumes();
    };
  };
  auto addRow = [this](RowId id, QString name, QColor color, QWidget* lane) {
    Row row{id, name, new TrackHeader(name, color, headers_), lane, TimelineView::kTrackHeight};
    rows_.push_back(row);
    return row.header;
  };
  using K = InspectorSelection::Kind;
  addRow(RowId::video, "Video", colors::blue(),
         new BandLane(state_, colors::blue(), "Screen recording", select(K::screenRecording), lanes_));
  micLane_ = new AudioTrackLane(state_, AudioTrack::mic, lanes_);
  TrackHeader* mic = addRow(RowId::mic, "Mic", colors::green(), micLane_);
  mic->setMute([this] { return state_.micMuted(); },
               toggled([this] { state_.setMicMuted(!state_.micMuted()); }));
  mic->setOnClick(select(K::micAudio));
  systemLane_ = new AudioTrackLane(state_, AudioTrack::system, lanes_);
  TrackHeader* system = addRow(RowId::system, "System", colors::cyan(), systemLane_);
  system->setMute([this] { return state_.systemMuted(); },
                  toggled([this] { state_.setSystemMuted(!state_.systemMuted()); }));
  system->setOnClick(select(K::systemAudio));
  musicLane_ = new MusicTrackLane(state_, lanes_);
  TrackHeader* music = addRow(RowId::music, "Audio", colors::pink(), musicLane_);
  music->setMute([this] { return state_.bgMusicMuted(); },
                 toggled([this] { state_.setBgMusicMuted(!state_.bgMusicMuted()); }));
  cameraLane_ = new RegionLane(state_, K::cameraPosition, lanes_);
  addRow(RowId::camera, "Camera", colors::purple(), cameraLane_);
  zoomLane_ = new RegionLane(state_, K::zoomRegion, lanes_);
  addRow(RowId::zoom, "Zoom", colors::cyan(), zoomLane_);
  speedLane_ = new RegionLane(state_, K::speedRegion, lanes_);
  addRow(RowId::speed, "Speed", colors::orange(), speedLane_);
  trimLane_ = new RegionLane(state_, K::trimRegion, lanes_);
  addRow(RowId::trim, "Trim", colors::red(), trimLane_);
  annotationLane_ = new AnnotationTrackLane(state_, lanes_);
  addRow(RowId::annotations, "Annotations", colors::yellow(), annotationLane_);
  codeTypingLane_ = new RegionLane(state_, K::codeTyping, lanes_);
  addRow(RowId::code, "Code", colors::indigo(), codeTypingLane_);

  playheadLine_ = new PlayheadLine(lanes_);
  playheadLine_->setObjectName("playheadLine");
  playheadLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
  playheadLine_->raise();

  // Each change reaches the rows that show it; a tick moves the playhead and nothing else.
  connect(&state_, &EditorState::changed, this, &TimelineArea::propertyChanged);
  connect(&state_, &EditorState::regionsChanged, this, &TimelineArea::refitRows);
  connect(&state_, &EditorState::recordedInputChanged, ruler_, qOverload<>(&QWidget::update));
  connect(&state_, &EditorState::cursorChanged, ruler_, qOverload<>(&QWidget::update));
  connect(&view_, &EditorViewState::timelineZoomChanged, this, &TimelineArea::relayout);
  const PlaybackClock& clock = state_.clock();
  connect(&clock, &PlaybackClock::timeChanged, this, [this] {
    if (relayoutOnEveryTick_) {
      relayout();
      for (Row& row : rows_) {
        row.header->refresh();
        row.lane->update();
      }
    } else {
      placePlayhead();
    }
    followPlayhead();
  });
  connect(&clock, &PlaybackClock::playingChanged, this, &TimelineArea::followPlayhead);
  connect(&clock, &PlaybackClock::durationChanged, this, [this] {
    relayout();
    for (Row& row : rows_) row.lane->update();
  });
  relayout();
  // Made anew (after the expanded preview), the lanes are where they were scrolled to.
  horizontalScrollBar()->setValue(view_.timelineScrollX());
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, &view_, &EditorViewState::setTimelineScrollX);
}

QSize TimelineArea::sizeHint() const {
  const int height = static_cast<int>(TimelineView::kRulerHeight) + 1 + contentHeight_ +
                     horizontalScrollBar()->sizeHint().height() + 2 * frameWidth();
  return {QAbstractScrollArea::sizeHint().width(), height};
}

double TimelineArea::pixelsPerSecond() const {
  return timeline::pixelsPerSecond(view_.timelineZoom());
}

double TimelineArea::headerWidth() const {
  return state_.timelineHeaderWidth();
}

double TimelineArea::contentWidth() const {
  return std::max(state_.clock().duration() * pixelsPerSecond(), width() - headerWidth() - 10);
}

std::vector<TimelineArea::Row> TimelineArea::visibleRows() const {
  std::vector<Row> shown;
  for (const Row& row : rows_) {
    if (row.id != RowId::camera || !row.header->isHidden()) shown.push_back(row);
  }
  return shown;
}

TimelineArea::Row* TimelineArea::row(RowId id) {
  for (Row& r : rows_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

double TimelineArea::rowHeight(const Row& row) const {
  using T = TimelineView;
  switch (row.id) {
    case RowId::video:
    case RowId::camera:
      return T::kVideoTrackHeight;
    case RowId::mic:
    case RowId::system:
      return T::kTrackHeight;
    case RowId::music:
      return std::max(1, musicLane_->rowCount()) * T::kTrackHeight;
    case RowId::zoom:
    case RowId::speed:
    case RowId::trim:
    case RowId::annotations:
    case RowId::code:
      return static_cast<PillLane*>(row.lane)->rowCount() * T::kTrackHeight;
  }
  return T::kTrackHeight;
}

void TimelineArea::propertyChanged(EditorState::Property property) {
  using P = EditorState::Property;
  if (property == P::timelineHeaderWidth || property == P::webcamURL || property == P::micAudioURL ||
      property == P::systemAudioURL)
    relayout();
  if (property == P::micMuted) row(RowId::mic)->header->refresh();
  if (property == P::systemMuted) row(RowId::system)->header->refresh();
  if (property == P::bgMusicMuted) row(RowId::music)->header->refresh();
  if (property == P::videoURL) row(RowId::video)->lane->update();
  for (Row& r : rows_) {
    if (auto* lane = dynamic_cast<PillLane*>(r.lane); lane && lane->shows(property)) lane->update();
  }
}

void TimelineArea::refitRows() {
  for (const Row& r : rows_) {
    if (!r.header->isHidden() && rowHeight(r) != r.height) return relayout();
  }
}

void TimelineArea::relayout() {
  ++layouts_;
  const double pps = pixelsPerSecond();
  const double total = contentWidth();
  const int header = static_cast<int>(std::lround(headerWidth()));
  int y = 0;
  for (Row& row : rows_) {
    const bool shown = row.id != RowId::camera || state_.webcamURL().has_value();
    row.header->setVisible(shown);
    row.lane->setVisible(shown);
    if (!shown) continue;
    row.height = rowHeight(row);
    const int h = static_cast<int>(row.height);
    row.header->setGeometry(0, y, header, h);
    row.lane->setGeometry(0, y, static_cast<int>(std::ceil(total)), h);
    if (auto* lane = dynamic_cast<PillLane*>(row.lane)) lane->setPixelsPerSecond(pps);
    if (auto* lane = dynamic_cast<BandLane*>(row.lane)) lane->setPixelsPerSecond(pps);
    y += h + 1;  // the divider
  }
  const int contentHeight = std::max(0, y - 1);
  if (contentHeight != contentHeight_) {
    // The editor gives the timeline room for all its rows: it asks again when they change.
    contentHeight_ = contentHeight;
    updateGeometry();
  }
  ruler_->setPixelsPerSecond(pps);
  QPalette palette = handle_->palette();
  palette.setColor(QPalette::Window, colors::withAlpha(colors::gray(), draggingHeader_ ? 0.5 : 0.2));
  handle_->setPalette(palette);
  placeContent();
}

void TimelineArea::placeContent() {
  const double total = contentWidth();
  const int header = static_cast<int>(std::lround(headerWidth()));
  const int laneLeft = header + kHandleWidth;
  const int portWidth = viewport()->width();
  const int portHeight = viewport()->height();
  const int rulerHeight = static_cast<int>(TimelineView::kRulerHeight);
  const int top = rulerHeight + 1;
  const int visibleLanes = std::max(0, portWidth - laneLeft);
  const int visibleHeight = std::max(0, portHeight - top);
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(total)) - visibleLanes));
  horizontalScrollBar()->setPageStep(visibleLanes);
  verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - visibleHeight));
  verticalScrollBar()->setPageStep(visibleHeight);
  const int hx = horizontalScrollBar()->value();
  const int vy = verticalScrollBar()->value();

  corner_->setGeometry(0, 0, header, rulerHeight);
  rulerClip_->setGeometry(laneLeft, 0, visibleLanes, rulerHeight);
  ruler_->setGeometry(-hx, 0, static_cast<int>(std::ceil(total)), rulerHeight);
  headersClip_->setGeometry(0, top, header, visibleHeight);
  headers_->setGeometry(0, -vy, header, std::max(contentHeight_, visibleHeight));
  handle_->setGeometry(header, 0, kHandleWidth, portHeight);
  lanesClip_->setGeometry(laneLeft, top, visibleLanes, visibleHeight);
  lanes_->setGeometry(-hx, -vy, static_cast<int>(std::ceil(total)), std::max(contentHeight_, visibleHeight));
  placePlayhead();
}

void TimelineArea::placePlayhead() {
  const int x = static_cast<int>(std::lround(pixelsPerSecond() * state_.clock().currentTime()));
  playheadX_ = x;
  if (playheadLine_->x() != x || playheadLine_->height() != lanes_->height())
    playheadLine_->setGeometry(x, 0, 2, lanes_->height());
  ruler_->setPlayheadX(x);
}

void TimelineArea::followPlayhead() {
  if (!state_.clock().isPlaying()) return;
  const double visible = std::max(0, viewport()->width() - static_cast<int>(headerWidth()) - kHandleWidth);
  const auto target =
      followScrollTarget(pixelsPerSecond() * state_.clock().currentTime(), horizontalScrollBar()->value(),
                         visible, state_.clock().duration(), pixelsPerSecond());
  if (target) horizontalScrollBar()->setValue(static_cast<int>(std::lround(*target)));
}

void TimelineArea::clearSelection() {
  state_.select(InspectorSelection{});
}

void TimelineArea::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void TimelineArea::scrollContentsBy(int, int) {
  placeContent();
}

void TimelineArea::wheelEvent(QWheelEvent* event) {
  // The lanes scroll up and down while they can; a movement they cannot use zooms.
  if (verticalScrollBar()->maximum() > 0) return QAbstractScrollArea::wheelEvent(event);
  const double dy = event->pixelDelta().y() != 0 ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
  wheelZoom(dy);
  event->accept();
}

void TimelineArea::wheelZoom(double dy) {
  if (!(std::abs(dy) > 0.01)) return;
  view_.setTimelineZoom(std::max(kMinZoom, std::min(kMaxZoom, view_.timelineZoom() + dy * 0.1)));
}

bool TimelineArea::eventFilter(QObject* watched, QEvent* event) {
  if (watched != handle_) return QAbstractScrollArea::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return QAbstractScrollArea::eventFilter(watched, event);
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (type) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) break;
      dragStartX_ = mouse->globalPosition().x();
      dragStartHeaderWidth_ = state_.timelineHeaderWidth();
      return true;
    case QEvent::MouseMove: {
      if (!(mouse->buttons() & Qt::LeftButton)) break;
      const double dx = mouse->globalPosition().x() - dragStartX_;
      if (!draggingHeader_ && std::abs(dx) < 1) return true;
      draggingHeader_ = true;
      const double width = std::max(60.0, std::min(200.0, dragStartHeaderWidth_ + dx));
      state_.setTimelineHeaderWidth(width);
      relayout();
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (mouse->button() != Qt::LeftButton || !draggingHeader_) break;
      draggingHeader_ = false;
      // The column's width is saved with the project.
      state_.setHasUnsavedChanges(true);
      relayout();
      return true;
    default:
      break;
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

}  // namespace korvane::ui::timeline
