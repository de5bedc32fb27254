// "Narrate" in an editor window of the application opens the narration sheet over the window,
// on the application's own speech models (none installed here, so it asks to download them).

#include <QPushButton>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/editor_parts.h"
#include "app_fixture.h"
#include "ui/narration/narration_dialog.h"

namespace korvane::test {
namespace {

TEST(Narrate, TheTransportBarOpensTheNarrationSheet) {
  clearSettings();
  QSettings().setValue(app::kOnboardingCompletedKey, true);
  AppHarness harness;
  app::AppServices services = harness.services();
  services.editorParts.narrationSheet = app::standardEditorParts().narrationSheet;
  auto application = std::make_unique<app::Application>(services);
  application->start();
  ui::EditorWindowController* editor = application->openEditor(makeProject(harness.dir / "Demo"));
  ASSERT_TRUE(waitOpen(editor));
  QWidget* window = editor->window();

  auto* narrate = window->findChild<QPushButton*>("narrateButton");
  ASSERT_NE(narrate, nullptr);
  EXPECT_TRUE(narrate->isEnabled());
  EXPECT_EQ(narrate->toolTip(), "Generate narration audio with Chatterbox TTS");
  narrate->click();
  auto* sheet = window->findChild<ui::NarrationDialog*>("narrationDialog");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->size(), QSize(580, 680));
  ASSERT_TRUE(pumpUntil([&] { return sheet->gateState() != ui::NarrationDialog::GateState::checking; }));
  EXPECT_EQ(sheet->gateState(), ui::NarrationDialog::GateState::needsDownload);

  // Closed, it goes; the next press opens a fresh one.
  QPointer<ui::NarrationDialog> first(sheet);
  sheet->findChild<QPushButton*>("closeButton")->click();
  settle();
  EXPECT_TRUE(first.isNull());
  narrate->click();
  EXPECT_NE(window->findChild<ui::NarrationDialog*>("narrationDialog"), nullptr);
  application.reset();
}

}  // namespace
}  // namespace korvane::test
