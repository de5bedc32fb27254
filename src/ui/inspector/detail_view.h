#pragma once

// What the annotation and code-typing inspectors share: the rows are built
// for the item as it stands and shown again (refreshed) at each change of
// the editor state that they read; they are built afresh only when the
// item's shape changes (its type, its span, ...). Old rows may be running
// the action that changed the shape, so they are removed at once and
// deleted later.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/export_geometry.h"

class QVBoxLayout;

namespace korvane::ui::inspector {

class DetailView : public QWidget {
  Q_OBJECT

 public:
  // The rows on show (nothing while the item is gone).
  QWidget* content() const { return content_; }
  // The labels of the rows that are shown, top to bottom.
  QStringList rowNames() const;
  // A row by its label; null when there is none or it is hidden.
  QWidget* row(const QString& label) const;

 protected:
  explicit DetailView(QWidget* parent);
  // Call whenever what the rows read may have changed.
  void update();
  // The item's shape; nothing when it is gone.
  virtual std::optional<std::string> shape() const = 0;
  // Fills `content` with the rows for the item as it stands.
  virtual void build(QWidget* content) = 0;

  // Remembers a row under its label and how it is refreshed.
  template <class Row>
  Row* keep(const QString& label, Row* row, std::function<void()> refresh = {}) {
    row->setObjectName(label);
    rows_.emplace_back(label, row);
    if (refresh) refreshers_.push_back(std::move(refresh));
    return row;
  }
  void onRefresh(std::function<void()> refresh) { refreshers_.push_back(std::move(refresh)); }

  // The kept "Parent" row, Video or Canvas: `choose` gets the layer the user
  // picks, and each refresh shows `current()`.
  QWidget* parentRow(std::function<void(LayerParent)> choose, std::function<LayerParent()> current);

 private:
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  std::optional<std::string> shape_;
  bool built_ = false;
  std::vector<std::pair<QString, QPointer<QWidget>>> rows_;
  std::vector<std::function<void()>> refreshers_;
};

}  // namespace korvane::ui::inspector
