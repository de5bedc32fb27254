#include "room/room_controller.h"

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <thread>

#include "capture/recording_clock.h"
#include "capture/session_folders.h"
#include "jobs/job.h"
#include "room/room_names.h"

namespace korvane::room {

namespace fs = std::filesystem;

namespace {

// Runs `work` on the main thread, later. Callable from any thread.
void onMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

}  // namespace

// The room's event receiver: each event becomes one task on the main thread, which does
// nothing once the controller is gone.
class LiveKitRoomController::Delegate : public RoomEvents {
 public:
  Delegate(LiveKitRoomController* controller, std::uint64_t generation)
      : controller_(controller), alive_(controller->alive_), generation_(generation) {}

  void joinProgressed(JoinStep step) override {
    post(
        [step](LiveKitRoomController& c, std::uint64_t generation) { c.onJoinProgressed(generation, step); });
  }
  void participantConnected() override { refresh(); }
  void participantDisconnected() override { refresh(); }
  void trackPublished() override { refresh(); }
  void trackSubscribed(std::shared_ptr<RemoteParticipant> participant,
                       std::shared_ptr<TrackPublication> publication) override {
    post([participant = std::move(participant), publication = std::move(publication)](
             LiveKitRoomController& c, std::uint64_t generation) {
      c.onTrackSubscribed(generation, participant, publication);
    });
  }
  void trackUnpublished(const std::string& trackSid) override {
    post([trackSid](LiveKitRoomController& c, std::uint64_t generation) {
      c.onTrackGone(generation, trackSid, true);
    });
  }
  void trackUnsubscribed(const std::string& trackSid) override {
    post([trackSid](LiveKitRoomController& c, std::uint64_t generation) {
      c.onTrackGone(generation, trackSid, false);
    });
  }
  void connectionLost(const std::string& reason) override {
    post([reason](LiveKitRoomController& c, std::uint64_t generation) {
      c.onConnectionLost(generation, reason);
    });
  }
  void joined(const std::optional<std::string>& error) {
    post([error](LiveKitRoomController& c, std::uint64_t generation) { c.onJoined(generation, error); });
  }

 private:
  void refresh() {
    post([](LiveKitRoomController& c, std::uint64_t generation) { c.onRefresh(generation); });
  }
  void post(std::function<void(LiveKitRoomController&, std::uint64_t)> task) {
    onMainThread(
        [controller = controller_, alive = alive_, generation = generation_, task = std::move(task)] {
          if (alive.lock()) task(*controller, generation);
        });
  }

