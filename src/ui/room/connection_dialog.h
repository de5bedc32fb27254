#pragma once

// The sheet through which a LiveKit room is recorded: the server address and an access token,
// the connection's state, the remote participants with their tracks, Record and Stop, and the
// finished recording handed to the editor. Everything it shows it reads from the room
// controller, and its buttons call the controller's operations; it holds no room logic.
//
// The server address of the last Connect is remembered under "livekit.lastURL" (without any
// query, where a token could travel); the token is never stored. Texts that come from the
// room (names, identities, the server's error) are shown as plain text.

#include <QDialog>
#include <QPointer>

#include <filesystem>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QStackedWidget;
class QWidget;

namespace korvane::room {
class LiveKitRoomController;
}

namespace korvane::ui::room {

struct ConnectionDialogServices {
  QSettings* settings = nullptr;  // none: the application's settings
  // Opens a finished recording's folder in the editor; none: nothing opens.
  std::function<void(const std::filesystem::path& sessionDirectory)> openEditor;
  // Shows an item selected in the file manager, calling `failed` with why when nothing could be
  // shown; none: the desktop's file manager.
  std::function<void(const std::filesystem::path& item, std::function<void(const QString& error)> failed)>
      revealInFileManager;
};

class LiveKitConnectionDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kLastURLKey = "livekit.lastURL";

  LiveKitConnectionDialog(korvane::room::LiveKitRoomController& controller, ConnectionDialogServices services,
                          QWidget* parent = nullptr);
  ~LiveKitConnectionDialog() override;

  // The buttons' actions.
  void connectRoom();
  void record();
  void stop();
  void openInEditor();
  void showInFileManager();
  void disconnectRoom();
  // Close and Escape: a room that is joined or being joined is left first.
  void closeAndDisconnect();

  // The controls, for whoever drives or looks at the sheet.
  QLineEdit* urlField() const { return url_; }
  QPlainTextEdit* tokenField() const { return token_; }
  QPushButton* connectButton() const { return connect_; }
  QPushButton* recordButton() const { return record_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* revealButton() const { return reveal_; }
  QPushButton* disconnectButton() const { return disconnect_; }
  QPushButton* openLastButton() const { return openLast_; }
  QPushButton* closeButton() const { return close_; }
  QLabel* statusLabel() const { return statusText_; }
  QLabel* footerMessage() const { return footerMessage_; }
  QLabel* participantsTitle() const { return participantsTitle_; }
  QLabel* recordingLine() const { return recordingText_; }
  QListWidget* participantList() const { return list_; }
  QStackedWidget* content() const { return pages_; }
  QWidget* formPage() const { return formPage_; }
  QWidget* connectingPage() const { return connectingPage_; }
  QWidget* connectedPage() const { return connectedPage_; }
  QWidget* emptyPlaceholder() const { return placeholder_; }

 protected:
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* buildForm();
  QWidget* buildConnecting();
  QWidget* buildConnected();
  void refresh();
  void refreshParticipants();
  void updateConnectEnabled();
  QSettings& settings() const;

  korvane::room::LiveKitRoomController& controller_;
  ConnectionDialogServices services_;
  std::unique_ptr<QSettings> ownSettings_;
  bool closing_ = false;

  QLabel* statusIcon_ = nullptr;
  QLabel* statusText_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QWidget* formPage_ = nullptr;
  QWidget* connectingPage_ = nullptr;
  QWidget* connectedPage_ = nullptr;
  QLineEdit* url_ = nullptr;
  QPlainTextEdit* token_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* openLast_ = nullptr;
  QLabel* participantsTitle_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QPushButton* disconnect_ = nullptr;
  QWidget* recordingRow_ = nullptr;
  QLabel* recordingDot_ = nullptr;
  QLabel* recordingText_ = nullptr;
  QStackedWidget* listArea_ = nullptr;
  QListWidget* list_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* footerMessage_ = nullptr;
};

}  // namespace korvane::ui::room
