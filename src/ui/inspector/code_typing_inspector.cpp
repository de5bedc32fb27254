#include "ui/inspector/code_typing_inspector.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

namespace {

// What a newly added region holds: the fallbacks once the region is gone.
const CodeTypingRegionModel kNewRegion{};

}  // namespace

QStringList CodeTypingInspectorDetail::themeTitles() {
  return {"Dark", "Monokai", "GitHub Dark", "Dracula", "One Dark"};
}

QString CodeTypingInspectorDetail::helpText() {
  return QString::fromUtf8(
      "Typing runs at the speed above; if it would exceed the pill, it\u2019s scaled to fit.\n"
      "Use //~pause 3.0 in code to add pauses.");
}

CodeTypingInspectorDetail::CodeTypingInspectorDetail(EditorState& state, const Uuid& regionID,
                                                     QWidget* parent)
    : DetailView(parent), item_(state, regionID, "Edit Code Typing") {
  setObjectName("codeTypingInspector");
  connect(&state, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::codeTypingRegions || p == EditorState::Property::codeTypingSchedules)
      update();
  });
  update();
}

std::vector<InspectorSection*> CodeTypingInspectorDetail::sections() const {
  std::vector<InspectorSection*> out;
  // Sections of a shape that was replaced are detached at once and deleted later: they are
  // no longer this view's.
  for (const auto& s : sections_)
    if (s && isAncestorOf(s)) out.push_back(s);
  return out;
}

std::optional<std::string> CodeTypingInspectorDetail::shape() const {
  const std::optional<CodeTypingRegionModel> r = item_.current();
  if (!r) return std::nullopt;
  // The Hold and fade ranges follow the span.
  return QString::asprintf("%.17g|%.17g", r->startTime, r->endTime).toStdString();
}

void CodeTypingInspectorDetail::setParentLayer(LayerParent parent) {
  EditorState* state = item_.state();
  if (!state) return;
  const RectD canvasRect = state->previewOutputFrame();
  const RectD videoRect = state->previewVideoFrame();
  item_.write([&](CodeTypingRegionModel& r) {
    const LayerFrame f =
        reexpressFrame({r.x, r.y, r.width, r.height}, r.parent, parent, canvasRect, videoRect);
    r.x = f.x, r.y = f.y, r.width = f.width, r.height = f.height;
    r.parent = parent;
  });
}

void CodeTypingInspectorDetail::deleteRegion() {
  item_.removeLater("Delete Code Typing");
}

