// The annotation inspector: the rows of each type with their ranges, texts
// and fallbacks, colours (the highlight's fixed opacity), the parent layer
// change that keeps the annotation in place, type changes that lose nothing,
// deletion, and edits that are one undo step each and write nothing once the
// annotation is gone.

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "inspector_fixture.h"
#include "support/editor_stand_ins/inspector_panel_view.h"
#include "ui/inspector/annotation_inspector.h"
#include "ui/inspector/inspector_details.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::test {
namespace {

using ui::inspector::AnnotationInspectorDetail;
using ui::inspector::SegmentedPicker;

class AnnotationInspectorTest : public InspectorTest {
 protected:
  // Sets fields of the annotation as one edit.
  void change(const Uuid& id, const std::function<void(AnnotationModel&)>& f) {
    ASSERT_TRUE(state().editAnnotation(id, "test", f));
  }
  template <class Row>
  static Row* row(AnnotationInspectorDetail& view, const char* label) {
    auto* r = dynamic_cast<Row*>(view.row(label));
    EXPECT_NE(r, nullptr) << label;
    return r;
  }
};

TEST_F(AnnotationInspectorTest, EachTypeShowsItsRowsInOrder) {
  const QStringList head{"Parent", "Type"};
  const QStringList tail{"Width", "Height", "Fade In", "Fade Out", "Time Span", "Delete Annotation"};
  struct Case {
    EditorAnnotationType type;
    bool border;
    QStringList rows;
  } cases[] = {
      {EditorAnnotationType::text,
       false,
       {"Text", "Font Size", "Color", "Weight", "Align", "Italic", "Show Border"}},
      {EditorAnnotationType::text,
       true,
       {"Text", "Font Size", "Color", "Weight", "Align", "Italic", "Show Border", "Border Color",
        "Border Width"}},
      {EditorAnnotationType::arrow, false, {"Stroke Width", "Stroke Color", "End X", "End Y"}},
      {EditorAnnotationType::rectangle,
       false,
       {"Stroke Width", "Stroke Color", "Fill Color", "Corner Radius"}},
      {EditorAnnotationType::circle, false, {"Stroke Width", "Stroke Color", "Fill Color"}},
      {EditorAnnotationType::blur, true, {"Blur Radius", "Show Border"}},
      {EditorAnnotationType::spotlight, false, {"Dim Color", "Inner Tint", "Corner Radius"}},
      {EditorAnnotationType::highlight, false, {"Highlight Color"}},
      {EditorAnnotationType::keyCombination, false, {"Keys", "Style"}},
      {EditorAnnotationType::image, false, {"Image"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.type)) + (c.border ? " with border" : ""));
    const Uuid id = addAnnotation(c.type);
    change(id, [&](AnnotationModel& a) { a.showBorder = c.border; });
    AnnotationInspectorDetail view(state(), id);
    EXPECT_EQ(view.rowNames(), head + c.rows + tail);
    EXPECT_EQ(view.section()->header()->text(), "PROPERTIES");
  }

  // Turning the border off hides its rows and keeps their values.
  const Uuid id = addAnnotation(EditorAnnotationType::text);
  change(id, [](AnnotationModel& a) {
    a.showBorder = true;
    a.borderWidth = 5;
  });
  AnnotationInspectorDetail view(state(), id);
  row<ui::ToggleRow>(view, "Show Border")->checkBox()->click();
  EXPECT_FALSE(annotation(id).showBorder);
  EXPECT_FALSE(view.rowNames().contains("Border Width"));
  EXPECT_EQ(annotation(id).borderWidth, 5);

  // An id that names no annotation shows nothing at all.
  AnnotationInspectorDetail empty(state(), Uuid::generate());
  EXPECT_EQ(empty.content(), nullptr);
  EXPECT_TRUE(empty.rowNames().isEmpty());
}

