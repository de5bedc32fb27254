#pragma once

// Joins one LiveKit room as a silent participant, shows who is in it and what each remote
// participant publishes, and records every subscribed remote audio and video track into a
// recording folder of its own, which the editor opens like a screen recording.
//
// Main thread only: the room's events are moved there before they touch the controller. The
// observable values (connection, participants, isRecording, isFinishing, sessionDirectory)
// each have a change signal, emitted only when the value really changes.
//
// A recording is: recording (isRecording) → finishing (isFinishing: the recorders stop, the
// audio is converted, the editor's channels, metadata.json and the manifest are written, off
// the main thread) → idle. No recording starts while one finishes.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "room/room_client.h"
#include "room/room_files.h"
#include "room/track_recorder.h"

namespace korvane {
class RecordingClock;
}

namespace korvane::room {

struct ConnectionState {
  enum class Kind { disconnected, connecting, connected, failed };
  Kind kind = Kind::disconnected;
  std::string message;  // of `failed`: the reason, as the client or the server gave it

  static ConnectionState failed(std::string why) { return {Kind::failed, std::move(why)}; }
  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

// One remote participant as the list shows it. Every text but the labels comes from the
// other side.
struct ParticipantSnapshot {
  std::string id;                       // SID, else identity, else a new random text on every refresh
  std::string identity;                 // "" when it has none
  std::string name;                     // its name, else its identity, else "(unknown)"
  std::vector<std::string> trackKinds;  // list labels of its publications, sorted
  friend bool operator==(const ParticipantSnapshot&, const ParticipantSnapshot&) = default;
};

class LiveKitRoomController : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::shared_ptr<RoomClient> client;     // none: UnavailableRoomClient
    const RecordingClock* clock = nullptr;  // none: the machine's clocks
    // A fresh session folder for each recording; none: a new folder among the recordings in
    // progress (capture's newSessionDirectory). May throw std::exception.
    std::function<std::filesystem::path()> newSessionDirectory;
    Log log;  // none: standard output
    // The limits of a join, counted from the moment the client has sent it (loading the
    // client's library is not counted). A join from which nothing came back within
    // `answerTimeout` fails with "The server did not answer…" (a server that accepts the
    // connection and then says nothing); one that goes on from step to step is never cut, but
    // one that stays at a step (JoinStep) fails with a sentence that says where it stopped: at
    // `answered` after `admissionTimeout`, at a later step after `stallTimeout`. Either way the
    // room is let go.
    //
    // Each is shorter than the time after which LiveKit's client gives up at that step by
    // itself, so that the user reads these limits: it tries a join four times, and a try ends
    // 8 s after it began when nothing answers, 5 s after the server's answer when the room does
    // not follow, and 15 s after the room came when the media connection is not made. It gives
    // up after 32 s with no step, 20 s at `answered` and a minute at a later step.
    std::chrono::milliseconds answerTimeout{10000};
    std::chrono::milliseconds admissionTimeout{15000};
    std::chrono::milliseconds stallTimeout{30000};
  };

  explicit LiveKitRoomController(Options options, QObject* parent = nullptr);
  // A running recording is finished before the controller goes (blocking).
  ~LiveKitRoomController() override;

  const ConnectionState& connection() const { return connection_; }
  const std::vector<ParticipantSnapshot>& participants() const { return participants_; }
  bool isRecording() const { return isRecording_; }
  bool isFinishing() const { return isFinishing_; }
  const std::optional<std::filesystem::path>& sessionDirectory() const { return sessionDirectory_; }
  // Why the last start made no recording; cleared by the next start.
  const std::string& recordingError() const { return recordingError_; }

  // Joins the room at `url` with `token`; the outcome shows in connection(). The room is made
  // and the join sent off the main thread (the client's library may be loaded first). Does
  // nothing while connecting or connected. An address that may not be used fails at once.
  void connect(const std::string& url, const std::string& token);
  // Finishes a running recording, leaves the room and clears its state; `done` (on the main
  // thread) once disconnected. A pending join is abandoned.
  void disconnect(std::function<void()> done = {});
  // Starts a recording of every subscribed remote track; does nothing unless connected and
  // idle.
  void startRecording();
  // Stops the recording; `done` (on the main thread) once it is finished, at once when none
  // runs.
  void stopRecording(std::function<void()> done = {});

