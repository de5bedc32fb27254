#pragma once

// Inspectors opened by the tests on a real editor state: a package with a
// generated 12-second screen recording, opened on fake players, whose typing
// schedules are counted as they are built.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "editor/editor_fixture.h"
#include "ui/editorwindow/inspector_rows.h"

namespace korvane::test {

// The code-typing library's schedule builder, counting its runs.
class CountingScheduler : public TypingScheduler {
 public:
  TypingSchedule buildSchedule(const std::string& source, double speed, double variance, std::uint64_t seed,
                               double target, double typos) const override {
    ++runs;
    return inner->buildSchedule(source, speed, variance, seed, target, typos);
  }
  std::shared_ptr<const TypingScheduler> inner = TypingScheduler::standard();
  mutable int runs = 0;
};

// Mouse input sent straight to a widget, in its own coordinates.
inline void mouse(QWidget* target, QEvent::Type type, QPointF at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(
      type, at, target->mapToGlobal(at), button,
      type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton),
      Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

class InspectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeMovie(dir / "Demo.korvane" / "recording" / "channel-2-display-0.mp4", 12.0);
    editor = openEditor(dir / "Demo.korvane",
                        [this](EditorServices& services) { services.typingScheduler = scheduler; });
    ASSERT_GT(state().clock().duration(), 11.0);
  }

  // Rows replaced during the test are deleted by the event loop.
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  EditorState& state() { return *editor->state; }

  // A new annotation of `type` over 2…5 s.
  Uuid addAnnotation(EditorAnnotationType type, double at = 2.0) {
    state().addAnnotation(type, at);
    return state().annotations().back().id;
  }
  const AnnotationModel& annotation(const Uuid& id) {
    for (const AnnotationModel& a : state().annotations())
      if (a.id == id) return a;
    static const AnnotationModel none;
    ADD_FAILURE() << "no annotation " << id.toString();
    return none;
  }

  // A slider dragged through `steps` (slider positions 0…1000), one gesture.
  static void dragSlider(ui::SettingsRow* row, std::initializer_list<int> steps) {
    emit row->slider()->sliderPressed();
    for (int step : steps) row->slider()->setValue(step);
    emit row->slider()->sliderReleased();
  }

  // Opens the row's colour picker and picks each colour in turn, then closes it.
  static void pickColors(ui::ColorRow* row, std::initializer_list<QColor> colors) {
    row->swatch()->click();
    auto* dialog = row->findChild<QColorDialog*>("colorPicker");
    ASSERT_NE(dialog, nullptr);
    for (const QColor& c : colors) dialog->setCurrentColor(c);
    dialog->accept();
  }

  std::size_t undoCount() { return state().undoStack().undoCount(); }

  TempDir dir;
  std::shared_ptr<CountingScheduler> scheduler = std::make_shared<CountingScheduler>();
  std::unique_ptr<OpenedEditor> editor;
};

}  // namespace korvane::test
