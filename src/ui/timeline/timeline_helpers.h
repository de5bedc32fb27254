#pragma once

// The timeline's arithmetic, kept apart from the widgets: packing regions into
// rows, the time texts, the ruler's ticks, the click markers' help text, the
// waveform's bars, the annotation rows' repel and compaction, and the gain
// regions' gestures. Plain functions; the widgets only draw what they return.

#include <QRectF>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "model/annotation.h"
#include "model/uuid.h"
#include "render/render_queries.h"

namespace korvane::ui::timeline {

// Horizontal scale: points per second of recording at a timeline zoom.
inline double pixelsPerSecond(double timelineZoom) {
  return std::max(timelineZoom * 80.0, 10.0);
}

// Rows of one lane: every item's row (0 at the top) and how many rows there
// are (at least 1). Items are placed by start time (equal starts keep their
// order), each in the topmost row whose last item ends at or before its start.
struct LanePacking {
  std::map<Uuid, int> lanes;
  int count = 1;
};

template <class Item, class Start, class End>
LanePacking computeLanes(const std::vector<Item>& items, Start startTime, End endTime) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return startTime(items[a]) < startTime(items[b]); });
  LanePacking packing;
  std::vector<double> rowEnds;
  for (std::size_t index : order) {
    const Item& item = items[index];
    const double start = startTime(item);
    auto row = std::find_if(rowEnds.begin(), rowEnds.end(), [&](double end) { return end <= start; });
    int rowIndex = 0;
    if (row == rowEnds.end()) {
      rowEnds.push_back(endTime(item));
      rowIndex = static_cast<int>(rowEnds.size()) - 1;
    } else {
      *row = endTime(item);
      rowIndex = static_cast<int>(row - rowEnds.begin());
    }
    packing.lanes[item.id] = rowIndex;
  }
  packing.count = std::max(1, static_cast<int>(rowEnds.size()));
  return packing;
}

// "m:ss.hh" for the lanes' menus; rounded to hundredths first, so 59.996 reads
// "1:00.00". Minutes are not limited (3725 reads "62:05.00").
std::string timelineFormatTime(double seconds);

// A whole percentage for a level: "100%" at exactly 1, else the level × 100
// cut to a whole number, without floating-point artefacts (0.29 reads "29%").
std::string percentLabel(double level);

// The ruler: tick spacing from the scale, and every tick up to `duration`. Labels lie 80 to
// 150 pixels apart at a step that reads well (¼ s … 1 day), with 3 to 5 ticks between them.
struct TickSpacing {
  double interval = 0.0;  // between ticks
  double major = 0.0;     // between labelled ticks
};
TickSpacing tickSpacing(double pixelsPerSecond);

struct RulerTick {
  double x = 0.0;
  bool major = false;
  std::string label;  // "m:ss" (with ".ff" or ".f" between whole seconds), major ticks only
};
std::vector<RulerTick> rulerTicks(double duration, double pixelsPerSecond);

// Hover help of a click marker.
std::string clickHelpText(const render::ClickMarker& marker);

// Waveform bars for a view `width` × `height`: empty samples (or no data yet)
// give the placeholder line instead.
struct WaveformBar {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double opacity = 0.0;
};
struct WaveformLayout {
  std::vector<WaveformBar> bars;
  std::optional<WaveformBar> placeholder;  // a 1-point line at mid-height
};
// `samples` is nullptr while there is no loaded data. `duration` ≤ 0 covers
// the samples' own length. Only the bars that reach into [fromX, toX) are made
// (a repaint of a few points needs a few bars); each is what it is in the whole.
WaveformLayout waveformLayout(const std::vector<float>* samples, double samplesPerSecond, double duration,
                              double width, double height, double fromX = 0.0,
                              double toX = std::numeric_limits<double>::infinity());

// Annotation rows while a pill is dragged up or down: pushes the annotations
// that collide with the dragged one (same row, overlapping) one row in
// `pushDirection` (+1 down, -1 up; row 0 pushed up goes to 1), breadth first,
// each at most once. The dragged annotation stays.
void repelFromDragged(const Uuid& draggedID, int pushDirection, std::vector<AnnotationModel>& annotations);
// After the drag: every annotation on the lowest row free for it, placed in
// the order of its old row and then its start.
void compactLanes(std::vector<AnnotationModel>& annotations);

