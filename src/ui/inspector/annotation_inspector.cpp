#include "ui/inspector/annotation_inspector.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/icons/annotation_type_icons.h"
#include "ui/icons/themed_icons.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/key_combo_editors.h"

namespace korvane::ui::inspector {

namespace {

bool oneOf(EditorAnnotationType type, std::initializer_list<EditorAnnotationType> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

QStringList AnnotationInspectorDetail::typeTitles() {
  return {"Text",      "Arrow",     "Rectangle",       "Circle", "Blur",
          "Spotlight", "Highlight", "Key Combination", "Image"};
}

AnnotationInspectorDetail::AnnotationInspectorDetail(EditorState& state, const Uuid& annotationID,
                                                     ImageChooser chooseImage, QWidget* parent)
    : DetailView(parent),
      item_(state, annotationID, "Edit Annotation"),
      chooseImage_(std::move(chooseImage)) {
  setObjectName("annotationInspector");
  connect(&state, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::annotations) update();
  });
  update();
}

std::optional<std::string> AnnotationInspectorDetail::shape() const {
  const std::optional<AnnotationModel> a = item_.current();
  if (!a) return std::nullopt;
  // The rows shown and the fade sliders' range follow the type and the span.
  return std::string(rawValue(a->type)) +
         QString::asprintf("|%.17g|%.17g", a->startTime, a->endTime).toStdString();
}

void AnnotationInspectorDetail::setParentLayer(LayerParent parent) {
  EditorState* state = item_.state();
  if (!state) return;
  const RectD canvasRect = state->previewOutputFrame();
  const RectD videoRect = state->previewVideoFrame();
  item_.write([&](AnnotationModel& a) {
    const LayerFrame f = reexpressFrame({a.x, a.y, a.width, a.height, a.arrowEndX, a.arrowEndY}, a.parent,
                                        parent, canvasRect, videoRect);
    a.x = f.x, a.y = f.y, a.width = f.width, a.height = f.height, a.arrowEndX = f.endX, a.arrowEndY = f.endY;
    a.parent = parent;
  });
}

void AnnotationInspectorDetail::deleteAnnotation() {
  item_.removeLater("Delete Annotation");
}

void AnnotationInspectorDetail::build(QWidget* content) {
  const AnnotationModel a = *item_.current();
  const EditorAnnotationType type = a.type;
  section_ = new InspectorSection("Properties", content);
  content->layout()->addWidget(section_);
  image_ = nullptr;
  keys_ = nullptr;
  colors_ = nullptr;
  InspectorSection* s = section_;

  auto slider = [&](const char* label, double AnnotationModel::*field, double lo, double hi,
                    const char* format, const char* suffix, double fallback) {
    auto* row =
        keep(label, new SettingsRow(label, item_.number(label, field, fallback), lo, hi, format, suffix));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
    return row;
  };
  auto scrub = [&](const char* label, double AnnotationModel::*field, double lo, double hi, double fallback) {
    auto* row =
        keep(label, new ScrubRow(label, item_.number(label, field, fallback), lo, hi, "%.2f", "", 0.003));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
    return row;
  };
  auto toggle = [&](const char* label, bool AnnotationModel::*field, bool fallback) {
    auto* row = keep(label, new ToggleRow(label, item_.flag(field, fallback)));
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
    return row;
  };
  auto color = [&](const char* label, std::string AnnotationModel::*field, const char* fallback,
                   std::optional<double> alpha = std::nullopt) {
    auto* row = keep(label, new ColorRow(label, item_.color(label, field, fallback, alpha)));
    const std::string key = item_.key(label);
    joinColorPicker(
        row, [item = item_, key] { item.beginDrag(key); }, [item = item_] { item.endDrag(); });
    onRefresh([row] { row->refresh(); });
    s->addRow(row);
    return row;
  };
  // A segmented row storing one of `values` in a text field.
  auto segments = [&](const char* label, const QStringList& titles, std::vector<std::string> values,
                      std::string AnnotationModel::*field, std::string fallback) {
    auto* picker = new SegmentedPicker(titles);
    connect(picker, &SegmentedPicker::activated, this, [this, values, field](int i) {
      if (i >= 0 && i < int(values.size()))
        item_.write([&](AnnotationModel& m) { m.*field = values[std::size_t(i)]; });
    });
    auto* row = keep(label, labelledRow(label, picker, nullptr));
    onRefresh([this, picker, values, field, fallback] {
      const std::string v = item_.read(field, fallback);
      for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == v) picker->setCurrentIndex(int(i));
    });
    s->addRow(row);
    return picker;
  };

