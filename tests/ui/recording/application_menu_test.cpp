// The panel's ≡ menu opens at its full width, shortcuts and submenu arrows in place, the first
// time it is shown: it is not drawn through the button's style sheet.

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "panel_rig.h"

namespace korvane::ui::recording::test {
namespace {

// A menu shaped like the application's: entries with shortcuts and a submenu.
QMenu* applicationLikeMenu() {
  auto* menu = new QMenu;
  menu->addAction("Open Project...")->setShortcut(QKeySequence("Ctrl+O"));
  menu->addMenu("Open Recent")->addAction("Demo");
  menu->addSeparator();
  menu->addAction("Settings...")->setShortcut(QKeySequence("Ctrl+,"));
  menu->addAction("Quit Korvane")->setShortcut(QKeySequence("Ctrl+Q"));
  return menu;
}

TEST(RecordingPanelMenu, OpensAtItsFullWidthTheFirstTime) {
  PanelRig rig;
  rig.hud().showWindow();
  HUDContentView& panel = rig.panel();
  QMenu* menu = applicationLikeMenu();
  panel.setApplicationMenu(menu);
  QToolButton* button = panel.applicationMenuButton();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(button->window()));

  // The width the same entries take in a menu of their own.
  std::unique_ptr<QMenu> alone(applicationLikeMenu());
  const int expected = alone->sizeHint().width();

  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  const int first = menu->width();
  EXPECT_GE(first, expected) << "the first opening is narrower than its entries need";

  // Hovering an entry changes nothing in its size.
  QAction* entry = menu->actions().front();
  const QPointF row = menu->actionGeometry(entry).center();
  QMouseEvent hover(QEvent::MouseMove, row, menu->mapToGlobal(row), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(menu, &hover);
  QCoreApplication::processEvents();
  EXPECT_EQ(menu->width(), first);
  EXPECT_EQ(menu->sizeHint().width(), first);
  menu->hide();
}

}  // namespace
}  // namespace korvane::ui::recording::test
