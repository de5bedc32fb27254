#pragma once

// The editor's undo history: snapshots of the undoable part of a project (the
// region lists, the annotations and four webcam values), kept in the records
// the project file uses, so a snapshot shares nothing with the live state.

#include <cstddef>
#include <optional>
#include <vector>

#include "model/annotation_data.h"
#include "model/project_records.h"

namespace korvane {

struct EditorSnapshot {
  std::vector<ZoomRegionData> zoomRegions;
  std::vector<TrimRegionData> trimRegions;
  std::vector<SpeedRegionData> speedRegions;
  std::vector<AnnotationData> annotations;
  std::vector<CameraPositionData> cameraPositions;
  std::vector<AudioGainRegionData> micGainRegions;
  std::vector<AudioGainRegionData> systemGainRegions;
  double webcamPositionX = 0.0;
  double webcamPositionY = 0.0;
  double webcamBaseOpacity = 0.0;
  double webcamSize = 0.0;

  friend bool operator==(const EditorSnapshot&, const EditorSnapshot&) = default;
};

// Undo and redo lists of snapshots, at most 50 undo levels. Every push forgets
// what could be redone.
class EditorUndoStack {
 public:
  static constexpr std::size_t maxHistory = 50;

  // Records an undo point; the oldest is dropped beyond maxHistory.
  void pushUndo(EditorSnapshot snapshot);
  // The snapshot to go back to, filing `current` for redo; nothing (and no
  // change) when there is nothing to undo.
  std::optional<EditorSnapshot> undo(EditorSnapshot current);
  // The snapshot to go forward to, filing `current` for undo; nothing (and no
  // change) when there is nothing to redo.
  std::optional<EditorSnapshot> redo(EditorSnapshot current);

 private:
  std::vector<EditorSnapshot> undoStack_;  // oldest first
  std::vector<EditorSnapshot> redoStack_;  // oldest first
};

}  // namespace korvane