  // Parent and type.
  s->addRow(parentRow([this](LayerParent layer) { setParentLayer(layer); },
                      [this] { return item_.read(&AnnotationModel::parent, LayerParent::canvas); }));
  auto* typePicker = new QComboBox;
  typePicker->setObjectName("typePicker");
  typePicker->addItems(typeTitles());
  // Each kind beside its symbol, as the timeline's menu of kinds shows them.
  for (std::size_t i = 0; i < kAllEditorAnnotationTypes.size(); ++i)
    typePicker->setItemIcon(
        int(i), themedIcon(annotationTypeIconName(kAllEditorAnnotationTypes[i]), QColor(220, 220, 225)));
  connect(typePicker, &QComboBox::activated, this, [this](int i) {
    if (i < 0 || i >= int(kAllEditorAnnotationTypes.size())) return;
    const EditorAnnotationType chosen = kAllEditorAnnotationTypes[std::size_t(i)];
    item_.write([&](AnnotationModel& m) { m.type = chosen; });
  });
  s->addRow(keep("Type", labelledRow("Type", typePicker, nullptr)));
  onRefresh([this, typePicker] {
    const EditorAnnotationType t = item_.read(&AnnotationModel::type, EditorAnnotationType::text);
    for (std::size_t i = 0; i < kAllEditorAnnotationTypes.size(); ++i) {
      if (kAllEditorAnnotationTypes[i] == t) {
        QSignalBlocker block(typePicker);
        typePicker->setCurrentIndex(int(i));
      }
    }
  });

