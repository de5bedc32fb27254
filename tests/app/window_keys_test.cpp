// The small windows answer the keyboard as dialogs do: Escape closes Settings and About, and
// Return in Settings, which has no default button, changes nothing. The Settings window's pages
// lie on the window's own background, as every other window's content does.

#include <QApplication>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "app/app_windows.h"
#include "app/settings_window.h"
#include "app_fixture.h"
#include "capture/capture_backend.h"

namespace korvane::test {
namespace {

using app::Application;

class WindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearSettings();
    QSettings().setValue(app::kOnboardingCompletedKey, true);
    application = std::make_unique<Application>(harness.services());
    application->start();
  }
  void TearDown() override {
    application.reset();
    clearSettings();
  }
  // Shows `window` active, with the keyboard at `focus`.
  static void activate(QWidget* window, QWidget* focus) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    focus->setFocus();
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
  }

  AppHarness harness;
  std::unique_ptr<Application> application;
};

TEST_F(WindowKeysTest, EscapeClosesSettingsAndAboutWhereverTheKeyboardIs) {
  application->showSettings();
  QWidget* settings = application->settingsWindow();
  ASSERT_NE(settings, nullptr);
  auto* tabs = settings->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);  // Recording, with the keyboard on the tabs
  QWidget* bar = tabs->tabBar();
  activate(settings, bar);
  const QString chosen = QSettings().value(kCaptureBackendKey, "automatic").toString();

  // Return: no default button to press, nothing changes, the window stays.
  QTest::keyClick(bar, Qt::Key_Return);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(tabs->currentIndex(), 1);
  // A modifier with Escape is another shortcut, not a close.
  QTest::keyClick(bar, Qt::Key_Escape, Qt::ShiftModifier);
  EXPECT_TRUE(settings->isVisible());
  QTest::keyClick(bar, Qt::Key_Escape);
  EXPECT_FALSE(settings->isVisible());
  EXPECT_EQ(QSettings().value(kCaptureBackendKey, "automatic").toString(), chosen);

  application->showAbout();
  QWidget* about = application->aboutWindow();
  ASSERT_NE(about, nullptr);
  activate(about, about);
  QTest::keyClick(about, Qt::Key_Escape);
  EXPECT_FALSE(about->isVisible());
}

// The tab widget's frame is filled in the style's button colour, lighter than the windows'
// background: the Settings window looked lighter than every other window.
TEST_F(WindowKeysTest, SettingsPagesLieOnTheWindowBackground) {
  app::SettingsWindow window(nullptr);
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  ASSERT_NE(fusion, nullptr);
  QPalette dark = window.palette();
  dark.setColor(QPalette::Window, QColor(38, 38, 41));
  dark.setColor(QPalette::Button, QColor(58, 58, 62));
  const auto restyle = [&](QWidget* widget) {
    widget->setStyle(fusion.get());
    widget->setPalette(dark);
  };
  restyle(&window);
  for (QWidget* child : window.findChildren<QWidget*>()) restyle(child);
  for (int tab = 0; tab < 2; ++tab) {
    SCOPED_TRACE(tab);
    window.tabs()->setCurrentIndex(tab);
    const QImage picture = window.grab().toImage();
    // The bottom corners of the page hold nothing.
    for (const QPoint at :
         {QPoint(24, window.height() - 16), QPoint(window.width() - 24, window.height() - 16)})
      EXPECT_EQ(picture.pixelColor(at), QColor(38, 38, 41)) << at.x() << "," << at.y();
  }
}

}  // namespace
}  // namespace korvane::test
