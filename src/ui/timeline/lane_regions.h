#pragma once

// Helpers the region lanes share: their regions as pills, finding a region
// by its identifier, the move and resize of a region's span, and the drag
// of its fades.

#include <QString>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "ui/timeline/pill_lane.h"
#include "ui/timeline/timeline_helpers.h"

namespace korvane::ui::timeline {

inline QString qtext(const std::string& s) {
  return QString::fromStdString(s);
}

inline std::optional<Uuid> selectedOf(const EditorState& state, InspectorSelection::Kind kind) {
  const InspectorSelection& selection = state.inspectorSelection();
  if (selection.kind != kind) return std::nullopt;
  return selection.id;
}

// The element of a kind (RegionKind) its lane shows as selected: its own mark, where the kind has one,
// else the inspector's selection.
template <class K>
std::optional<Uuid> markedOf(const EditorState& state) {
  if constexpr (K::highlight != nullptr)
    return state.highlighted(K::highlight);
  else
    return selectedOf(state, K::kind);
}

// The look of pills with fade knobs.
inline PillLane::Look fadingPillLook() {
  PillLane::Look l;
  l.minPillWidth = 30;
  l.knobDiameter = 10;
  l.knobInset = 6;
  l.grip = QColor(0, 0, 0, 102);
  return l;
}

// The regions' rows: overlapping regions on different ones.
template <class Region>
LanePacking packedRows(const std::vector<Region>& regions) {
  return computeLanes(
      regions, [](const Region& r) { return r.startTime; }, [](const Region& r) { return r.endTime; });
}

// The regions packed into rows, in list order.
template <class Region>
std::vector<PillLane::Pill> packedPills(const std::vector<Region>& regions,
                                        const std::optional<Uuid>& selected) {
  const LanePacking packing = packedRows(regions);
  std::vector<PillLane::Pill> pills;
  for (const Region& r : regions) {
    PillLane::Pill p;
    p.id = r.id;
    p.start = r.startTime;
    p.end = r.endTime;
    auto row = packing.lanes.find(r.id);
    p.centerY =
        PillLane::kRowHeight / 2 + (row == packing.lanes.end() ? 0 : row->second) * PillLane::kRowHeight;
    p.selected = selected && *selected == r.id;
    pills.push_back(p);
  }
  return pills;
}

template <class Region>
Region* findRegion(std::vector<Region>& list, const Uuid& id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const Region& r) { return r.id == id; });
  return found == list.end() ? nullptr : &*found;
}

template <class Region>
const Region* findRegion(const std::vector<Region>& list, const Uuid& id) {
  auto found = std::find_if(list.begin(), list.end(), [&](const Region& r) { return r.id == id; });
  return found == list.end() ? nullptr : &*found;
}

// The regions that fade, packed into rows, with their fades.
template <class Region>
std::vector<PillLane::Pill> packedFadingPills(const std::vector<Region>& regions,
                                              const std::optional<Uuid>& selected) {
  std::vector<PillLane::Pill> pills = packedPills(regions, selected);
  for (PillLane::Pill& p : pills) {
    if (const Region* r = findRegion(regions, p.id)) {
      p.fadeIn = r->fadeInDuration;
      p.fadeOut = r->fadeOutDuration;
    }
  }
  return pills;
}

// A move or an edge drag of a region's span: the move keeps the length the
// region had when the drag began and stays inside the recording; the edges
// keep `minLength` between them. False for any other part.
template <class Region>
bool applySpanDrag(Region& region, const PillLane::Drag& d, double duration, double minLength) {
  switch (d.hit.part) {
    case PillLane::Part::pill: {
      const Span span = movedSpan(d.atStart.start, d.length(), d.dt(), duration);
      region.startTime = span.start;
      region.endTime = span.end;
      return true;
    }
    case PillLane::Part::leftHandle:
      region.startTime = resizedStart(d.time(), region.endTime, minLength);
      return true;
    case PillLane::Part::rightHandle:
      region.endTime = resizedEnd(d.time(), region.startTime, duration, minLength);
      return true;
    default:
      return false;
  }
}

// A drag of a fade knob: the fade reaches from the region's edge to the
// pointer, at most half the region. False for any other part.
template <class Region>
bool applyFadeDrag(Region& region, const PillLane::Drag& d) {
  const double length = region.endTime - region.startTime;
  switch (d.hit.part) {
    case PillLane::Part::fadeIn:
      region.fadeInDuration = clampedFade(d.time() - region.startTime, length);
      return true;
    case PillLane::Part::fadeOut:
      region.fadeOutDuration = clampedFade(region.endTime - d.time(), length);
      return true;
    default:
      return false;
  }
}

}  // namespace korvane::ui::timeline