TEST_F(AnnotationInspectorTest, RowsShowTheirRangesAndFormats) {
  const Uuid id = addAnnotation(EditorAnnotationType::text, 2.0);  // 2 s … 5 s
  AnnotationInspectorDetail view(state(), id);
  EXPECT_EQ(row<ui::SettingsRow>(view, "Font Size")->valueText(), "32 pt");
  EXPECT_EQ(row<QLabel>(view, "Time Span")->text(), QString::fromUtf8("2.0s \u2013 5.0s"));
  EXPECT_EQ(row<QLineEdit>(view, "Text")->text(), "Text");

  // A 3-second annotation fades for at most 1.5 s.
  ui::SettingsRow* fadeIn = row<ui::SettingsRow>(view, "Fade In");
  fadeIn->slider()->setValue(fadeIn->slider()->maximum());
  EXPECT_DOUBLE_EQ(annotation(id).fadeInDuration, 1.5);
  EXPECT_EQ(fadeIn->valueText(), "1.5s");
  ui::SettingsRow* size = row<ui::SettingsRow>(view, "Font Size");
  size->slider()->setValue(size->slider()->maximum());
  EXPECT_DOUBLE_EQ(annotation(id).fontSize, 96);

  // Weight and alignment store their words.
  auto* weight = row<QWidget>(view, "Weight")->findChild<SegmentedPicker*>();
  weight->segment(0)->click();
  EXPECT_EQ(annotation(id).fontWeight, "regular");
  auto* align = row<QWidget>(view, "Align")->findChild<SegmentedPicker*>();
  align->segment(2)->click();
  EXPECT_EQ(annotation(id).textAlignment, "right");

  // Width and height are clamped to their ranges when typed.
  ui::ScrubRow* width = row<ui::ScrubRow>(view, "Width");
  width->field()->setText("5");
  emit width->field()->editingFinished();
  EXPECT_DOUBLE_EQ(annotation(id).width, 0.8);
  EXPECT_EQ(width->field()->text(), "0.80");

  // An arrow's end scrubs by 0.003 per point.
  const Uuid arrow = addAnnotation(EditorAnnotationType::arrow);
  AnnotationInspectorDetail arrowView(state(), arrow);
  ui::ScrubbableNumberField* endX = row<ui::ScrubRow>(arrowView, "End X")->field();
  EXPECT_EQ(endX->text(), "0.15");
  endX->show();
  mouse(endX, QEvent::MouseButtonPress, QPointF(5, 5));
  mouse(endX, QEvent::MouseMove, QPointF(55, 5));
  mouse(endX, QEvent::MouseButtonRelease, QPointF(55, 5));
  EXPECT_NEAR(annotation(arrow).arrowEndX, 0.15 + 50 * 0.003, 1e-12);
}

TEST_F(AnnotationInspectorTest, RowsOfAGoneAnnotationShowFallbacksAndWriteNothing) {
  const Uuid id = addAnnotation(EditorAnnotationType::text);
  change(id, [](AnnotationModel& a) {
    a.fontSize = 60;
    a.textColorHex = "#123456";
    a.width = 0.5;
  });
  AnnotationInspectorDetail view(state(), id);
  QPointer<ui::SettingsRow> size = row<ui::SettingsRow>(view, "Font Size");
  QPointer<ui::ColorRow> color = row<ui::ColorRow>(view, "Color");
  QPointer<ui::ScrubRow> width = row<ui::ScrubRow>(view, "Width");
  QPointer<QLineEdit> text = row<QLineEdit>(view, "Text");
  EXPECT_EQ(size->valueText(), "60 pt");

  state().removeAnnotation(id);
  state().setHasUnsavedChanges(false);
  const std::size_t steps = undoCount();
  EXPECT_EQ(view.content(), nullptr);
  // The old rows are still there until the event loop deletes them; they read
  // the fallbacks and their writes go nowhere.
  ASSERT_TRUE(size && color && width && text);
  EXPECT_EQ(size->valueText(), "32 pt");
  color->refresh();
  EXPECT_EQ(color->swatch()->property("colorHex").toString(), "#FFFFFF");
  width->refresh();
  EXPECT_EQ(width->field()->text(), "0.20");
  dragSlider(size, {100, 900});
  width->field()->setText("0.3");
  emit width->field()->editingFinished();
  text->setText("gone");
  emit text->textEdited("gone");
  EXPECT_EQ(undoCount(), steps);
  EXPECT_FALSE(state().hasUnsavedChanges());
  EXPECT_TRUE(state().annotations().empty() ||
              std::none_of(state().annotations().begin(), state().annotations().end(),
                           [&](const AnnotationModel& a) { return a.id == id; }));
}

