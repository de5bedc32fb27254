#pragma once

// The icon that stands for each kind of annotation wherever the kinds are listed (the
// timeline's "Add at" menu, the inspector's Type menu): a freedesktop name, else one of our
// drawings in data/icons. Drawn with themedIcon().

#include "model/annotation.h"

namespace korvane::ui {

inline const char* annotationTypeIconName(EditorAnnotationType type) {
  switch (type) {
    case EditorAnnotationType::text:
      return "insert-text";
    case EditorAnnotationType::arrow:
      return "annotation-arrow";
    case EditorAnnotationType::rectangle:
      return "annotation-rectangle";
    case EditorAnnotationType::circle:
      return "annotation-circle";
    case EditorAnnotationType::blur:
      return "annotation-blur";
    case EditorAnnotationType::spotlight:
      return "annotation-spotlight";
    case EditorAnnotationType::highlight:
      return "annotation-highlight";
    case EditorAnnotationType::keyCombination:
      return "input-keyboard";
    case EditorAnnotationType::image:
      return "insert-image";
  }
  return "insert-text";
}

}  // namespace korvane::ui
