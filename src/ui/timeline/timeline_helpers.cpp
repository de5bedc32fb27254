#include "ui/timeline/timeline_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>

namespace korvane::ui::timeline {

namespace {

std::string format(const char* pattern, auto... values) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

bool overlaps(double aStart, double aEnd, double bStart, double bEnd) {
  return aStart < bEnd && bStart < aEnd;
}

}  // namespace

std::string timelineFormatTime(double seconds) {
  // Work in whole hundredths so that the seconds never round up to 60.
  const auto hundredths = static_cast<std::int64_t>(std::llround(seconds * 100.0));
  const std::int64_t magnitude = hundredths < 0 ? -hundredths : hundredths;
  const std::int64_t minutes = magnitude / 6000;
  const std::int64_t rest = magnitude % 6000;
  return format("%s%lld:%02lld.%02lld", hundredths < 0 ? "-" : "", static_cast<long long>(minutes),
                static_cast<long long>(rest / 100), static_cast<long long>(rest % 100));
}

std::string percentLabel(double level) {
  if (level == 1.0) return "100%";
  return format("%lld%%", static_cast<long long>(std::trunc(level * 100.0 + (level >= 0 ? 1e-9 : -1e-9))));
}

TickSpacing tickSpacing(double pixelsPerSecond) {
  // Label steps that read well on a clock, with the ticks between labels. The plainest step
  // that puts labels 80 to 150 pixels apart is taken; the others ("filler", each less than
  // 1.875 times the step before it) close the gaps between plain ones.
  struct Step {
    double seconds;
    int divisions;
    bool filler;
  };
  static constexpr Step kSteps[] = {
      {0.25, 5, false},  {0.4, 4, true},    {0.5, 5, false},   {0.75, 3, true},   {1, 4, false},
      {1.5, 3, false},   {2, 4, false},     {3, 3, true},      {5, 5, false},     {6, 3, true},
      {10, 5, false},    {15, 3, false},    {20, 4, false},    {30, 3, false},    {40, 4, true},
      {60, 4, false},    {90, 3, true},     {120, 4, false},   {180, 3, true},    {300, 5, false},
      {450, 3, true},    {600, 4, false},   {900, 3, false},   {1200, 4, false},  {1800, 3, false},
      {2700, 3, true},   {3600, 4, false},  {5400, 3, true},   {7200, 4, false},  {10800, 3, false},
      {14400, 4, false}, {21600, 3, false}, {28800, 4, false}, {43200, 3, false}, {86400, 4, false}};
  constexpr double kLeastLabelGap = 80;
  constexpr double kLargestLabelGap = 150;
  auto first = [&](bool fillersToo) -> const Step* {
    for (const Step& step : kSteps) {
      const double gap = step.seconds * pixelsPerSecond;
      if ((fillersToo || !step.filler) && gap >= kLeastLabelGap && gap <= kLargestLabelGap) return &step;
    }
    return nullptr;
  };
  const Step* chosen = pixelsPerSecond > 0 ? first(false) : nullptr;
  if (!chosen && pixelsPerSecond > 0) chosen = first(true);
  if (!chosen) {
    // Past either end of the list: the step nearest the gaps wanted.
    chosen =
        pixelsPerSecond * kSteps[0].seconds > kLargestLabelGap ? &kSteps[0] : &kSteps[std::size(kSteps) - 1];
  }
  return {chosen->seconds / chosen->divisions, chosen->seconds};
}

std::vector<RulerTick> rulerTicks(double duration, double pixelsPerSecond) {
  std::vector<RulerTick> ticks;
  if (!(duration >= 0.0)) return ticks;
  const TickSpacing spacing = tickSpacing(pixelsPerSecond);
  // Counted in whole intervals, so that long recordings gather no drift.
  const auto count = static_cast<std::int64_t>(std::floor(duration / spacing.interval + 1e-9));
  ticks.reserve(static_cast<std::size_t>(count) + 1);
  const auto divisions = static_cast<std::int64_t>(std::llround(spacing.major / spacing.interval));
  // Labels of a step under a second show hundredths (or tenths) where they fall between
  // whole seconds: "0:00", "0:00.25", "0:00.50".
  const bool hundredths = std::llround(spacing.major * 100) % 10 != 0;
  for (std::int64_t i = 0; i <= count; ++i) {
    const double t = static_cast<double>(i) * spacing.interval;
    RulerTick tick;
    tick.x = pixelsPerSecond * t;
    tick.major = i % divisions == 0;
    if (tick.major) {
      const auto centis = static_cast<long long>(std::llround(t * 100));
      const long long whole = centis / 100;
      tick.label = format("%lld:%02lld", whole / 60, whole % 60);
      if (centis % 100 != 0)
        tick.label += hundredths ? format(".%02lld", centis % 100) : format(".%lld", (centis % 100) / 10);
    }
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

std::string clickHelpText(const render::ClickMarker& marker) {
  std::string text = format("Mouse click at %.2fs", marker.time);
  if (!marker.isEnabled) {
    text += " (disabled)";
  } else if (!marker.inBounds) {
    text += " (outside recording frame)";
  }
  return text + "\nRight-click to toggle";
}

WaveformLayout waveformLayout(const std::vector<float>* samples, double samplesPerSecond, double duration,
                              double width, double height, double fromX, double toX) {
  WaveformLayout layout;
  if (!(width > 0.0) || !(height > 0.0)) return layout;
  if (samples == nullptr || samples->empty() || !(samplesPerSecond > 0.0)) {
    layout.placeholder = WaveformBar{0.0, height / 2.0 - 0.5, width, 1.0, 0.2};
    return layout;
  }
  const auto count = static_cast<std::int64_t>(width / 2.5);
  if (count < 1) return layout;
  const auto sampleCount = static_cast<std::int64_t>(samples->size());
  const double covered = duration > 0.0 ? duration : static_cast<double>(sampleCount) / samplesPerSecond;
  const double perBar = covered / static_cast<double>(count);
  const double tallest = 0.85 * height;
  // Bar i spans [2.5 i, 2.5 i + 1.5).
  const std::int64_t begin = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::floor((std::max(fromX, 0.0) - 1.5) / 2.5)), 0, count);
  const std::int64_t end =
      std::isfinite(toX) ? std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(toX / 2.5)), 0, count)
                         : count;
  layout.bars.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
  for (std::int64_t i = begin; i < end; ++i) {
    const double t0 = perBar * static_cast<double>(i);
    const double t1 = t0 + perBar;
    const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(t0 * samplesPerSecond));
    const std::int64_t last = std::min(sampleCount - 1, static_cast<std::int64_t>(t1 * samplesPerSecond));
    double peak = 0.0;
    for (std::int64_t k = first; k <= last; ++k) peak = std::max(peak, static_cast<double>((*samples)[k]));
    const double barHeight = std::max(1.5, tallest * peak);
    layout.bars.push_back(
        {2.5 * static_cast<double>(i), (height - barHeight) / 2.0, 1.5, barHeight, 0.35 + 0.45 * peak});
  }
  return layout;
}

