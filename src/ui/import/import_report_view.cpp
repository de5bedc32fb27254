#include "ui/import/import_report_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/symbol_icons.h"

namespace korvane::ui {

namespace {

QFont scaled(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setWeight(weight);
  return font;
}

// Texts of the report come partly from the bundle (file names): never read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(symbolPixmap(name, size, color, parent->devicePixelRatioF()));
  label->setProperty("symbolName", name);
  label->setFixedSize(size, size);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QString secondaryStyle() {
  return QString("color: %1;").arg(palette::secondaryText().name());
}

}  // namespace

MiddleElidedLabel::MiddleElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text)) {
  setTextFormat(Qt::PlainText);
  setToolTip(full_);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setText(full_);
}

QSize MiddleElidedLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void MiddleElidedLabel::elide() {
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, width());
  if (shown != text()) setText(shown);
}

ImportReportView::ImportReportView(ImportReport report, std::function<void()> onOpen,
                                   std::function<void()> onClose, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      report_(std::move(report)),
      onOpen_(std::move(onOpen)),
      onClose_(std::move(onClose)) {
  setObjectName("importReportWindow");
  setWindowTitle("Import from Screen Studio");
  setFixedSize(600, 540);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  headerRow->setSpacing(12);
  headerRow->addWidget(symbolLabel("tray.and.arrow.down.fill", 28, palette::systemBlue(), header), 0,
                       Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = plainLabel("Imported from Screen Studio", header);
  title->setObjectName("title");
  title->setFont(scaled(font(), 1.1, QFont::DemiBold));
  titles->addWidget(title);
  auto* package =
      new MiddleElidedLabel(QString::fromStdString(report_.sessionURL.filename().string()), header);
  package->setObjectName("packageName");
  package->setFont(scaled(font(), 0.85));
  package->setStyleSheet(secondaryStyle());
  titles->addWidget(package);
  headerRow->addLayout(titles, 1);
  column->addWidget(header);
  column->addWidget(divider(this));

  // The lists.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("lists");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* sections = new QVBoxLayout(body);
  sections->setContentsMargins(16, 16, 16, 16);
  sections->setSpacing(18);
  std::vector<std::pair<QString, QString>> rows;
  const auto add = [&](const QString& heading, const QString& symbol, const QColor& tint) {
    if (!rows.empty()) sections->addWidget(section(heading, symbol, tint, rows));
    rows.clear();
  };
  for (const std::string& line : report_.imported) rows.push_back({QString::fromStdString(line), {}});
  add("Imported", "checkmark.circle.fill", QColor(0x34, 0xC7, 0x59));
  for (const auto& line : report_.partial)
    rows.push_back({QString::fromStdString(line.feature), QString::fromStdString(line.note)});
  add("Partial", "exclamationmark.triangle.fill", palette::systemOrange());
  for (const std::string& line : report_.unsupported) rows.push_back({QString::fromStdString(line), {}});
  add("Not supported", "xmark.circle.fill", QColor(0xFF, 0x3B, 0x30));
  for (const auto& item : report_.skipped)
    rows.push_back({QString::fromStdString(item.item), QString::fromStdString(item.reason)});
  add("Not copied", "xmark.circle.fill", palette::secondaryText());
  sections->addStretch(1);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  column->addWidget(divider(this));

  // Footer.
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 12, 12, 12);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("closeButton");
  close->setAutoDefault(false);
  auto* open = new QPushButton("Open in Editor", this);
  open->setObjectName("openInEditorButton");
  open->setDefault(true);
  footer->addWidget(close);
  footer->addStretch(1);
  footer->addWidget(open);
  column->addLayout(footer);
  connect(close, &QPushButton::clicked, this, &ImportReportView::reject);
  connect(open, &QPushButton::clicked, this, [this] {
    if (onOpen_) onOpen_();
  });
  open->setFocus();
}

void ImportReportView::reject() {
  if (onClose_) {
    onClose_();
  } else {
    QDialog::reject();
  }
}

QWidget* ImportReportView::section(const QString& title, const QString& symbol, const QColor& tint,
                                   const std::vector<std::pair<QString, QString>>& rows) {
  auto* box = new QWidget;
  box->setObjectName("section:" + title);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* heading = new QHBoxLayout;
  heading->setSpacing(6);
  const QFont headingFont = scaled(font(), 0.95, QFont::Bold);
  heading->addWidget(symbolLabel(symbol, QFontMetrics(headingFont).height(), tint, box), 0, Qt::AlignVCenter);
  auto* name = plainLabel(title, box);
  name->setObjectName("heading");
  name->setFont(headingFont);
  heading->addWidget(name, 0, Qt::AlignVCenter);
  auto* count = plainLabel(QString("(%1)").arg(rows.size()), box);
  count->setObjectName("count");
  count->setFont(scaled(font(), 0.85));
  count->setStyleSheet(secondaryStyle());
  heading->addWidget(count, 0, Qt::AlignVCenter);
  heading->addStretch(1);
  column->addLayout(heading);

  auto* list = new QVBoxLayout;
  list->setSpacing(6);
  for (const auto& [label, note] : rows) {
    auto* row = new QVBoxLayout;
    row->setSpacing(2);
    auto* line = plainLabel(QString::fromUtf8("\u2022 ") + label, box);
    line->setObjectName("row");
    line->setWordWrap(true);
    line->setFont(scaled(font(), 0.95));
    row->addWidget(line);
    if (!note.isEmpty()) {
      auto* detail = plainLabel(note, box);
      detail->setObjectName("note");
      detail->setWordWrap(true);
      detail->setFont(scaled(font(), 0.85));
      detail->setStyleSheet(secondaryStyle());
      detail->setContentsMargins(12, 0, 0, 0);
      row->addWidget(detail);
    }
    list->addLayout(row);
  }
  column->addLayout(list);
  return box;
}

}  // namespace korvane::ui
