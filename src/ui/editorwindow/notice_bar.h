#pragma once

// The notices of an editor window (EditorViewState::notices()), one row each above the
// preview: a warning sign, the sentence (it wraps, and can be selected and copied) and a
// button that dismisses it. The bar is hidden while there is none.

#include <QWidget>

namespace korvane::ui {

class EditorViewState;

class NoticeBar : public QWidget {
  Q_OBJECT

 public:
  explicit NoticeBar(EditorViewState& view, QWidget* parent = nullptr);

 private:
  void rebuild();

  EditorViewState& view_;
};

}  // namespace korvane::ui
