// The editor's own clipboard for timeline elements: copy the selected
// element, paste a duplicate at the playhead, paste its look onto the
// selected element of the same kind.

#include <algorithm>
#include <optional>
#include <type_traits>
#include <variant>

#include "editor/editor_state.h"

namespace korvane {

namespace {

// The place of Model among the clipboard's alternatives.
template <class Model, std::size_t I = 0>
constexpr std::size_t alternativeOf() {
  using Element = TimelineClipboardItem::Element;
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Element>, Model>)
    return I;
  else
    return alternativeOf<Model, I + 1>();
}

// The clipboard's kind for a selection of a copyable kind.
std::optional<TimelineClipboardItem::Kind> clipboardKind(InspectorSelection::Kind kind) {
  using Result = std::optional<TimelineClipboardItem::Kind>;
  return visitRegionKind<Result>(kind, std::nullopt, []<class K>() -> Result {
    if constexpr (K::copyable)
      return static_cast<TimelineClipboardItem::Kind>(alternativeOf<typename K::Model>());
    return std::nullopt;
  });
}

// The first element of `list` with the id, or the end.
template <class Element>
auto findById(std::vector<Element>& list, const Uuid& id) {
  return std::find_if(list.begin(), list.end(), [&](const Element& e) { return e.id == id; });
}

template <class Element>
std::optional<TimelineClipboardItem> copyOf(std::vector<Element> list, const Uuid& id) {
  auto found = findById(list, id);
  if (found == list.end()) return std::nullopt;
  return TimelineClipboardItem{*found};
}

}  // namespace

bool EditorState::copySelectedToClipboard() {
  const InspectorSelection selection = inspectorSelection_;
  std::optional<TimelineClipboardItem> item =
      visitRegionKind<std::optional<TimelineClipboardItem>>(selection.kind, std::nullopt, [&]<class K>() {
        if constexpr (K::copyable) return copyOf(K::list(regions_), selection.id);
        return std::optional<TimelineClipboardItem>();
      });
  if (!item) return false;
  setTimelineClipboard(std::move(item));
  return true;
}

bool EditorState::pasteFromClipboardAtCurrentTime() {
  EditScope scope = beginEdit("Paste");
  if (!timelineClipboard_) return false;
  const TimelineClipboardItem item = *timelineClipboard_;
  const double start = clock_.currentTime();

  // Moves a fresh element to the playhead with the carried element's length;
  // false when that span would be empty (a carried element that ends before
  // it starts), so such an element is never stored.
  auto place = [&](auto& fresh, const auto& carried) {
    fresh.startTime = start;
    fresh.endTime = start + (carried.endTime - carried.startTime);
    return fresh.endTime > fresh.startTime;
  };

  if (const auto* carried = item.get<ZoomRegionModel>()) {
    ZoomRegionModel region;
    if (!place(region, *carried)) return false;
    applyProperties(region, *carried);
    if (!region.canZoom()) return false;
    std::vector<ZoomRegionModel> list = regions_.zoomRegions;
    list.push_back(region);
    setZoomRegions(std::move(list));
    select(InspectorSelection::zoomRegion(region.id));
  } else if (const auto* carried = item.get<SpeedRegionModel>()) {
    SpeedRegionModel region;
    if (!place(region, *carried)) return false;
    applyProperties(region, *carried);
    std::vector<SpeedRegionModel> list = regions_.speedRegions;
    list.push_back(region);
    setSpeedRegions(std::move(list));
    select(InspectorSelection::speedRegion(region.id));
  } else if (const auto* carried = item.get<CameraPositionModel>()) {
    CameraPositionModel position;
    if (!place(position, *carried)) return false;
    applyProperties(position, *carried);
    std::vector<CameraPositionModel> list = regions_.cameraPositions;
    list.push_back(position);
    setCameraPositions(std::move(list));
    select(InspectorSelection::cameraPosition(position.id));
  } else if (const auto* carried = item.get<AnnotationModel>()) {
    AnnotationModel annotation(carried->type, 0, 0, carried->parent, carried->x, carried->y, carried->width,
                               carried->height);
    if (!place(annotation, *carried)) return false;
    applyProperties(annotation, *carried);
    annotation.lane = carried->lane;
    std::vector<AnnotationModel> list = regions_.annotations;
    list.push_back(annotation);
    setAnnotations(std::move(list));
    select(InspectorSelection::annotation(annotation.id));
  } else if (const auto* carried = item.get<CodeTypingRegionModel>()) {
    CodeTypingRegionModel region;
    if (!place(region, *carried)) return false;
    region.parent = carried->parent;
    region.x = carried->x;
    region.y = carried->y;
    region.width = carried->width;
    region.height = carried->height;
    applyProperties(region, *carried);
    std::vector<CodeTypingRegionModel> list = regions_.codeTypingRegions;
    list.push_back(region);
    setCodeTypingRegions(std::move(list));
    select(InspectorSelection::codeTyping(region.id));
  } else {
    return false;
  }
  return true;
}

bool EditorState::pastePropertiesIntoSelected() {
  EditScope scope = beginEdit("Paste Properties");
  if (!timelineClipboard_) return false;
  const TimelineClipboardItem item = *timelineClipboard_;
  const InspectorSelection selection = inspectorSelection_;
  if (clipboardKind(selection.kind) != item.kind()) return false;

  // Applies the carried look to the selected element of `list`; false when
  // no element has the selected id or `accepts` refuses the pair.
  auto transfer = [&](auto list, const auto& carried, auto accepts, auto store) {
    auto target = findById(list, selection.id);
    if (target == list.end() || !accepts(*target, carried)) return false;
    applyProperties(*target, carried);
    const auto changed = *target;
    store(std::move(list), changed);
    return true;
  };
  auto any = [](const auto&, const auto&) { return true; };

  bool done = false;
  if (const auto* carried = item.get<ZoomRegionModel>()) {
    done = transfer(regions_.zoomRegions, *carried, any,
                    [&](auto list, const auto&) { setZoomRegions(std::move(list)); });
  } else if (const auto* carried = item.get<SpeedRegionModel>()) {
    done = transfer(regions_.speedRegions, *carried, any,
                    [&](auto list, const auto&) { setSpeedRegions(std::move(list)); });
  } else if (const auto* carried = item.get<CameraPositionModel>()) {
    done = transfer(regions_.cameraPositions, *carried, any,
                    [&](auto list, const auto&) { setCameraPositions(std::move(list)); });
  } else if (const auto* carried = item.get<AnnotationModel>()) {
    done = transfer(
        regions_.annotations, *carried,
        [](const AnnotationModel& target, const AnnotationModel& source) {
          return target.type == source.type;
        },
        [&](auto list, const auto&) { setAnnotations(std::move(list)); });
  } else if (const auto* carried = item.get<CodeTypingRegionModel>()) {
    done = transfer(regions_.codeTypingRegions, *carried, any,
                    [&](auto list, const auto&) { setCodeTypingRegions(std::move(list)); });
  }
  if (!done) return false;
  return true;
}

}  // namespace korvane