void CodeTypingInspectorDetail::build(QWidget* content) {
  const CodeTypingRegionModel region = *item_.current();
  sections_.clear();
  InspectorSection* s = nullptr;
  auto section = [&](const char* title) {
    s = new InspectorSection(title, content);
    s->setObjectName(title);
    content->layout()->addWidget(s);
    sections_.emplace_back(s);
  };
  using M = CodeTypingRegionModel;
  auto slider = [&](const char* label, double M::*field, double lo, double hi, const char* format,
                    const char* suffix, double scale = 1.0) {
    auto* row = keep(label, new SettingsRow(label, item_.number(label, field, kNewRegion.*field, scale), lo,
                                            hi, format, suffix));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
    return row;
  };
  auto scrub = [&](const char* label, double M::*field, double lo, double hi) {
    auto* row = keep(
        label, new ScrubRow(label, item_.number(label, field, kNewRegion.*field), lo, hi, "%.2f", "", 0.003));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
  };
  auto toggle = [&](const char* label, bool M::*field) {
    auto* row = keep(label, new ToggleRow(label, item_.flag(field, kNewRegion.*field)));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
  };

  // Code.
  section("Code");
  s->addRow(parentRow([this](LayerParent layer) { setParentLayer(layer); },
                      [this] { return item_.read(&M::parent, kNewRegion.parent); }));

  auto* sourceBox = new QWidget;
  auto* sourceColumn = new QVBoxLayout(sourceBox);
  sourceColumn->setContentsMargins(0, 0, 0, 0);
  sourceColumn->setSpacing(4);
  sourceColumn->addWidget(rowLabel("Source Code", sourceBox, 0));
  auto* source = new QPlainTextEdit(sourceBox);
  source->setObjectName("sourceEditor");
  source->setFont(palette::monospaced(7.5));
  source->setMinimumHeight(120);
  source->setMaximumHeight(200);
  source->setLineWrapMode(QPlainTextEdit::NoWrap);
  source->setStyleSheet(
      "QPlainTextEdit { background: rgba(30,30,30,128); border: 1px solid rgba(128,128,128,60);"
      " border-radius: 4px; }");
  sourceColumn->addWidget(source);
  auto* sourceRound = new TypingRound(
      source, [item = item_] { item.beginDrag(item.key("sourceCode")); }, [item = item_] { item.endDrag(); });
  auto showingSource = std::make_shared<bool>(false);
  connect(source, &QPlainTextEdit::textChanged, this, [this, source, sourceRound, showingSource] {
    if (*showingSource) return;
    sourceRound->willWrite();
    const std::string text = source->toPlainText().toStdString();
    item_.write([&](M& r) { r.sourceCode = text; }, item_.key("sourceCode"));
  });
  onRefresh([this, source, showingSource] {
    const QString text = QString::fromStdString(item_.read(&M::sourceCode, std::string()));
    if (source->toPlainText() == text) return;
    *showingSource = true;
    source->setPlainText(text);
    *showingSource = false;
  });
  s->addRow(keep("Source Code", sourceBox));

  auto* language = new QComboBox;
  language->setObjectName("languagePicker");
  for (CodeLanguage l : kAllCodeLanguages)
    language->addItem(QString::fromUtf8(displayName(l).data(), qsizetype(displayName(l).size())));
  connect(language, &QComboBox::activated, this, [this](int i) {
    if (i < 0 || i >= int(kAllCodeLanguages.size())) return;
    const CodeLanguage chosen = kAllCodeLanguages[std::size_t(i)];
    item_.write([&](M& r) {
      r.language = chosen;
      r.unknownLanguage.clear();  // a language chosen here replaces one we did not know
    });
  });
  s->addRow(keep("Language", labelledRow("Language", language, nullptr)));
  onRefresh([this, language] {
    const CodeLanguage l = item_.read(&M::language, kNewRegion.language);
    QSignalBlocker block(language);
    for (std::size_t i = 0; i < kAllCodeLanguages.size(); ++i)
      if (kAllCodeLanguages[i] == l) language->setCurrentIndex(int(i));
  });

  auto* theme = new QComboBox;
  theme->setObjectName("themePicker");
  theme->addItems(themeTitles());
  connect(theme, &QComboBox::activated, this, [this](int i) {
    if (i < 0 || i >= int(kAllCodeEditorThemes.size())) return;
    const CodeEditorTheme chosen = kAllCodeEditorThemes[std::size_t(i)];
    item_.write([&](M& r) {
      r.theme = chosen;
      r.unknownTheme.clear();
    });
  });
  s->addRow(keep("Theme", labelledRow("Theme", theme, nullptr)));
  onRefresh([this, theme] {
    const CodeEditorTheme t = item_.read(&M::theme, kNewRegion.theme);
    QSignalBlocker block(theme);
    for (std::size_t i = 0; i < kAllCodeEditorThemes.size(); ++i)
      if (kAllCodeEditorThemes[i] == t) theme->setCurrentIndex(int(i));
  });

  // Appearance.
  section("Appearance");
  toggle("Title Bar", &M::showTitleBar);
  auto* title = keep("Title", new QLineEdit);
  title->setPlaceholderText("Title");
  QFont caption = title->font();
  caption.setPixelSize(11);
  title->setFont(caption);
  auto* titleRound = new TypingRound(
      title, [item = item_] { item.beginDrag(item.key("titleText")); }, [item = item_] { item.endDrag(); });
  connect(title, &QLineEdit::textEdited, this, [this, titleRound](const QString& text) {
    titleRound->willWrite();
    const std::string value = text.toStdString();
    item_.write([&](M& r) { r.titleText = value; }, item_.key("titleText"));
  });
  onRefresh([this, title] {
    title->setVisible(item_.read(&M::showTitleBar, kNewRegion.showTitleBar));
    const QString text = QString::fromStdString(item_.read(&M::titleText, std::string()));
    if (title->text() != text) title->setText(text);
  });
  s->addRow(title);
  toggle("Line Numbers", &M::showLineNumbers);
  slider("Font Size", &M::fontSize, 8, 32, "%.0f", " pt");
  slider("Corners", &M::cornerRadius, 0, 40, "%.0f", " px");

  // Typing.
  section("Typing");
  const double length = std::max(0.0, region.endTime - region.startTime);
  slider("Speed", &M::typingSpeed, 5, 80, "%.0f", " ch/s");
  slider("Burst", &M::burstVariance, 0, 1, "%.2f", "");
  slider("Typos", &M::typoChance, 0, 30, "%.0f", "%", 100);
  toggle("Keystroke Sound", &M::soundEnabled);
  auto* volume = slider("Volume", &M::soundVolume, 0, 100, "%.0f", "%", 100);
  onRefresh([this, volume] { volume->setVisible(item_.read(&M::soundEnabled, kNewRegion.soundEnabled)); });
  slider("Hold", &M::holdDuration, 0, 0.8 * length, "%.1f", "s");
  auto* duration = keep("Typing Duration", captionLabel({}, nullptr, true));
  onRefresh([this, duration] {
    EditorState* state = item_.state();
    const auto* schedule = state && state->codeTypingSchedules().contains(item_.id())
                               ? &state->codeTypingSchedules().at(item_.id())
                               : nullptr;
    duration->setVisible(schedule != nullptr);
    if (schedule)
      duration->setText(
          QString::asprintf("Typing duration: %.1fs", schedule->empty() ? 0.0 : schedule->back().time));
  });
  s->addRow(duration);
  s->addRow(keep("Help", captionLabel(helpText(), nullptr, false)));

  // Position & Size.
  section("Position & Size");
  scrub("X", &M::x, 0, 0.95);
  scrub("Y", &M::y, 0, 0.95);
  scrub("Width", &M::width, 0.1, 1.0);
  scrub("Height", &M::height, 0.1, 1.0);

  // Fade.
  section("Fade");
  slider("Fade In", &M::fadeInDuration, 0, 0.5 * length, "%.1f", "s");
  slider("Fade Out", &M::fadeOutDuration, 0, 0.5 * length, "%.1f", "s");
  s->addRow(keep("Time Span", spanLabel(region.startTime, region.endTime, nullptr)));

  // Actions.
  section("Actions");
  auto* remove = keep("Delete Code Typing", deleteButton("Delete Code Typing", nullptr));
  connect(remove, &QPushButton::clicked, this, &CodeTypingInspectorDetail::deleteRegion);
  s->addRow(remove);
}

}  // namespace korvane::ui::inspector
