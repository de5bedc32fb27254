#include "ui/recording/teleprompter.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

#include "platform/x11/window_manager.h"

namespace korvane::ui::recording {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(TeleprompterScroll, ScrollsBySpeedTimesMonotonicTimeWithoutJumpingAfterAPause) {
  std::int64_t now = 5 * kSecond;
  TeleprompterScrollModel model([&] { return now; });
  EXPECT_EQ(model.speed(), 30.0);
  model.pause();  // stopped already: nothing
  model.play();
  EXPECT_TRUE(model.timerActive());
  model.play();  // playing already: still one timer, the start time kept
  now += kSecond / 3;
  model.tick();
  now += kSecond * 2 / 3;  // a late tick makes up the whole time
  model.tick();
  EXPECT_NEAR(model.offset(), 30.0, 1e-6);

  model.pause();
  EXPECT_FALSE(model.timerActive());
  now += 10 * kSecond;
  model.tick();  // a tick queued before the pause changes nothing
  EXPECT_NEAR(model.offset(), 30.0, 1e-6);
  model.play();  // the paused ten seconds do not count
  now += kSecond / 2;
  model.tick();
  EXPECT_NEAR(model.offset(), 45.0, 1e-6);

  model.setSpeed(60);  // from the next tick on
  now += kSecond;
  model.tick();
  EXPECT_NEAR(model.offset(), 105.0, 1e-6);
  model.setOffset(0);  // reset keeps playing
  EXPECT_TRUE(model.isPlaying());
}

TEST(TeleprompterScroll, TheRunningTimerAdvancesByElapsedTime) {
  TeleprompterScrollModel model;
  model.play();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.offset() > 0.0; }, 20000));
  model.pause();
  EXPECT_GT(model.offset(), 0.0);
}

TEST(TeleprompterView, EditorFontFloorAndMirroredTextOnlyWhilePlaying) {
  const std::pair<double, double> sizes[] = {{16, 14}, {23, 14}, {28, 16.8}, {72, 43.2}};
  for (const auto& [size, editor] : sizes)
    EXPECT_NEAR(teleprompterEditorFontSize(size), editor, 1e-9) << size;

  std::int64_t now = 0;
  TeleprompterView view({}, [&] { return now; });
  EXPECT_EQ(view.text(), TeleprompterView::welcomeText());
  EXPECT_TRUE(view.text().startsWith("Welcome to Korvane Teleprompter.\n\nType or paste"));
  view.mirrorBox()->setChecked(true);
  EXPECT_TRUE(view.editor()->isVisibleTo(&view));  // stopped: the editor, never mirrored
  EXPECT_FALSE(view.scrollingView()->isMirrored());
  EXPECT_NEAR(view.editor()->font().pointSizeF(), 16.8, 0.01);

  view.scroll().play();
  EXPECT_TRUE(view.scrollingView()->isVisibleTo(&view));
  EXPECT_FALSE(view.editor()->isVisibleTo(&view));
  EXPECT_TRUE(view.scrollingView()->isMirrored());
  now += 2 * kSecond;
  view.scroll().tick();
  EXPECT_NEAR(view.scrollingView()->offset(), 60.0, 1e-6);
  view.setMirrorHorizontal(false);
  EXPECT_FALSE(view.scrollingView()->isMirrored());
  view.scroll().pause();
  EXPECT_TRUE(view.editor()->isVisibleTo(&view));
  EXPECT_NEAR(view.scroll().offset(), 60.0, 1e-6);  // the next play continues from here
}

TEST(TeleprompterWindow, IsBuiltOnceKeptAndLeftOutOfRecordings) {
  WindowManager registry(0);
  TeleprompterWindowController controller(registry);
  controller.showTeleprompter();
  QWidget* panel = controller.panel();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->windowTitle(), "Teleprompter");
  EXPECT_EQ(panel->size(), QSize(400, 500));
  EXPECT_EQ(registry.excludedWindowNumbers().size(), 1u);
  controller.view()->setText("My script");
  panel->close();  // only hides it
  controller.showTeleprompter();
  EXPECT_EQ(controller.panel(), panel);
  EXPECT_EQ(controller.view()->text(), "My script");
}

}  // namespace
}  // namespace korvane::ui::recording