  if (type == EditorAnnotationType::text) {
    auto* field = keep("Text", new QLineEdit);
    field->setPlaceholderText("Text");
    QFont caption = field->font();
    caption.setPixelSize(11);
    field->setFont(caption);
    auto* round = new TypingRound(
        field, [item = item_] { item.beginDrag(item.key("text")); }, [item = item_] { item.endDrag(); });
    connect(field, &QLineEdit::textEdited, this, [this, round](const QString& text) {
      round->willWrite();
      const std::string value = text.toStdString();
      item_.write([&](AnnotationModel& m) { m.text = value; }, item_.key("text"));
    });
    onRefresh([this, field] {
      const QString text = QString::fromStdString(item_.read(&AnnotationModel::text, std::string()));
      if (field->text() != text) field->setText(text);
    });
    s->addRow(field);
    slider("Font Size", &AnnotationModel::fontSize, 12, 96, "%.0f", " pt", 32);
    color("Color", &AnnotationModel::textColorHex, "#FFFFFF");
    segments("Weight", {"Regular", "Bold"}, {"regular", "bold"}, &AnnotationModel::fontWeight, "bold");
    auto* align = segments("Align", {"\u21E4", "\u2261", "\u21E5"}, {"left", "center", "right"},
                           &AnnotationModel::textAlignment, "center");
    const char* symbols[] = {"text.alignleft", "text.aligncenter", "text.alignright"};
    const char* tips[] = {"Left", "Center", "Right"};
    for (int i = 0; i < 3; ++i) {
      align->segment(i)->setProperty("symbolName", symbols[i]);
      align->segment(i)->setToolTip(tips[i]);
    }
    toggle("Italic", &AnnotationModel::textItalic, false);

    // Border.
    auto* border = toggle("Show Border", &AnnotationModel::showBorder, false);
    auto* borderColor = color("Border Color", &AnnotationModel::borderColorHex, "#FFFFFF");
    auto* borderWidth = slider("Border Width", &AnnotationModel::borderWidth, 1, 8, "%.1f", " px", 2);
    onRefresh([this, borderColor, borderWidth] {
      const bool on = item_.read(&AnnotationModel::showBorder, false);
      borderColor->setVisible(on);
      borderWidth->setVisible(on);
    });
    (void)border;
  }
  if (type == EditorAnnotationType::blur) {
    slider("Blur Radius", &AnnotationModel::blurRadius, 0, 10, "%.1f", "", 1);
    toggle("Show Border", &AnnotationModel::showBorder, false);
  }
  if (type == EditorAnnotationType::highlight)
    color("Highlight Color", &AnnotationModel::fillColorHex, "#FFCC0066", 0.4);
  if (type == EditorAnnotationType::image) {
    image_ = keep("Image", new ImageAnnotationControls(item_, chooseImage_));
    ImageAnnotationControls* controls = image_;
    onRefresh([controls] { controls->refresh(); });
    s->addRow(controls);
  }
  if (oneOf(type,
            {EditorAnnotationType::arrow, EditorAnnotationType::rectangle, EditorAnnotationType::circle})) {
    slider("Stroke Width", &AnnotationModel::strokeWidth, 1, 12, "%.1f", " px", 3);
    color("Stroke Color", &AnnotationModel::strokeColorHex, "#FF3B30");
  }
  if (oneOf(type, {EditorAnnotationType::rectangle, EditorAnnotationType::circle}))
    color("Fill Color", &AnnotationModel::fillColorHex, "#00000000");
  if (type == EditorAnnotationType::rectangle)
    slider("Corner Radius", &AnnotationModel::rectangleCornerRadius, 0, 80, "%.0f", " px", 0);
  if (type == EditorAnnotationType::keyCombination) {
    keys_ = keep("Keys", new KeyComboKeysEditor(item_));
    colors_ = keep("Style", new KeyComboColorsEditor(item_));
    KeyComboKeysEditor* k = keys_;
    KeyComboColorsEditor* c = colors_;
    onRefresh([k, c] {
      k->refresh();
      c->refresh();
    });
    s->addRow(k);
    s->addRow(c);
  }
  if (type == EditorAnnotationType::spotlight) {
    color("Dim Color", &AnnotationModel::spotlightDimColorHex, "#000000A6");
    color("Inner Tint", &AnnotationModel::fillColorHex, "#00000000");
    slider("Corner Radius", &AnnotationModel::spotlightCornerRadius, 0, 80, "%.0f", " px", 4);
  }
  if (type == EditorAnnotationType::arrow) {
    scrub("End X", &AnnotationModel::arrowEndX, -0.5, 0.5, 0.15);
    scrub("End Y", &AnnotationModel::arrowEndY, -0.5, 0.5, 0);
  }

  scrub("Width", &AnnotationModel::width, 0.05, 0.8, 0.2);
  scrub("Height", &AnnotationModel::height, 0.02, 0.5, 0.1);
  // A span that ends before it starts offers no fade.
  const double maxFade = std::max(0.0, 0.5 * (a.endTime - a.startTime));
  slider("Fade In", &AnnotationModel::fadeInDuration, 0, maxFade, "%.1f", "s", 0);
  slider("Fade Out", &AnnotationModel::fadeOutDuration, 0, maxFade, "%.1f", "s", 0);
  s->addRow(keep("Time Span", spanLabel(a.startTime, a.endTime, nullptr)));
  auto* remove = keep("Delete Annotation", deleteButton("Delete Annotation", nullptr));
  connect(remove, &QPushButton::clicked, this, &AnnotationInspectorDetail::deleteAnnotation);
  s->addRow(remove);
}

}  // namespace korvane::ui::inspector