  LiveKitRoomController* controller_;
  std::weak_ptr<bool> alive_;
  std::uint64_t generation_;
};

LiveKitRoomController::LiveKitRoomController(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : RecordingClock::system()) {
  if (!options_.client) options_.client = std::make_shared<UnavailableRoomClient>();
  joinTimer_ = new QTimer(this);
  joinTimer_->setSingleShot(true);
  joinTimer_->setTimerType(Qt::PreciseTimer);  // a limit is never cut short
  QObject::connect(joinTimer_, &QTimer::timeout, this, [this] { onJoinTimedOut(); });
  if (!options_.newSessionDirectory) {
    const RecordingClock* clock = &clock_;
    options_.newSessionDirectory = [clock] { return newSessionDirectory(*clock); };
  }
}

LiveKitRoomController::~LiveKitRoomController() {
  *alive_ = false;
  alive_.reset();
  // Nothing recorded is lost: a running recording is finished here and now.
  if (isRecording_) finishRoomRecording(takeStopPlan());
  for (const auto& stop : pendingStops_) stop.wait();
  // A room whose join() still runs is left when it returns.
  if (room_ && !joinCallPending_) room_->leave([] {});
}

std::string LiveKitRoomController::labelForSource(TrackSource source, TrackKind kind) {
  return fileLabel(source, kind);
}

// --- observable values --------------------------------------------------------------------

void LiveKitRoomController::setConnection(ConnectionState state) {
  if (state == connection_) return;
  connection_ = std::move(state);
  emit connectionChanged();
}

void LiveKitRoomController::setParticipants(std::vector<ParticipantSnapshot> list) {
  if (list == participants_) return;
  participants_ = std::move(list);
  emit participantsChanged();
}

void LiveKitRoomController::setIsRecording(bool value) {
  if (value == isRecording_) return;
  isRecording_ = value;
  emit isRecordingChanged();
}

void LiveKitRoomController::setIsFinishing(bool value) {
  if (value == isFinishing_) return;
  isFinishing_ = value;
  emit isFinishingChanged();
}

void LiveKitRoomController::setRecordingError(std::string text) {
  if (text == recordingError_) return;
  recordingError_ = std::move(text);
  emit recordingErrorChanged();
}

// --- joining and leaving ------------------------------------------------------------------

void LiveKitRoomController::connect(const std::string& url, const std::string& token) {
  if (connection_.is(ConnectionState::Kind::connecting) || connection_.is(ConnectionState::Kind::connected))
    return;
  if (leaving_) return;
  // The address is checked before anything is sent: the token never travels unencrypted to
  // another machine.
  if (const std::optional<std::string> problem = serverUrlProblem(url)) {
    setConnection(ConnectionState::failed(*problem));
    return;
  }
  setConnection({ConnectionState::Kind::connecting, {}});
  ++generation_;
  joinCallPending_ = true;
  joinStep_.reset();
  joinUrl_ = url;
  roomDelegate_ = std::make_shared<Delegate>(this, generation_);
  // Making the room may load the client's module and joining its library: neither holds up
  // the main thread. The room comes to the main thread before its join is sent, so that every
  // event of the join finds it there; the controller leaves a room only once its join() has
  // returned.
  std::thread([this, alive = std::weak_ptr<bool>(alive_), generation = generation_, client = options_.client,
               delegate = roomDelegate_, url, token] {
    std::shared_ptr<Room> room = client->makeRoom();
    room->setEvents(delegate);
    onMainThread([this, alive, generation, room] {
      if (alive.lock()) onRoomMade(generation, room);
    });
    std::weak_ptr<Delegate> events = delegate;
    room->join(url, token, [events](std::optional<std::string> error) {
      if (auto d = events.lock()) d->joined(error);
    });
    onMainThread([this, alive, generation, room] {
      if (alive.lock())
        onJoinSent(generation, room);
      else
        room->leave([] {});
    });
  }).detach();
}

void LiveKitRoomController::onRoomMade(std::uint64_t generation, const std::shared_ptr<Room>& room) {
  if (generation != generation_ || !connection_.is(ConnectionState::Kind::connecting)) return;
  room_ = room;
}

void LiveKitRoomController::onJoinSent(std::uint64_t generation, const std::shared_ptr<Room>& room) {
  if (generation != generation_ || room != room_) {
    // Abandoned (or already failed) while its join() ran.
    room->leave([] {});
    return;
  }
  joinCallPending_ = false;
  if (!connection_.is(ConnectionState::Kind::connecting)) return;
  // The limits count from here: the join has gone out to the server.
  joinTimer_->start(limitAt(joinStep_));
}

std::chrono::milliseconds LiveKitRoomController::limitAt(std::optional<JoinStep> step) const {
  if (!step) return options_.answerTimeout;
  return *step == JoinStep::answered ? options_.admissionTimeout : options_.stallTimeout;
}

void LiveKitRoomController::onJoinProgressed(std::uint64_t generation, JoinStep step) {
  if (generation != generation_ || !connection_.is(ConnectionState::Kind::connecting)) return;
  if (joinStep_ && step <= *joinStep_) return;  // no further than before
  joinStep_ = step;
  if (!joinCallPending_) joinTimer_->start(limitAt(step));
}

void LiveKitRoomController::onJoinTimedOut() {
  if (!room_ || joinCallPending_ || !connection_.is(ConnectionState::Kind::connecting)) return;
  setConnection(
      ConnectionState::failed(stalledJoinText(joinStep_, storableServerUrl(joinUrl_), limitAt(joinStep_))));
  // The join is abandoned; whatever the room still says is dropped.
  std::shared_ptr<Room> room = std::move(room_);
  dropRoom();
  room->leave([] {});
}

void LiveKitRoomController::letGo(const std::shared_ptr<Room>& room, bool joinCallPending,
                                  std::function<void()> done) {
  if (joinCallPending) {
    done();  // onJoinSent leaves it
    return;
  }
  room->leave(std::move(done));
}

void LiveKitRoomController::onJoined(std::uint64_t generation, const std::optional<std::string>& error) {
  if (generation != generation_ || !room_ || !connection_.is(ConnectionState::Kind::connecting)) return;
  if (!error) {
    setConnection({ConnectionState::Kind::connected, {}});
    refreshParticipants();
    return;
  }
  // A failed join releases the room; the next connect starts afresh.
  setConnection(ConnectionState::failed(error->empty() ? "The room could not be joined." : *error));
  dropRoom();
}

void LiveKitRoomController::dropRoom() {
  ++generation_;  // whatever the old room still says is dropped
  joinTimer_->stop();
  joinStep_.reset();
  room_.reset();
  roomDelegate_.reset();
  setParticipants({});
}

void LiveKitRoomController::disconnect(std::function<void()> done) {
  if (done) disconnectWaiters_.push_back(std::move(done));
  if (leaving_) return;
  leaving_ = true;
  // The recording is finished completely before the room is left.
  if (isRecording_ || isFinishing_) {
    stopRecording([this] { leaveRoom(); });
    return;
  }
  leaveRoom();
}

void LiveKitRoomController::leaveRoom() {
  const bool joinCallPending = joinCallPending_;
  std::shared_ptr<Room> room = std::move(room_);
  dropRoom();
  if (!room) {
    finishDisconnect();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  letGo(room, joinCallPending, [this, alive, room] {
    onMainThread([this, alive] {
      if (alive.lock()) finishDisconnect();
    });
  });
}

void LiveKitRoomController::finishDisconnect() {
  leaving_ = false;
  setParticipants({});
  setConnection({ConnectionState::Kind::disconnected, {}});
  std::vector<std::function<void()>> waiters = std::move(disconnectWaiters_);
  disconnectWaiters_.clear();
  for (auto& waiter : waiters) waiter();
}

void LiveKitRoomController::onConnectionLost(std::uint64_t generation, const std::string& reason) {
  if (generation != generation_ || !room_) return;
  // The room is gone: what was recorded is finished and kept, and the dialog says why.
  if (isRecording_) stopRecording();
  setConnection(ConnectionState::failed(reason.empty() ? "The connection to the room was lost."
                                                       : "The connection to the room was lost: " + reason));
  dropRoom();
}

// --- participants -------------------------------------------------------------------------

void LiveKitRoomController::onRefresh(std::uint64_t generation) {
  if (generation != generation_) return;
  refreshParticipants();
}

void LiveKitRoomController::refreshParticipants() {
  if (!room_) {
    setParticipants({});
    return;
  }
  std::vector<ParticipantSnapshot> list;
  for (const auto& participant : room_->remoteParticipants()) {
    if (!participant) continue;
    ParticipantSnapshot snapshot;
    const std::optional<std::string> sid = participant->sid();
    const std::optional<std::string> identity = participant->identity();
    const std::optional<std::string> name = participant->name();
    snapshot.id = sid        ? *sid
                  : identity ? *identity
                             : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    snapshot.identity = identity.value_or("");
    snapshot.name = name ? *name : identity ? *identity : "(unknown)";
    for (const auto& publication : participant->trackPublications())
      if (publication)
        if (std::optional<std::string> label = listLabel(publication->source(), publication->kind()))
          snapshot.trackKinds.push_back(*label);
    std::sort(snapshot.trackKinds.begin(), snapshot.trackKinds.end());
    list.push_back(std::move(snapshot));
  }
  // Names sort as people read them (É with E, case ignored), also where the process runs in
  // the C locale, whose collation is the bare code points.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator{locale};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(list.begin(), list.end(), [&](const ParticipantSnapshot& a, const ParticipantSnapshot& b) {
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
  setParticipants(std::move(list));
}

// --- recording ----------------------------------------------------------------------------

void LiveKitRoomController::startRecording() {
  if (isRecording_ || isFinishing_ || leaving_) return;
  if (!room_ || !connection_.is(ConnectionState::Kind::connected)) return;
  fs::path session;
  try {
    session = options_.newSessionDirectory();
    createPrivateDirectories(session / "recording");
  } catch (const std::exception& error) {
    writeLine(options_.log,
              std::string("LiveKitRoomController: cannot make the recording folder — ") + error.what());
    setRecordingError("The recording folder could not be created.");
    return;
  }
  setRecordingError({});
  if (sessionDirectory_ != session) {
    sessionDirectory_ = session;
    emit sessionDirectoryChanged();
  }
  recordingStartHostTime_ = clock_.uptimeSeconds();
  recordingStartedAt_ = clock_.unixSeconds();
  recordingEndedAt_.reset();
  finishedRecorders_.clear();
  attachMetadata_.clear();
  takenStems_.clear();
  attachCount_ = 0;
  setIsRecording(true);
  const fs::path recordingDir = session / "recording";
  for (const auto& participant : room_->remoteParticipants()) {
    if (!participant) continue;
    for (const auto& publication : participant->trackPublications())
      if (publication) attachRecorder(publication, participant, recordingDir);
  }
}

void LiveKitRoomController::attachRecorder(const std::shared_ptr<TrackPublication>& publication,
                                           const std::shared_ptr<RemoteParticipant>& participant,
                                           const fs::path& recordingDir) {
  const std::string trackSid = publication->sid();
  if (recorders_.count(trackSid)) return;
  AttachRecord record;
  record.source = fileLabel(publication->source(), publication->kind());
  record.participantSid = participant->sid().value_or("unknown");
  record.participantIdentity = participant->identity().value_or("");
  record.participantName = participant->name().value_or(record.participantIdentity);
  record.kind = kindName(publication->kind());

  const std::shared_ptr<RemoteTrack> track = publication->track();
  std::shared_ptr<LiveKitTrackRecorder> recorder;
  if (auto video = std::dynamic_pointer_cast<RemoteVideoTrack>(track)) {
    const fs::path file =
        trackFilePath(recordingDir, record.participantSid, record.source, ".mp4", takenStems_);
    recorder = LiveKitTrackRecorder::forVideo(video, file, recordingStartHostTime_, clock_, options_.log);
  } else if (auto audio = std::dynamic_pointer_cast<RemoteAudioTrack>(track)) {
    const fs::path file =
        trackFilePath(recordingDir, record.participantSid, record.source, ".caf", takenStems_);
    recorder = LiveKitTrackRecorder::forAudio(audio, file, recordingStartHostTime_, clock_, options_.log);
  } else {
    return;  // not subscribed yet: its subscription attaches it
  }
  recorders_[trackSid] = Attached{recorder, attachCount_++};
  attachMetadata_[trackSid] = record;
  recorder->start();
}

void LiveKitRoomController::detachRecorder(const std::string& trackSid) {
  auto it = recorders_.find(trackSid);
  if (it == recorders_.end()) return;
  std::shared_ptr<LiveKitTrackRecorder> recorder = it->second.recorder;
  recorders_.erase(it);
  if (auto meta = attachMetadata_.find(trackSid); meta != attachMetadata_.end())
    finishedRecorders_.push_back({meta->second, recorder});
  // Stopped at once: it takes nothing more from now, and its file is finished off the main
  // thread; the finishing of the recording waits for that.
  recorder->halt();
  pendingStops_.push_back(std::async(std::launch::async, [recorder] { recorder->stop(); }).share());
}

void LiveKitRoomController::onTrackSubscribed(std::uint64_t generation,
                                              const std::shared_ptr<RemoteParticipant>& participant,
                                              const std::shared_ptr<TrackPublication>& publication) {
  if (generation != generation_) return;
  refreshParticipants();
  if (isRecording_ && sessionDirectory_ && participant && publication)
    attachRecorder(publication, participant, *sessionDirectory_ / "recording");
}

void LiveKitRoomController::onTrackGone(std::uint64_t generation, const std::string& trackSid, bool refresh) {
  if (generation != generation_) return;
  if (refresh) refreshParticipants();
  detachRecorder(trackSid);
}

RoomRecordingPlan LiveKitRoomController::takeStopPlan() {
  setIsRecording(false);
  recordingEndedAt_ = clock_.unixSeconds();
  // Those still attached follow the detached ones, in the order they were attached.
  std::vector<std::pair<std::string, Attached>> remaining(recorders_.begin(), recorders_.end());
  std::sort(remaining.begin(), remaining.end(),
            [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  RoomRecordingPlan plan;
  for (const auto& [sid, attached] : remaining) {
    if (auto meta = attachMetadata_.find(sid); meta != attachMetadata_.end())
      finishedRecorders_.push_back({meta->second, attached.recorder});
    attached.recorder->halt();  // all end at the stop
    plan.toStop.push_back(attached.recorder);
  }
  recorders_.clear();
  plan.sessionDirectory = sessionDirectory_.value_or(fs::path());
  plan.tracks = finishedRecorders_;
  plan.pendingStops = std::move(pendingStops_);
  pendingStops_.clear();
  plan.startedAtUnix = recordingStartedAt_.value_or(clock_.unixSeconds());
  plan.endedAtUnix = recordingEndedAt_.value_or(clock_.unixSeconds());
  if (room_) {
    plan.url = storableServerUrl(room_->serverUrl().value_or(""));
    plan.roomName = room_->name();
  }
  plan.log = options_.log;
  return plan;
}

void LiveKitRoomController::stopRecording(std::function<void()> done) {
  if (!isRecording_) {
    if (isFinishing_) {
      if (done) finishWaiters_.push_back(std::move(done));
    } else if (done) {
      done();
    }
    return;
  }
  if (done) finishWaiters_.push_back(std::move(done));
  RoomRecordingPlan plan = takeStopPlan();
  const QString folder = QString::fromStdString(plan.sessionDirectory.string());
  setIsFinishing(true);
  runJob(
      this, "room recording", [plan = std::move(plan)]() mutable { finishRoomRecording(std::move(plan)); },
      std::function<void(JobOutcome<void>)>([this, folder](JobOutcome<void>) {
        setIsFinishing(false);
        emit recordingFinished(folder);
        std::vector<std::function<void()>> waiters = std::move(finishWaiters_);
        finishWaiters_.clear();
        for (auto& waiter : waiters) waiter();
      }));
}

}  // namespace korvane::room
