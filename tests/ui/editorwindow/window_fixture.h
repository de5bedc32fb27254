#pragma once

// Editor windows opened by the tests on fake players, with a working folder of
// their own.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>

#include <filesystem>
#include <memory>

#include "editor/editor_fixture.h"
#include "support/editor_stand_ins/stand_in_parts.h"
#include "ui/editorwindow/editor_window_controller.h"

namespace korvane::test {

struct OpenWindow {
  FakeMediaPlayerFactory players;
  std::unique_ptr<ui::EditorWindowController> controller;
  int closedCount = 0;

  EditorState& state() { return controller->editorState(); }
  ui::EditorViewState& view() { return controller->viewState(); }
  ui::EditorWindow* window() { return controller->window(); }
  ui::EditorContentView* content() { return controller->contentView(); }
  template <class T = QAbstractButton>
  T* child(const char* name) {
    return window()->findChild<T*>(name);
  }
};

// Opens `folder` in an editor window (shown) and waits until its state has
// finished opening.
inline std::unique_ptr<OpenWindow> openWindow(const std::filesystem::path& folder,
                                              const std::filesystem::path& workingFolder,
                                              ui::ContentViewParts parts = {},
                                              std::function<void(EditorServices&)> adjust = {},
                                              bool forgetFrame = true) {
  auto opened = std::make_unique<OpenWindow>();
  if (forgetFrame) QSettings().remove(ui::EditorWindowController::kFrameSettingsKey);
  ui::EditorWindowController::Options options;
  options.workingFolder = workingFolder;
  options.services.makePlayer = opened->players.factory();
  options.services.writeThumbnail = nullptr;
  options.services.chooseImageFile = [](const std::string&) {
    return std::optional<std::filesystem::path>();
  };
  if (adjust) adjust(options.services);
  options.parts = withStandIns(std::move(parts));
  opened->controller = std::make_unique<ui::EditorWindowController>(folder, std::move(options));
  OpenWindow* raw = opened.get();
  QObject::connect(raw->controller.get(), &ui::EditorWindowController::editorWindowClosed,
                   [raw] { ++raw->closedCount; });
  EXPECT_TRUE(pumpUntil([raw] { return raw->state().isOpen(); }));
  raw->controller->showWindow();
  QApplication::setActiveWindow(raw->window());
  return opened;
}

// A package with a 2-second screen movie.
inline std::filesystem::path makePackage(const std::filesystem::path& folder, double seconds = 2.0) {
  writeMovie(folder / "recording" / "channel-2-display-0.mp4", seconds);
  return folder;
}

// A key press (or auto-repeat) as the window receives it.
inline bool pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     bool autoRepeat = false) {
  QString text;
  if (key >= Qt::Key_A && key <= Qt::Key_Z && modifiers == Qt::NoModifier)
    text = QChar('a' + (key - Qt::Key_A));
  if (key == Qt::Key_Space) text = " ";
  QKeyEvent event(QEvent::KeyPress, key, modifiers, text, autoRepeat);
  QApplication::sendEvent(target, &event);
  return event.isAccepted();
}

// Mouse input sent straight to a widget, in its own coordinates.
inline void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, target->mapToGlobal(at), button,
                    type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A press at `from`, moves through to `to`, and a release there.
inline void drag(QWidget* target, QPointF from, QPointF to, int steps = 4) {
  mouse(target, QEvent::MouseButtonPress, from);
  for (int i = 1; i <= steps; ++i) mouse(target, QEvent::MouseMove, from + (to - from) * (double(i) / steps));
  mouse(target, QEvent::MouseButtonRelease, to);
}

inline void click(QWidget* target, QPointF at) {
  mouse(target, QEvent::MouseButtonPress, at);
  mouse(target, QEvent::MouseButtonRelease, at);
}

}  // namespace korvane::test