void repelFromDragged(const Uuid& draggedID, int pushDirection, std::vector<AnnotationModel>& annotations) {
  if (pushDirection == 0) return;
  std::set<Uuid> visited{draggedID};
  std::deque<Uuid> queue{draggedID};
  while (!queue.empty()) {
    const Uuid id = queue.front();
    queue.pop_front();
    auto found =
        std::find_if(annotations.begin(), annotations.end(), [&](const auto& a) { return a.id == id; });
    if (found == annotations.end()) continue;
    const int pusherLane = found->lane;
    const double pusherStart = found->startTime;
    const double pusherEnd = found->endTime;
    for (AnnotationModel& other : annotations) {
      if (other.id == id || visited.contains(other.id)) continue;
      if (other.lane != pusherLane || !overlaps(other.startTime, other.endTime, pusherStart, pusherEnd))
        continue;
      const int lane = other.lane + pushDirection;
      other.lane = lane < 0 ? other.lane + 1 : lane;
      visited.insert(other.id);
      queue.push_back(other.id);
    }
  }
}

void compactLanes(std::vector<AnnotationModel>& annotations) {
  std::vector<std::size_t> order(annotations.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const AnnotationModel& x = annotations[a];
    const AnnotationModel& y = annotations[b];
    if (x.lane != y.lane) return x.lane < y.lane;
    return x.startTime < y.startTime;
  });
  std::map<int, std::vector<std::pair<double, double>>> placed;
  for (std::size_t index : order) {
    AnnotationModel& annotation = annotations[index];
    int lane = 0;
    for (;; ++lane) {
      const auto& spans = placed[lane];
      const bool busy = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
        return overlaps(span.first, span.second, annotation.startTime, annotation.endTime);
      });
      if (!busy) break;
    }
    annotation.lane = lane;
    placed[lane].emplace_back(annotation.startTime, annotation.endTime);
  }
}