  // The file label of a publication (as in the file names and the manifest).
  static std::string labelForSource(TrackSource source, TrackKind kind);

 signals:
  void connectionChanged();
  void participantsChanged();
  void isRecordingChanged();
  void isFinishingChanged();
  void sessionDirectoryChanged();
  void recordingErrorChanged();
  // A recording's folder is complete.
  void recordingFinished(const QString& sessionDirectory);

 private:
  class Delegate;
  struct Attached {
    std::shared_ptr<LiveKitTrackRecorder> recorder;
    std::uint64_t order = 0;
  };

  void setConnection(ConnectionState state);
  void setParticipants(std::vector<ParticipantSnapshot> list);
  void setIsRecording(bool value);
  void setIsFinishing(bool value);
  void setRecordingError(std::string text);
  void refreshParticipants();
  void attachRecorder(const std::shared_ptr<TrackPublication>& publication,
                      const std::shared_ptr<RemoteParticipant>& participant,
                      const std::filesystem::path& recordingDir);
  void detachRecorder(const std::string& trackSid);
  RoomRecordingPlan takeStopPlan();
  void leaveRoom();
  void dropRoom();
  // Events, on the main thread, for the room of `generation`.
  void onTrackSubscribed(std::uint64_t generation, const std::shared_ptr<RemoteParticipant>& participant,
                         const std::shared_ptr<TrackPublication>& publication);
  void onTrackGone(std::uint64_t generation, const std::string& trackSid, bool refresh);
  void onRefresh(std::uint64_t generation);
  void onConnectionLost(std::uint64_t generation, const std::string& reason);
  void onJoined(std::uint64_t generation, const std::optional<std::string>& error);
  void onRoomMade(std::uint64_t generation, const std::shared_ptr<Room>& room);
  void onJoinSent(std::uint64_t generation, const std::shared_ptr<Room>& room);
  void onJoinProgressed(std::uint64_t generation, JoinStep step);
  void onJoinTimedOut();
  // How long a join may stay at `step` (none: nothing has come back yet).
  std::chrono::milliseconds limitAt(std::optional<JoinStep> step) const;
  // Leaves `room`, which was the current one; one whose join() has not returned yet is left
  // when it returns (onJoinSent), and `done` is called at once.
  void letGo(const std::shared_ptr<Room>& room, bool joinCallPending, std::function<void()> done);
  void finishDisconnect();

  Options options_;
  const RecordingClock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  ConnectionState connection_;
  std::vector<ParticipantSnapshot> participants_;
  bool isRecording_ = false;
  bool isFinishing_ = false;
  std::optional<std::filesystem::path> sessionDirectory_;
  std::string recordingError_;

  std::shared_ptr<Room> room_;
  std::shared_ptr<Delegate> roomDelegate_;
  std::uint64_t generation_ = 0;  // of the current room; events of earlier rooms are dropped
  bool leaving_ = false;
  // The join of the current generation: its join() has not returned yet, the step it reached,
  // the address, and the timer of its limits.
  bool joinCallPending_ = false;
  std::optional<JoinStep> joinStep_;
  std::string joinUrl_;
  QTimer* joinTimer_ = nullptr;
  std::vector<std::function<void()>> disconnectWaiters_;

  std::map<std::string, Attached> recorders_;
  std::vector<FinishedTrack> finishedRecorders_;
  std::map<std::string, AttachRecord> attachMetadata_;
  std::vector<std::shared_future<void>> pendingStops_;
  std::set<std::string> takenStems_;
  std::uint64_t attachCount_ = 0;
  double recordingStartHostTime_ = 0;
  std::optional<double> recordingStartedAt_;
  std::optional<double> recordingEndedAt_;
  std::vector<std::function<void()>> finishWaiters_;
};

}  // namespace korvane::room
