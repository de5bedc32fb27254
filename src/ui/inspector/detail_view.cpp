#include "ui/inspector/detail_view.h"

#include <QVBoxLayout>

#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

DetailView::DetailView(QWidget* parent) : QWidget(parent) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
}

void DetailView::update() {
  std::optional<std::string> now = shape();
  if (built_ && now == shape_) {
    for (const auto& refresh : refreshers_) refresh();
    return;
  }
  built_ = true;
  shape_ = std::move(now);
  rows_.clear();
  refreshers_.clear();
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = nullptr;
  if (!shape_) return;
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  build(content_);
  layout_->addWidget(content_);
  for (const auto& refresh : refreshers_) refresh();
}

QWidget* DetailView::parentRow(std::function<void(LayerParent)> choose,
                               std::function<LayerParent()> current) {
  auto* picker = new SegmentedPicker({"Video", "Canvas"});
  picker->setObjectName("parentPicker");
  connect(picker, &SegmentedPicker::activated, this,
          [choose = std::move(choose)](int i) { choose(i == 0 ? LayerParent::video : LayerParent::canvas); });
  QWidget* row = keep("Parent", labelledRow("Parent", picker, nullptr));
  onRefresh([picker, current = std::move(current)] {
    picker->setCurrentIndex(current() == LayerParent::video ? 0 : 1);
  });
  return row;
}

QStringList DetailView::rowNames() const {
  QStringList names;
  for (const auto& [label, row] : rows_) {
    if (!row || !content_) continue;
    // Shown when nothing between the row and the content is hidden.
    bool shown = true;
    for (QWidget* w = row; w && w != content_; w = w->parentWidget()) shown = shown && !w->isHidden();
    if (shown) names << label;
  }
  return names;
}

QWidget* DetailView::row(const QString& label) const {
  for (const auto& [name, row] : rows_)
    if (name == label && row && !row->isHidden()) return row;
  return nullptr;
}

}  // namespace korvane::ui::inspector
