#pragma once

// Bindings of the inspector's rows to the editor state's settings. Every
// write is one edit (one undo step, the project marked changed once); the
// writes of one slider drag, scrub or colour-picker session join into one
// step through the drag's merge key.

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "editor/editor_state.h"
#include "model/color.h"
#include "ui/editorwindow/inspector_rows.h"

namespace korvane::ui::inspector {

// The merge key of the drags and picker sessions of one setting.
inline std::string settingKey(const std::string& editName) {
  return "inspector:setting:" + editName;
}

// A binding that reads with `get` and writes `set` inside an edit named `editName`.
template <class T>
Binding<T> bindEdit(EditorState& state, std::string editName, std::function<T()> get,
                    std::function<void(T)> set) {
  QPointer<EditorState> s(&state);
  const std::string key = settingKey(editName);
  return Binding<T>{std::move(get),
                    [s, editName, key, set = std::move(set)](T v) {
                      if (!s) return;
                      EditScope scope = s->beginEdit(editName, key);
                      set(std::move(v));
                    },
                    [s, key] {
                      if (s) s->beginDrag(key);
                    },
                    [s] {
                      if (s) s->endDrag();
                    }};
}

// A setting read and written through its getter and setter.
template <class T>
Binding<T> bindSetting(EditorState& state, std::string editName, const T& (EditorState::*get)() const,
                       void (EditorState::*set)(T)) {
  EditorState* s = &state;
  return bindEdit<T>(
      state, std::move(editName), [s, get] { return (s->*get)(); },
      [s, set](T v) { (s->*set)(std::move(v)); });
}

// A colour setting kept as "#RRGGBB" text; the picked opacity is dropped (the
// setting that goes with it holds the opacity), unless `keepAlpha`.
inline Binding<Color> bindHexColor(EditorState& state, std::string editName,
                                   const std::string& (EditorState::*get)() const,
                                   void (EditorState::*set)(std::string), bool keepAlpha = false) {
  EditorState* s = &state;
  return bindEdit<Color>(
      state, std::move(editName), [s, get] { return Color::fromHex((s->*get)()); },
      [s, set, keepAlpha](Color c) {
        if (!keepAlpha) c.alpha = 1.0;
        (s->*set)(c.hexString());
      });
}

}  // namespace korvane::ui::inspector
