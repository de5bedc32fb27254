#pragma once

// Showing a file in the desktop's file manager: the file manager's own D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) opens its folder with the file selected; where no
// file manager answers on the session bus, the folder holding the file opens instead.

#include <QDBusConnection>

#include <filesystem>
#include <functional>

namespace korvane {

struct RevealRoutes {
  // The bus the file manager is asked on.
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Opens a folder with the desktop's default handler (QDesktopServices when empty).
  std::function<void(const std::filesystem::path& folder)> openFolder;
  // Told once the request is settled: true when the file manager took it, false when the
  // folder was opened instead. May be empty.
  std::function<void(bool selected)> done;
};

// Asks the file manager to show `item` selected. Returns at once; the answer is awaited on
// the event loop of the calling thread (a file manager that has to start first may take a
// few seconds), and on any failure the folder holding `item` opens.
void revealInFileManager(const std::filesystem::path& item, RevealRoutes routes = {});

}  // namespace korvane
