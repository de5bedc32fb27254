#pragma once

// Every kind of region or overlay that the timeline places and the inspector
// selects, described once. Each row names
//   X(kind, Model, list, List, "Title", "noun", copyable, deleteKey, highlight, remove)
//   kind       its InspectorSelection::Kind (a kind that carries an identifier)
//   Model      the editor's model; its stored record and the conversions both
//              ways are the overloads toData/loadRecord of region_conversion.h
//              for that model, named in the project file's table
//              (KORVANE_PROJECT_SETTINGS, converter Records)
//   list       its list in TimelineRegions, List its setter's suffix
//   "Title"    the inspector's title for it; "noun" what messages call one
//   copyable   whether the timeline clipboard takes it (TimelineClipboardItem)
//   deleteKey  whether the Delete key removes the selected one (a camera
//              position goes only from its lane's menu)
//   highlight  the EditorSelection member that marks it selected on its lane
//              apart from the inspector's selection, or nullptr
//   remove     the EditorState member that removes one (with what goes with it)
//
// Everything that used to switch over the selection's kind asks this table:
// the selection's checks, Delete, the clipboard, the inspector's titles and
// sections, the timeline's lanes. A new kind is a new row (with its model, its
// record and, where it has one, its lane look and inspector section).

#include <optional>
#include <utility>
#include <vector>

#include "editor/editor_snapshot.h"
#include "editor/inspector_selection.h"
#include "model/annotation.h"
#include "model/code_typing_region.h"
#include "model/editor_settings.h"
#include "model/regions.h"

namespace korvane {

#define KORVANE_REGION_KINDS(X)                                                                              \
  X(cameraPosition, CameraPositionModel, cameraPositions, CameraPositions, "Camera Position",                \
    "camera position", true, false, &EditorSelection::cameraPosition, removeCameraPosition)                  \
  X(zoomRegion, ZoomRegionModel, zoomRegions, ZoomRegions, "Zoom", "zoom region", true, true,                \
    &EditorSelection::zoomRegion, removeZoomRegion)                                                          \
  X(speedRegion, SpeedRegionModel, speedRegions, SpeedRegions, "Speed", "speed region", true, true, nullptr, \
    removeSpeedRegion)                                                                                       \
  X(trimRegion, TrimRegionModel, trimRegions, TrimRegions, "Trim", "trim region", false, true, nullptr,      \
    removeTrimRegion)                                                                                        \
  X(micGainRegion, AudioGainRegionModel, micGainRegions, MicGainRegions, "Gain", "microphone gain region",   \
    false, true, nullptr, removeMicGainRegion)                                                               \
  X(systemGainRegion, AudioGainRegionModel, systemGainRegions, SystemGainRegions, "Gain",                    \
    "system audio gain region", false, true, nullptr, removeSystemGainRegion)                                \
  X(musicRegion, BGMusicRegionModel, musicRegions, MusicRegions, "Music", "music region", false, true,       \
    nullptr, removeMusicRegion)                                                                              \
  X(annotation, AnnotationModel, annotations, Annotations, "Annotation", "annotation", true, true,           \
    &EditorSelection::annotation, removeAnnotation)                                                          \
  X(codeTyping, CodeTypingRegionModel, codeTypingRegions, CodeTypingRegions, "Code Typing",                  \
    "code-typing region", true, true, &EditorSelection::codeTyping, removeCodeTypingRegion)

// What a row says, as types: RegionKind<InspectorSelection::Kind::zoomRegion>.
template <InspectorSelection::Kind K>
struct RegionKind;

#define KORVANE_REGION_KIND_TRAITS(kind_, Model_, list_, List, title_, noun_, copyable_, deleteKey_, \
                                   highlight_, remove)                                               \
  template <>                                                                                        \
  struct RegionKind<InspectorSelection::Kind::kind_> {                                               \
    using Model = Model_;                                                                            \
    static constexpr InspectorSelection::Kind kind = InspectorSelection::Kind::kind_;                \
    static constexpr const char* title = title_;                                                     \
    static constexpr const char* noun = noun_;                                                       \
    static constexpr bool copyable = copyable_;                                                      \
    static constexpr bool deleteKey = deleteKey_;                                                    \
    static constexpr std::optional<Uuid> EditorSelection::*highlight = highlight_;                   \
    static const std::vector<Model>& list(const TimelineRegions& regions) { return regions.list_; }  \
    static std::vector<Model>& list(TimelineRegions& regions) { return regions.list_; }              \
  };
KORVANE_REGION_KINDS(KORVANE_REGION_KIND_TRAITS)
#undef KORVANE_REGION_KIND_TRAITS

// Calls f.template operator()<RegionKind<kind>>() for a kind of the table and
// returns what it returns; `otherwise` for any other kind (the fixed panels).
template <class Result, class F>
Result visitRegionKind(InspectorSelection::Kind kind, Result otherwise, F&& f) {
  switch (kind) {
#define KORVANE_REGION_KIND_CASE(kind_, ...) \
  case InspectorSelection::Kind::kind_:      \
    return std::forward<F>(f).template operator()<RegionKind<InspectorSelection::Kind::kind_>>();
    KORVANE_REGION_KINDS(KORVANE_REGION_KIND_CASE)
#undef KORVANE_REGION_KIND_CASE
    default:
      return otherwise;
  }
}

// Calls f.template operator()<RegionKind<kind>>() for every kind of the table, in its order.
template <class F>
void forEachRegionKind(F&& f) {
#define KORVANE_REGION_KIND_EACH(kind_, ...) \
  f.template operator()<RegionKind<InspectorSelection::Kind::kind_>>();
  KORVANE_REGION_KINDS(KORVANE_REGION_KIND_EACH)
#undef KORVANE_REGION_KIND_EACH
}

// The inspector's title for a region kind; nothing for the fixed panels.
inline const char* regionKindTitle(InspectorSelection::Kind kind) {
  return visitRegionKind<const char*>(kind, nullptr, []<class K>() { return K::title; });
}

// The region of the list of `selection`'s kind with its identifier, or null.
template <class K>
const typename K::Model* findRegion(const TimelineRegions& regions, const Uuid& id) {
  for (const auto& region : K::list(regions)) {
    if (region.id == id) return &region;
  }
  return nullptr;
}

// True when `selection` names a region that is there; true for the fixed panels.
inline bool namesExistingRegion(const TimelineRegions& regions, const InspectorSelection& selection) {
  return visitRegionKind<bool>(selection.kind, true,
                               [&]<class K>() { return findRegion<K>(regions, selection.id) != nullptr; });
}

}  // namespace korvane