TEST_F(AnnotationInspectorTest, ColoursAreStoredAsHexAndAHighlightKeepsItsOpacity) {
  const Uuid highlight = addAnnotation(EditorAnnotationType::highlight);
  AnnotationInspectorDetail highlightView(state(), highlight);
  const std::size_t steps = undoCount();
  // Two picks while the picker is open are one edit.
  pickColors(row<ui::ColorRow>(highlightView, "Highlight Color"), {Qt::yellow, Qt::red});
  EXPECT_EQ(annotation(highlight).fillColorHex, "#FF000066");
  EXPECT_EQ(undoCount(), steps + 1);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(annotation(highlight).fillColorHex, "#FFCC0066");

  const Uuid rect = addAnnotation(EditorAnnotationType::rectangle);
  AnnotationInspectorDetail rectView(state(), rect);
  pickColors(row<ui::ColorRow>(rectView, "Fill Color"), {Qt::red});
  EXPECT_EQ(annotation(rect).fillColorHex, "#FF0000");
  pickColors(row<ui::ColorRow>(rectView, "Stroke Color"), {QColor(0, 0, 255, 128)});
  EXPECT_EQ(annotation(rect).strokeColorHex, "#0000FF80");

  // A spotlight's inner tint is the same field as a rectangle's fill.
  const Uuid spot = addAnnotation(EditorAnnotationType::spotlight);
  AnnotationInspectorDetail spotView(state(), spot);
  pickColors(row<ui::ColorRow>(spotView, "Inner Tint"), {Qt::green});
  EXPECT_EQ(annotation(spot).fillColorHex, "#00FF00");
}

TEST_F(AnnotationInspectorTest, ChangingTheParentKeepsTheAnnotationInPlace) {
  const Uuid id = addAnnotation(EditorAnnotationType::text);
  change(id, [](AnnotationModel& a) {
    a.parent = LayerParent::canvas;
    a.x = 0.1, a.y = 0.2, a.width = 0.3, a.height = 0.1, a.arrowEndX = 0.15, a.arrowEndY = 0;
  });
  AnnotationInspectorDetail view(state(), id);
  auto* parent = row<QWidget>(view, "Parent")->findChild<SegmentedPicker*>();
  EXPECT_EQ(parent->currentIndex(), 1);  // Canvas

  // Before the preview has laid out, only the parent flips.
  parent->segment(0)->click();
  EXPECT_EQ(annotation(id).parent, LayerParent::video);
  EXPECT_EQ(annotation(id).x, 0.1);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(annotation(id).parent, LayerParent::canvas);

  state().setPreviewOutputFrame({0, 0, 1000, 600});
  state().setPreviewVideoFrame({100, 50, 800, 450});
  state().setHasUnsavedChanges(false);
  const std::size_t steps = undoCount();
  parent->segment(0)->click();
  const AnnotationModel& a = annotation(id);
  EXPECT_EQ(a.parent, LayerParent::video);
  EXPECT_NEAR(a.x, 0.0, 1e-12);
  EXPECT_NEAR(a.y, 70.0 / 450, 1e-12);
  EXPECT_NEAR(a.width, 0.375, 1e-12);
  EXPECT_NEAR(a.height, 60.0 / 450, 1e-12);
  EXPECT_NEAR(a.arrowEndX, 0.1875, 1e-12);
  EXPECT_EQ(a.arrowEndY, 0.0);
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps + 1);  // the six numbers and the parent are one edit
  EXPECT_EQ(parent->currentIndex(), 0);

  parent->segment(1)->click();
  const AnnotationModel& back = annotation(id);
  EXPECT_EQ(back.parent, LayerParent::canvas);
  EXPECT_NEAR(back.x, 0.1, 1e-12);
  EXPECT_NEAR(back.y, 0.2, 1e-12);
  EXPECT_NEAR(back.width, 0.3, 1e-12);
  EXPECT_NEAR(back.height, 0.1, 1e-12);
  EXPECT_NEAR(back.arrowEndX, 0.15, 1e-12);
}

// The Type menu shows each kind beside its symbol (the ones of the timeline's menu of kinds):
// nine pictures, each drawn and each different.
TEST_F(AnnotationInspectorTest, TheTypeMenuShowsASymbolBesideEachKind) {
  AnnotationInspectorDetail view(state(), addAnnotation(EditorAnnotationType::text));
  auto* type = row<QWidget>(view, "Type")->findChild<QComboBox*>();
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->count(), 9);
  std::vector<QImage> symbols;
  for (int i = 0; i < type->count(); ++i) {
    SCOPED_TRACE(type->itemText(i).toStdString());
    const QImage symbol = type->itemIcon(i).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(symbol.isNull());
    bool drawn = false;
    for (int y = 0; y < symbol.height() && !drawn; ++y)
      for (int x = 0; x < symbol.width() && !drawn; ++x) drawn = qAlpha(symbol.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
    for (const QImage& earlier : symbols) EXPECT_NE(symbol, earlier);
    symbols.push_back(symbol);
  }
}

