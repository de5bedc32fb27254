#include "ui/editorwindow/notice_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/editorwindow/editor_view_state.h"
#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

NoticeBar::NoticeBar(EditorViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("editorNotices");
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(1);
  connect(&view_, &EditorViewState::noticesChanged, this, &NoticeBar::rebuild);
  rebuild();
}

void NoticeBar::rebuild() {
  while (QLayoutItem* item = layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& notice : view_.notices()) {
    auto* row = new QWidget(this);
    row->setObjectName("editorNotice");
    row->setAutoFillBackground(true);
    QPalette tint = row->palette();
    QColor orange = palette::systemOrange();
    orange.setAlphaF(0.16);
    tint.setColor(QPalette::Window, orange);
    row->setPalette(tint);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 6, 6);
    line->setSpacing(8);

    auto* sign = new QLabel(row);
    sign->setObjectName("editorNoticeSign");
    sign->setProperty("symbolName", "exclamationmark.triangle.fill");
    sign->setPixmap(
        symbolPixmap("exclamationmark.triangle.fill", 16, palette::systemOrange(), devicePixelRatioF()));
    sign->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(notice, row);
    text->setObjectName("editorNoticeText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* dismiss = new QToolButton(row);
    dismiss->setObjectName("dismissNoticeButton");
    dismiss->setAutoRaise(true);
    dismiss->setToolTip("Dismiss");
    dismiss->setAccessibleName("Dismiss");
    setButtonSymbol(dismiss, "xmark.circle.fill", palette::secondaryText(), 14);
    connect(dismiss, &QToolButton::clicked, this, [this, notice] { view_.dismissNotice(notice); });

    line->addWidget(sign, 0, Qt::AlignTop);
    line->addWidget(text, 1);
    line->addWidget(dismiss, 0, Qt::AlignTop);
    layout()->addWidget(row);
  }
  setVisible(!view_.notices().isEmpty());
}

}  // namespace korvane::ui