double clampedTime(double x, double pixelsPerSecond, double latest) {
  if (!(pixelsPerSecond > 0)) return 0.0;
  const double t = x / pixelsPerSecond;
  if (std::isnan(t)) return 0.0;
  return std::max(0.0, std::min(t, latest));
}

std::optional<Span> addedSpan(double time, double duration, double length, double minLength) {
  if (!std::isfinite(time) || !(duration >= minLength)) return std::nullopt;
  const double start = std::clamp(time, 0.0, duration - minLength);
  return Span{start, std::min(duration, start + length)};
}

Span movedSpan(double originStart, double length, double dt, double duration) {
  const double latest = std::max(0.0, duration - length);
  double start = originStart + dt;
  if (std::isnan(start)) start = 0.0;
  start = std::clamp(start, 0.0, latest);
  return {start, start + length};
}

double resizedStart(double time, double end, double minLength) {
  if (std::isnan(time)) time = 0.0;
  return std::max(0.0, std::min(end - minLength, time));
}

double resizedEnd(double time, double start, double duration, double minLength) {
  if (std::isnan(time)) time = start;
  return std::max(start + minLength, std::min(duration, time));
}

double clampedFade(double seconds, double length) {
  if (std::isnan(seconds)) return 0.0;
  return std::max(0.0, std::min(0.5 * length, seconds));
}

MusicEdge musicResizedStart(double time, double start, double end, double clipStart) {
  constexpr double kMinimum = 0.2;
  if (std::isnan(time)) time = 0.0;
  const double earliest = std::max(0.0, start - clipStart);
  const double newStart = std::max(earliest, std::min(end - kMinimum, time));
  return {newStart, std::max(0.0, clipStart + newStart - start)};
}

double musicResizedEnd(double time, double start, double clipStart, double fileDuration, double duration) {
  constexpr double kMinimum = 0.2;
  if (std::isnan(time)) time = start;
  return std::max(start + kMinimum, std::min(start + fileDuration - clipStart, std::min(time, duration)));
}

int rowDelta(double dy, double rowHeight) {
  if (!(rowHeight > 0) || !std::isfinite(dy)) return 0;
  return static_cast<int>(std::round(dy / rowHeight));
}

}  // namespace korvane::ui::timeline

namespace korvane::ui::timeline {
std::optional<double> followScrollTarget(double playheadX, double scrollX, double visibleWidth,
                                         double duration, double pixelsPerSecond) {
  if (playheadX - scrollX < visibleWidth - 10.0) return std::nullopt;
  double target = playheadX - visibleWidth * 0.125;
  const double last = duration * pixelsPerSecond - visibleWidth;
  if (target > last && last > 0.0) target = last;
  return std::max(0.0, target);
}
}  // namespace korvane::ui::timeline
