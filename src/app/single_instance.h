#pragma once

// One Korvane per user and display. The first launch listens on a local socket named for the
// user and the display; a later launch hands its arguments (made absolute) to it over that
// socket and ends, so that two processes never edit one project. Both ends check that the
// other runs as the same user (the kernel's word for it, SO_PEERCRED): nothing is handed to,
// or taken from, another user's program. Main thread only.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace korvane::app {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // What a later launch hands over: the paths named on its command line (possibly none).
  using Receiver = std::function<void(const std::vector<std::filesystem::path>& paths)>;

  // The socket of this user on this display, in a folder only the user can enter: $XDG_RUNTIME_DIR
  // when it is such a folder, else "korvane-<uid>" in the temporary folder, made (0700) when
  // missing. Empty when neither is the user's own private folder (another user made the second
  // one, for instance): the launch then runs on its own.
  static QString defaultSocketPath();

  explicit SingleInstance(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim {
    handedOff,  // a running instance took the arguments: this launch ends
    first,      // this is the running instance now, listening for later launches
    alone,      // neither: the socket could not be used; this launch runs on its own
  };
  // Hands `paths` (relative ones taken from the current folder) to the running instance, or
  // becomes the running instance when there is none. A socket held by another user's program
  // gets nothing and is left alone: this launch runs on its own.
  Claim claim(const std::vector<std::filesystem::path>& paths);

  // Where later launches' arguments go; those that came before it is set wait for it.
  void setReceiver(Receiver receiver);

  const QString& socketPath() const { return socketPath_; }

 private:
  enum class HandOff { taken, nobody, stranger };
  HandOff handOff(const std::vector<std::filesystem::path>& paths);
  void accept();
  void deliver(std::vector<std::filesystem::path> paths);

  QString socketPath_;
  std::unique_ptr<QLocalServer> server_;
  Receiver receiver_;
  std::vector<std::vector<std::filesystem::path>> waiting_;
};

}  // namespace korvane::app
