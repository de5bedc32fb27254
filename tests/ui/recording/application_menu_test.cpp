// The panel's ≡ menu opens at its full width, shortcuts and submenu arrows in place, the first
// time it is shown: it is not drawn through the button's style sheet. It opens from the keyboard
// as a menu button's does.

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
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

// The panel shown with `menu` as its ≡ menu: its menu button, null when the panel did not show.
QToolButton* showWithMenu(PanelRig& rig, QMenu* menu) {
  rig.hud().showWindow();
  rig.panel().setApplicationMenu(menu);
  QToolButton* button = rig.panel().applicationMenuButton();
  return QTest::qWaitForWindowExposed(button->window()) ? button : nullptr;
}

TEST(RecordingPanelMenu, OpensAtItsFullWidthTheFirstTime) {
  PanelRig rig;
  QMenu* menu = applicationLikeMenu();
  QToolButton* button = showWithMenu(rig, menu);
  ASSERT_NE(button, nullptr);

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

// Tab reaches the button; Space, Return, Enter, Alt+Down and the menu key open its menu.
TEST(RecordingPanelMenu, OpensFromTheKeyboard) {
  PanelRig rig;
  QMenu* menu = applicationLikeMenu();
  QToolButton* button = showWithMenu(rig, menu);
  ASSERT_NE(button, nullptr);
  QWidget* window = button->window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* before = QApplication::focusWidget();
  for (int tabs = 0; tabs < 20 && !button->hasFocus(); ++tabs) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    if (QApplication::focusWidget() == before) break;  // round the whole chain
  }
  ASSERT_TRUE(button->hasFocus()) << "Tab reaches the menu button";

  // The menu runs its own loop while it shows: a timer sees it open and closes it.
  bool shown = false;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!menu->isVisible()) return;
    shown = true;
    menu->close();
  });
  watch.start();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* name;
  } keys[] = {{Qt::Key_Space, Qt::NoModifier, "Space"},
              {Qt::Key_Return, Qt::NoModifier, "Return"},
              {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
              {Qt::Key_Down, Qt::AltModifier, "Alt+Down"},
              {Qt::Key_Menu, Qt::NoModifier, "Menu"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    shown = false;
    // The panel's focus stays on the button after its menu closed. (Which window the offscreen
    // platform activates when a menu closes depends on the windows around, so the keys go to the
    // button itself.)
    ASSERT_EQ(window->focusWidget(), button);
    QTest::keyClick(button, k.key, k.modifiers);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown && !menu->isVisible(); }, 30000));
  }
  // Other keys leave it shut.
  shown = false;
  QTest::keyClick(button, Qt::Key_A);
  QTest::keyClick(button, Qt::Key_Down);
  EXPECT_FALSE(shown || menu->isVisible());
}

}  // namespace
}  // namespace korvane::ui::recording::test