TEST_F(AnnotationInspectorTest, TheTypeChangesAloneAndSwitchingBackShowsTheSameValues) {
  const Uuid id = addAnnotation(EditorAnnotationType::text);
  change(id, [](AnnotationModel& a) {
    a.text = "Hello";
    a.fontSize = 48;
  });
  const AnnotationModel before = annotation(id);
  AnnotationInspectorDetail view(state(), id);
  auto* type = row<QWidget>(view, "Type")->findChild<QComboBox*>();
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->count(), 9);
  EXPECT_EQ(type->itemText(7), "Key Combination");
  type->activated(2);  // Rectangle
  EXPECT_EQ(annotation(id).type, EditorAnnotationType::rectangle);
  EXPECT_TRUE(view.rowNames().contains("Corner Radius"));
  EXPECT_FALSE(view.rowNames().contains("Text"));
  AnnotationModel expected = before;
  expected.type = EditorAnnotationType::rectangle;
  EXPECT_EQ(annotation(id), expected);
  auto* again = row<QWidget>(view, "Type")->findChild<QComboBox*>();
  again->activated(0);
  EXPECT_EQ(annotation(id), before);
  EXPECT_EQ(row<QLineEdit>(view, "Text")->text(), "Hello");
}

TEST_F(AnnotationInspectorTest, EditsAreOneUndoStepEachAndUndoRestoresTheExactValue) {
  const Uuid id = addAnnotation(EditorAnnotationType::text);
  AnnotationInspectorDetail view(state(), id);
  view.show();
  QApplication::setActiveWindow(&view);
  state().setHasUnsavedChanges(false);

  // One slider drag: one step; undo and redo give the exact values.
  const double before = annotation(id).fontSize;
  std::size_t steps = undoCount();
  dragSlider(row<ui::SettingsRow>(view, "Font Size"), {100, 333, 777});
  const double after = annotation(id).fontSize;
  EXPECT_NE(after, before);
  EXPECT_TRUE(state().hasUnsavedChanges());
  EXPECT_EQ(undoCount(), steps + 1);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(annotation(id).fontSize, before);
  EXPECT_EQ(row<ui::SettingsRow>(view, "Font Size")->valueText(), "32 pt");
  ASSERT_TRUE(state().redo());
  EXPECT_EQ(annotation(id).fontSize, after);

  // A typed text, keystroke by keystroke until the field is left: one step.
  QLineEdit* text = row<QLineEdit>(view, "Text");
  text->setFocus();
  text->selectAll();
  steps = undoCount();
  QTest::keyClicks(text, "Hi there");
  EXPECT_EQ(annotation(id).text, "Hi there");
  text->clearFocus();
  EXPECT_EQ(undoCount(), steps + 1);
  ASSERT_TRUE(state().undo());
  EXPECT_EQ(annotation(id).text, "Text");
  EXPECT_EQ(text->text(), "Text");

  // A toggle is one step.
  steps = undoCount();
  row<ui::ToggleRow>(view, "Italic")->checkBox()->click();
  EXPECT_TRUE(annotation(id).textItalic);
  EXPECT_EQ(undoCount(), steps + 1);
}

TEST_F(AnnotationInspectorTest, DeleteRemovesTheAnnotationAndEverySelectionAsOneUndoStep) {
  // In the editor window: the panel hosts the inspector, which goes away with
  // the annotation it deleted.
  ui::ContentViewParts parts;
  ui::inspector::installInspectorDetails(parts, {});
  auto panel = std::make_unique<ui::InspectorPanelView>(state(), parts.inspectorDetails);
  const Uuid id = addAnnotation(EditorAnnotationType::rectangle);
  state().select(InspectorSelection::annotation(id));
  auto* view = dynamic_cast<AnnotationInspectorDetail*>(panel->detail());
  ASSERT_NE(view, nullptr);
  const std::size_t steps = undoCount();
  dynamic_cast<QPushButton*>(view->row("Delete Annotation"))->click();
  ASSERT_TRUE(pumpUntil([&] { return state().annotations().empty(); }));
  EXPECT_EQ(state().inspectorSelection(), InspectorSelection{});
  EXPECT_FALSE(state().selectedAnnotationID());
  EXPECT_EQ(undoCount(), steps + 1);
  EXPECT_EQ(panel->title(), "Canvas");

  ASSERT_TRUE(state().undo());
  ASSERT_EQ(state().annotations().size(), 1u);
  EXPECT_EQ(state().annotations()[0].id, id);
  EXPECT_TRUE(state().checkInvariants().empty());
}

}  // namespace
}  // namespace korvane::test
