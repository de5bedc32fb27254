#pragma once

// Showing a file in the desktop's file manager: the file manager's own D-Bus interface
// (org.freedesktop.FileManager1.ShowItems) opens its folder with the file selected; where no
// file manager answers on the session bus, the folder holding the file opens instead with the
// desktop's opener (xdg-open). When that fails too the caller is told why, to say so.

#include <QDBusConnection>
#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>

namespace korvane {

// How a request to show a file ended.
struct RevealOutcome {
  enum class Shown {
    selected,      // the file manager shows the file selected
    folderOpened,  // the folder holding it was opened
    failed,        // nothing was shown; `error` says why
  };
  Shown shown = Shown::failed;
  QString error;
};

// Told on the main thread when nothing could be shown, with why in words.
using RevealFailed = std::function<void(const QString& error)>;

struct RevealRoutes {
  // The bus the file manager is asked on.
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Opens a folder with the desktop's default handler and calls `finished` with an empty text
  // once it is open, or with why it is not (xdg-open when empty).
  std::function<void(const std::filesystem::path& folder, std::function<void(const QString& error)> finished)>
      openFolder;
  // Told once the request is settled. May be empty.
  std::function<void(const RevealOutcome&)> done;
};

// Asks the file manager to show `item` selected. Returns at once; the answer is awaited on
// the event loop of the calling thread (a file manager that has to start first may take a
// few seconds), and on any failure the folder holding `item` opens.
void revealInFileManager(const std::filesystem::path& item, RevealRoutes routes = {});

// The same, calling `failed` only when nothing could be shown.
void revealInFileManager(const std::filesystem::path& item, RevealFailed failed);

// Opens `folder` with xdg-open (found on the PATH). `finished` gets an empty text once the opener
// handed the folder on, or why it could not: no opener, or the opener's own complaint. An
// opener still running after a few seconds is taken to have opened it (some run the program
// they start in the foreground).
void openFolderWithDesktop(const std::filesystem::path& folder,
                           std::function<void(const QString& error)> finished,
                           std::chrono::milliseconds grace = std::chrono::seconds(5));

// Opens `file` with the program the desktop sets for its type, through xdg-open, and tells
// `finished` as openFolderWithDesktop does: an empty text once it was handed on, else why not
// (no opener, or no program for the type). A plain start of the opener says nothing of that.
void openFileWithDesktop(const std::filesystem::path& file,
                         std::function<void(const QString& error)> finished,
                         std::chrono::milliseconds grace = std::chrono::seconds(5));

// The alert's title line when showing a file failed; its detail is the error.
inline constexpr const char* kRevealFailedText = "Korvane could not open the file manager.";

// The folder a file dialog opens in for `location` (the user's Videos or Pictures folder): that
// folder when it exists, else the home folder. A dialog given a folder that does not exist opens
// in the program's working folder, which is no place to put or look for the user's files.
QString dialogStartFolder(QStandardPaths::StandardLocation location);

}  // namespace korvane
