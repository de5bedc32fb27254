#pragma once

// Showing a file in the desktop's file manager: the file manager's own D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) opens its folder with the file selected; where no
// file manager answers on the session bus, the folder holding the file opens instead.

#include <QDBusConnection>
#include <QStandardPaths>
#include <QString>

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

// The folder a file dialog opens in for `location` (the user's Videos or Pictures folder): that
// folder when it exists, else the home folder. A dialog given a folder that does not exist opens
// in the program's working folder, which is no place to put or look for the user's files.
QString dialogStartFolder(QStandardPaths::StandardLocation location);

}  // namespace korvane
