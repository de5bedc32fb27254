// The inspector's rows: typed and scrubbed numbers, the slider row's text
// and range, folding sections, and the panel that hosts a detail editor for
// the selected item.

#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include "support/editor_stand_ins/inspector_panel_view.h"
#include "ui/editorwindow/inspector_rows.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

TEST(InspectorRowsTest, TypedNumbersLoseUnitsAndAreClamped) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"42", 42.0}, {" 12.5% ", 12.5}, {"3px", 3.0}, {"80pt", 80.0}, {"2x", 2.0}, {"150", 100.0},
      {"-5", 0.0},  {"abc", {}},       {"", {}},     {"1e400", {}},  {"4 2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::ScrubbableNumberField::parseTyped(c.text, 0, 100), c.value);
  }
}

TEST(InspectorRowsTest, AScrubIsOneDragFromItsStartValueAndTypingWritesOnlyNumbers) {
  double value = 10;
  int begins = 0, ends = 0, writes = 0;
  ui::ScrubRow row(
      "Size",
      {[&] { return value; }, [&](double v) { value = v, ++writes; }, [&] { ++begins; }, [&] { ++ends; }}, 0,
      50, "%.1f", "%", 0.5);
  row.resize(200, 30);
  row.show();
  ui::ScrubbableNumberField* field = row.field();
  EXPECT_EQ(field->text(), "10.0%");
  EXPECT_EQ(field->width(), 56);
  mouse(field, QEvent::MouseButtonPress, QPointF(10, 5));
  mouse(field, QEvent::MouseMove, QPointF(30, 5));
  mouse(field, QEvent::MouseMove, QPointF(50, 5));
  mouse(field, QEvent::MouseButtonRelease, QPointF(50, 5));
  EXPECT_DOUBLE_EQ(value, 30);  // 10 + 40 points × 0.5
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(field->text(), "30.0%");

  mouse(field, QEvent::MouseButtonPress, QPointF(10, 5));
  mouse(field, QEvent::MouseMove, QPointF(400, 5));
  mouse(field, QEvent::MouseButtonRelease, QPointF(400, 5));
  EXPECT_DOUBLE_EQ(value, 50);  // clamped

  const int before = writes;
  field->setText("nonsense");
  emit field->editingFinished();
  EXPECT_EQ(writes, before);
  EXPECT_EQ(field->text(), "50.0%");
  field->setText("7%");
  emit field->editingFinished();
  EXPECT_DOUBLE_EQ(value, 7);
}

TEST(InspectorRowsTest, SlidersShowTheirValueAndSectionsFold) {
  double value = 0.05;
  int changes = 0;
  ui::SettingsRow row("Padding", {[&] { return value; }, [&](double v) { value = v; }}, 0, 0.3, "%.0f", "%",
                      100, [&] { ++changes; });
  EXPECT_EQ(row.valueText(), "5%");
  row.slider()->setValue(row.slider()->maximum());
  EXPECT_DOUBLE_EQ(value, 0.3);
  EXPECT_EQ(row.valueText(), "30%");
  emit row.slider()->sliderReleased();
  EXPECT_EQ(changes, 1);

  bool on = false;
  ui::ToggleRow toggle("Show cursor", {[&] { return on; }, [&](bool v) { on = v; }});
  toggle.checkBox()->click();
  EXPECT_TRUE(on);

  ui::InspectorSection section("Canvas");
  section.addRow(new QLabel("row"));
  EXPECT_EQ(section.header()->text(), "CANVAS");
  EXPECT_TRUE(section.isExpanded());
  section.header()->click();
  EXPECT_FALSE(section.isExpanded());
}

TEST(InspectorPanelTest, ARegisteredDetailIsHostedForItsKindAndOtherSelectionsShowTheCanvas) {
  TempDir dir;
  ui::ContentViewParts parts;
  Uuid hostedFor;
  parts.inspectorDetails[InspectorSelection::Kind::codeTyping] = [&](EditorState&, const Uuid& id,
                                                                     QWidget* parent) {
    hostedFor = id;
    auto* label = new QLabel("code typing inspector", parent);
    label->setObjectName("codeTypingDetail");
    return label;
  };
  auto w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress", parts);
  EditorState& s = w->state();
  auto* panel = dynamic_cast<ui::InspectorPanelView*>(w->content()->inspector());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->title(), "Canvas");
  // A selection without rows of its own shows the canvas, under the canvas's title.
  s.select(InspectorSelection::musicRegion(Uuid::generate()));
  EXPECT_EQ(panel->title(), "Canvas");
  EXPECT_EQ(panel->detail(), nullptr);

  s.addCodeTypingRegionAt(0.2);
  s.select(InspectorSelection::codeTyping(s.codeTypingRegions()[0].id));
  EXPECT_EQ(panel->title(), "Code Typing");
  ASSERT_NE(panel->detail(), nullptr);
  EXPECT_EQ(panel->detail()->objectName(), "codeTypingDetail");
  EXPECT_EQ(hostedFor, s.codeTypingRegions()[0].id);

  // Without a registered editor, an annotation shows the canvas.
  s.addAnnotation(EditorAnnotationType::text, 0.2);
  EXPECT_EQ(s.inspectorSelection().kind, InspectorSelection::Kind::annotation);
  EXPECT_EQ(panel->title(), "Canvas");
  EXPECT_EQ(panel->detail(), nullptr);
  EXPECT_NE(panel->findChild<ui::ColorRow*>(), nullptr);
}

TEST(InspectorPanelTest, PickingABackgroundColourShowsItAsOneStepAndCancelLeavesTheBackgroundAsItWas) {
  TempDir dir;
  auto w = openWindow(makePackage(dir / "Demo.korvane"), dir / "InProgress");
  EditorState& s = w->state();
  auto* panel = dynamic_cast<ui::InspectorPanelView*>(w->content()->inspector());
  ASSERT_NE(panel, nullptr);
  auto* row = panel->findChild<ui::ColorRow*>();
  ASSERT_NE(row, nullptr);
  const std::string type = s.backgroundType();
  const Color color = s.backgroundColor();
  ASSERT_NE(type, "color");  // a new project starts on another kind of background

  // Cancelled after trying colours: nothing changed.
  row->swatch()->click();
  auto* dialog = row->findChild<QColorDialog*>("colorPicker");
  ASSERT_NE(dialog, nullptr);
  dialog->setCurrentColor(Qt::red);
  EXPECT_EQ(s.backgroundType(), "color");  // shown while picking
  dialog->reject();
  EXPECT_EQ(s.backgroundType(), type);
  EXPECT_EQ(s.backgroundColor(), color);

  // Accepted: the background is the last colour tried, and one Undo brings back the old one.
  const std::size_t steps = s.undoStack().undoCount();
  row->swatch()->click();
  dialog = row->findChildren<QColorDialog*>("colorPicker").constLast();
  dialog->setCurrentColor(Qt::red);
  dialog->setCurrentColor(QColor(0x20, 0x80, 0x40));
  dialog->accept();
  EXPECT_EQ(s.backgroundType(), "color");
  EXPECT_EQ(s.backgroundColor().hexString(), Color::fromHex("#208040").hexString());
  EXPECT_EQ(s.undoStack().undoCount(), steps + 1);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundType(), type);
  EXPECT_EQ(s.backgroundColor(), color);
}

}  // namespace
}  // namespace korvane::test