// Region gestures shared by every pill lane. Each kind of region has its own
// shortest length (`minLength`); a gesture never leaves a region shorter than
// that, never moves it out of the recording and never gives a start below 0.
struct Span {
  double start = 0.0;
  double end = 0.0;
  friend bool operator==(const Span&, const Span&) = default;
};
// The latest start a new region may have: `minLength` before the end.
// The part of a long shape `shape` (a band, a bar with rounded ends) worth drawing when only
// `exposed` is repainted: cut `margin` beyond it on either side, so that the ends the cut makes
// fall outside what is repainted. The whole shape when `exposed` is empty.
inline QRectF shapeNear(const QRectF& shape, const QRectF& exposed, double margin) {
  if (exposed.isEmpty()) return shape;
  const double left = std::max(shape.left(), exposed.left() - margin);
  const double right = std::min(shape.right(), exposed.right() + margin);
  if (right <= left) return QRectF(shape.left(), shape.top(), 0, shape.height());
  return QRectF(left, shape.top(), right - left, shape.height());
}

inline double latestStart(double duration, double minLength) {
  return std::max(0.0, duration - minLength);
}
// A time taken from a pointer x (seconds), clamped into 0…latest; 0 when the
// scale is not positive or the quotient is not a number.
double clampedTime(double x, double pixelsPerSecond, double latest);
// A new region at `time`, `length` long (less near the end), starting no
// later than `minLength` before the end; nothing when the recording is
// shorter than that.
std::optional<Span> addedSpan(double time, double duration, double length, double minLength);
// A move by `dt` seconds of a region that began the drag at `originStart`
// with `length`: the length stays, the start within 0…duration − length.
Span movedSpan(double originStart, double length, double dt, double duration);
// The left handle at `time`: at most `minLength` before the end; the clamp at
// 0 comes last, so the start is never negative.
double resizedStart(double time, double end, double minLength);
// The right handle at `time`: at most the recording's end, at least
// `minLength` after the start.
double resizedEnd(double time, double start, double duration, double minLength);
// A fade dragged to `seconds`: 0…half the region's `length`.
double clampedFade(double seconds, double length);

// A music region's left edge at `time`: it trims the file, so it never goes
// before the file's beginning (start − clipStart) nor below 0, and stays
// 0.2 s before the end; the clip start moves with it.
struct MusicEdge {
  double start = 0.0;
  double clipStart = 0.0;
  friend bool operator==(const MusicEdge&, const MusicEdge&) = default;
};
MusicEdge musicResizedStart(double time, double start, double end, double clipStart);
// Its right edge: stops at the recording's end and at the file's end, and
// stays 0.2 s after the start.
double musicResizedEnd(double time, double start, double clipStart, double fileDuration, double duration);

// An annotation pill dragged `dy` points down: how many rows it moves
// (halves away from zero), and which way the annotations it meets give way
// (+1 down while it stays or rises, −1 up while it sinks).
int rowDelta(double dy, double rowHeight);
inline int pushDirection(int delta) {
  return delta <= 0 ? +1 : -1;
}

// Gain regions on an audio lane.
namespace gain {
inline constexpr double kMinimumLength = 0.3;
inline constexpr double kDefaultLength = 3.0;
inline constexpr double kMinimumPillWidth = 36.0;
inline constexpr double kRangeTextWidth = 70.0;
inline constexpr double kDefaultGain = 0.5;
}  // namespace gain

}  // namespace korvane::ui::timeline

namespace korvane::ui::timeline {
// While playing: the scroll position that brings the playhead back to one
// eighth of the visible width once it comes within 10 points of the right
// edge, stopping where the recording's end meets that edge; nothing while it
// is still well inside.
std::optional<double> followScrollTarget(double playheadX, double scrollX, double visibleWidth,
                                         double duration, double pixelsPerSecond);
}  // namespace korvane::ui::timeline
