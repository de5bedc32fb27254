#pragma once

// What an undo step takes and gives back: every setting group the project
// stores (canvas, cursor, caption style, webcam, audio mix, the timeline's
// regions) as the live models, identifiers and transitions included, the
// selection, and which music file the single background-music fields mirror.
// Recorded input and playback are not edits and stay out.

#include <filesystem>
#include <optional>

#include "editor/inspector_selection.h"
#include "model/editor_settings.h"
#include "model/undo_stack.h"
#include "model/uuid.h"

namespace korvane {

// The inspector's selection and the element each lane shows as selected.
struct EditorSelection {
  InspectorSelection inspector;
  std::optional<Uuid> zoomRegion;
  std::optional<Uuid> annotation;
  std::optional<Uuid> cameraPosition;
  std::optional<Uuid> codeTyping;

  friend bool operator==(const EditorSelection& a, const EditorSelection& b) = default;
};

struct EditorSnapshot {
  CanvasSettings canvas;
  CursorSettings cursor;
  CaptionStyle captionStyle;
  WebcamSettings webcam;
  AudioMixSettings audioMix;
  TimelineRegions regions;
  EditorSelection selection;
  std::optional<std::filesystem::path> bgMusicURL;

  // The same project content: every group equal, whatever the selection.
  bool sameContent(const EditorSnapshot& other) const {
    return canvas == other.canvas && cursor == other.cursor && captionStyle == other.captionStyle &&
           webcam == other.webcam && audioMix == other.audioMix && regions == other.regions;
  }

  friend bool operator==(const EditorSnapshot&, const EditorSnapshot&) = default;
};

using EditorUndoStack = UndoStack<EditorSnapshot>;

}  // namespace korvane
