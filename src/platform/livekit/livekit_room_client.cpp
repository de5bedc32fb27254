#include "platform/livekit/livekit_room_client.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "audio_frame.pb.h"
#include "ffi.pb.h"
#include "participant.pb.h"
#include "room.pb.h"
#include "room/room_names.h"
#include "track.pb.h"
#include "video_frame.pb.h"

namespace korvane::livekit {

namespace {

using room::AudioFrameView;
using room::TrackKind;
using room::TrackSource;

constexpr int kAudioSampleRate = 48000;
// Pictures waiting for a track's sinks; older ones are dropped when the sinks fall behind.
constexpr std::size_t kMaxPendingPictures = 8;

TrackKind kindOf(proto::TrackKind kind) {
  switch (kind) {
    case proto::KIND_AUDIO:
      return TrackKind::audio;
    case proto::KIND_VIDEO:
      return TrackKind::video;
    default:
      return TrackKind::other;
  }
}

TrackSource sourceOf(proto::TrackSource source) {
  switch (source) {
    case proto::SOURCE_CAMERA:
      return TrackSource::camera;
    case proto::SOURCE_MICROPHONE:
      return TrackSource::microphone;
    case proto::SOURCE_SCREENSHARE:
      return TrackSource::screenShareVideo;
    case proto::SOURCE_SCREENSHARE_AUDIO:
      return TrackSource::screenShareAudio;
    default:
      return TrackSource::unknown;
  }
}

// The library's texts may end in a line break (a server's answer as it came).
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// Why a join failed, as the user reads it: the server's own reason when it refused the join,
// plain words when nothing answered or the join stopped at a step (`reached`, the furthest one),
// else the client's text. Never the token (`url` is shown without its query).
std::string joinErrorText(const std::string& clientText, const std::string& url,
                          std::optional<room::JoinStep> reached) {
  const std::string text = trimmed(clientText);
  const std::string where = room::storableServerUrl(url);
  // "… client error: 401 Unauthorized - invalid token: …": the server's answer follows the dash.
  // Never destroyed: a join the client ends after the program began to exit (a room left while
  // it still joined finishes on the client's thread) still reads it.
  static const std::regex& refused = *new std::regex(R"(client error: (\d{3})[^-]*- ([\s\S]+)$)");
  std::smatch match;
  if (std::regex_search(text, match, refused))
    return "The server refused to let Korvane join the room (HTTP " + match[1].str() +
           "): " + trimmed(match[2].str());
  if (text.find("Connection refused") != std::string::npos)
    return "Nothing answers at " + where + ": the server refused the connection.";
  if (text.find("failed to lookup address") != std::string::npos ||
      text.find("Name or service not known") != std::string::npos)
    return "The server's name in " + where + " could not be found.";
  // The library's own limits ran out ("transport timed out", "failed to receive
  // livekit_protocol::JoinResponse", "wait_pc_connection timed out"): the join went no further
  // than it had come. Its limits are not the controller's, so none is named.
  if (text.find("timed out") != std::string::npos || text.find("failed to receive") != std::string::npos)
    return room::stalledJoinText(reached, where);
  return "The room could not be joined: " + text;
}

// The step of a join that one of the library's log records shows, if any. The library tells
// nothing else before the join ends; these are its lines, at the levels it writes them (its
// version is fixed: the client refuses any other).
std::optional<room::JoinStep> joinStepOf(const proto::LogRecord& record) {
  const std::string& target = record.target();
  const std::string& text = record.message();
  // The server's answer to the signalling connection: the WebSocket opened, or an HTTP status
  // (the library tries a second path when the first is not found).
  if (target == "tungstenite::handshake::client" && text.starts_with("Client handshake done")) {
    return room::JoinStep::answered;
  }
  if (target == "livekit_api::signal_client" && text.find("Handshake { status:") != std::string::npos)
    return room::JoinStep::answered;
  if (target == "livekit::rtc_engine::rtc_session") {
    if (text.starts_with("received JoinResponse")) return room::JoinStep::admitted;
    if (text.starts_with("received subscriber offer") || text.starts_with("remote ice_candidate") ||
        text.starts_with("connection change"))
      return room::JoinStep::connectingMedia;
  }
  return std::nullopt;
}

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Why the server or the network ended the connection, as the user reads it.
std::string disconnectText(proto::DisconnectReason reason) {
  switch (reason) {
    case proto::DUPLICATE_IDENTITY:
      return "another participant joined with the same identity";
    case proto::SERVER_SHUTDOWN:
      return "the server shut down";
    case proto::PARTICIPANT_REMOVED:
      return "the server removed this participant from the room";
    case proto::ROOM_DELETED:
      return "the room was deleted";
    case proto::ROOM_CLOSED:
      return "the room was closed";
    case proto::STATE_MISMATCH:
      return "the server lost track of this participant";
    case proto::JOIN_FAILURE:
      return "the server could not complete the join";
    case proto::MIGRATION:
      return "the server moved the room elsewhere";
    case proto::SIGNAL_CLOSE:
      return "the server closed the connection";
    case proto::CONNECTION_TIMEOUT:
      return "the connection timed out";
    case proto::MEDIA_FAILURE:
      return "the media connection failed";
    default:
      return "the connection ended";
  }
}

// A subscribed track's stream (pictures or sound) while it has sinks. Its frames reach the
// sinks on a thread of the stream's own, so that a slow sink holds up neither the room's
// events nor the other tracks. A frame's buffer is held until its sinks have had it; where a
// stream keeps at most `maxPending` frames waiting, the oldest waiting one is dropped.
class Stream {
 public:
  struct Frame {
    OwnedHandle buffer;
    std::function<void()> deliver;
  };

  Stream(FfiClient& client, OwnedHandle handle, std::size_t maxPending)
      : client_(client), handle_(std::move(handle)), queue_(std::make_shared<Queue>()) {
    queue_->maxPending = maxPending;
    // The worker holds the queue, so that it may outlive the stream (stopped from a sink).
    worker_ = std::thread([queue = queue_] { queue->run(); });
  }
  ~Stream() { stop(); }
  std::uint64_t handle() const { return handle_.id(); }
  // `listener` sees every event on the client's thread and hands the stream's frames to post().
  void listen(FfiClient::Listener listener) { listener_ = client_.addListener(std::move(listener)); }
  void post(Frame frame) { queue_->post(std::move(frame)); }
  // After this returns, no frame is handed over any more and every buffer is dropped.
  void stop() {
    if (listener_) client_.removeListener(std::exchange(listener_, 0));
    queue_->stop();
    if (worker_.joinable()) {
      if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();  // stopped by one of its own sinks: it ends after this frame
      else
        worker_.join();
    }
    handle_.reset();
  }

 private:
  struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Frame> pending;
    std::size_t maxPending = 0;
    bool stopping = false;

    void post(Frame frame) {
      {
        std::lock_guard guard(lock);
        if (stopping) return;
        pending.push_back(std::move(frame));
        if (maxPending && pending.size() > maxPending) pending.pop_front();
      }
      changed.notify_one();
    }
    void stop() {
      std::deque<Frame> dropped;
      {
        std::lock_guard guard(lock);
        stopping = true;
        dropped.swap(pending);
      }
      changed.notify_one();
    }
    void run() {
      for (;;) {
        Frame frame;
        {
          std::unique_lock guard(lock);
          changed.wait(guard, [this] { return stopping || !pending.empty(); });
          if (stopping) return;
          frame = std::move(pending.front());
          pending.pop_front();
        }
        frame.deliver();
      }
    }
  };

  FfiClient& client_;
  OwnedHandle handle_;
  std::uint64_t listener_ = 0;
  std::shared_ptr<Queue> queue_;
  std::thread worker_;
};

template <class Sink>
class Sinks {
 public:
  bool add(std::shared_ptr<Sink> sink) {
    std::lock_guard guard(lock_);
    if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(std::move(sink));
    return sinks_.size() == 1;
  }
  // True when none is left.
  bool remove(const std::shared_ptr<Sink>& sink) {
    std::lock_guard guard(lock_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
    return sinks_.empty();
  }
  template <class F>
  void each(F&& call) {
    std::lock_guard guard(lock_);
    for (const auto& sink : sinks_) call(*sink);
  }

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<Sink>> sinks_;
};

class VideoTrack : public room::RemoteVideoTrack {
 public:
  VideoTrack(FfiClient& client, std::string sid, OwnedHandle handle)
      : client_(client), sid_(std::move(sid)), handle_(std::move(handle)) {}
  ~VideoTrack() override {
    std::lock_guard guard(streamLock_);
    stream_.reset();
  }
  std::string sid() const override { return sid_; }

  void addSink(std::shared_ptr<room::VideoFrameSink> sink) override {
    if (!sinks_.add(std::move(sink))) return;
    std::lock_guard guard(streamLock_);
    if (stream_ || !handle_) return;
    proto::FfiRequest request;
    auto* ask = request.mutable_new_video_stream();
    ask->set_track_handle(handle_.id());
    ask->set_type(proto::VIDEO_STREAM_NATIVE);
    ask->set_format(proto::I420);
    ask->set_normalize_stride(true);
    proto::FfiResponse response;
    HandleSet handles;
    std::string error;
    if (!client_.request(request, response, handles, error) || !response.has_new_video_stream()) return;
    stream_ = std::make_unique<Stream>(
        client_, handles.take(response.new_video_stream().stream().handle().id()), kMaxPendingPictures);
    const std::uint64_t streamHandle = stream_->handle();
    Stream* stream = stream_.get();
    stream->listen([this, stream, streamHandle](const proto::FfiEvent& event, HandleSet& eventHandles) {
      if (!event.has_video_stream_event() || event.video_stream_event().stream_handle() != streamHandle)
        return;
      const auto& streamEvent = event.video_stream_event();
      if (!streamEvent.has_frame_received()) return;
      const auto& buffer = streamEvent.frame_received().buffer();
      // The pixels stay valid while the buffer's handle is held.
      OwnedHandle held = eventHandles.take(buffer.handle().id());
      const auto& info = buffer.info();
      if (info.type() != proto::I420 || info.components_size() < 3) return;
      media::ImageView view;
      view.format = media::ImageView::Format::yuv420p;
      view.width = static_cast<int>(info.width());
      view.height = static_cast<int>(info.height());
      for (int plane = 0; plane < 3; ++plane) {
        view.planes[plane] = reinterpret_cast<const std::uint8_t*>(info.components(plane).data_ptr());
        view.strides[plane] = static_cast<int>(info.components(plane).stride());
      }
      stream->post({std::move(held), [this, view] {
                      sinks_.each([&](room::VideoFrameSink& sink) { sink.onVideoFrame(view); });
                    }});
    });
  }

  void removeSink(const std::shared_ptr<room::VideoFrameSink>& sink) override {
    if (!sinks_.remove(sink)) return;
    std::lock_guard guard(streamLock_);
    stream_.reset();
  }

  // The track is unsubscribed: its stream ends and its handle goes. `libraryDropped`: the
  // library has let go of the handle itself.
  void close(bool libraryDropped = false) {
    std::lock_guard guard(streamLock_);
    stream_.reset();
    if (libraryDropped) handle_.forget();
    handle_.reset();
  }

 private:
  FfiClient& client_;
  const std::string sid_;
  std::mutex streamLock_;
  OwnedHandle handle_;
  std::unique_ptr<Stream> stream_;
  Sinks<room::VideoFrameSink> sinks_;
};

class AudioTrack : public room::RemoteAudioTrack {
 public:
  AudioTrack(FfiClient& client, std::string sid, OwnedHandle handle, int channels)
      : client_(client), sid_(std::move(sid)), handle_(std::move(handle)), channels_(channels) {}
  ~AudioTrack() override {
    std::lock_guard guard(streamLock_);
    stream_.reset();
  }
  std::string sid() const override { return sid_; }

  void addSink(std::shared_ptr<room::AudioBufferSink> sink) override {
    if (!sinks_.add(std::move(sink))) return;
    std::lock_guard guard(streamLock_);
    if (stream_ || !handle_) return;
    proto::FfiRequest request;
    auto* ask = request.mutable_new_audio_stream();
    ask->set_track_handle(handle_.id());
    ask->set_type(proto::AUDIO_STREAM_NATIVE);
    ask->set_sample_rate(kAudioSampleRate);
    ask->set_num_channels(static_cast<std::uint32_t>(channels_));
    proto::FfiResponse response;
    HandleSet handles;
    std::string error;
    if (!client_.request(request, response, handles, error) || !response.has_new_audio_stream()) return;
    stream_ =
        std::make_unique<Stream>(client_, handles.take(response.new_audio_stream().stream().handle().id()),
                                 0);  // sound is never dropped: a gap would shift all after it
    const std::uint64_t streamHandle = stream_->handle();
    Stream* stream = stream_.get();
    stream->listen([this, stream, streamHandle](const proto::FfiEvent& event, HandleSet& eventHandles) {
      if (!event.has_audio_stream_event() || event.audio_stream_event().stream_handle() != streamHandle)
        return;
      const auto& streamEvent = event.audio_stream_event();
      if (!streamEvent.has_frame_received()) return;
      const auto& frame = streamEvent.frame_received().frame();
      OwnedHandle held = eventHandles.take(frame.handle().id());
      const auto& info = frame.info();
      if (!info.data_ptr() || info.num_channels() == 0 || info.sample_rate() == 0) return;
      AudioFrameView view;
      view.sampleRate = static_cast<int>(info.sample_rate());
      view.channels = static_cast<int>(info.num_channels());
      view.sampleFormat = media::SampleFormat::int16;
      view.interleaved = true;
      view.frameCount = info.samples_per_channel();
      view.data = reinterpret_cast<const void*>(info.data_ptr());
      stream->post({std::move(held), [this, view] {
                      sinks_.each([&](room::AudioBufferSink& sink) { sink.onAudioBuffer(view); });
                    }});
    });
  }

  void removeSink(const std::shared_ptr<room::AudioBufferSink>& sink) override {
    if (!sinks_.remove(sink)) return;
    std::lock_guard guard(streamLock_);
    stream_.reset();
  }

  void close(bool libraryDropped = false) {
    std::lock_guard guard(streamLock_);
    stream_.reset();
    if (libraryDropped) handle_.forget();
    handle_.reset();
  }

 private:
  FfiClient& client_;
  const std::string sid_;
  std::mutex streamLock_;
  OwnedHandle handle_;
  const int channels_;
  std::unique_ptr<Stream> stream_;
  Sinks<room::AudioBufferSink> sinks_;
};

class Publication : public room::TrackPublication {
 public:
  Publication(const proto::TrackPublicationInfo& info, OwnedHandle handle)
      : sid_(info.sid()),
        kind_(kindOf(info.kind())),
        source_(sourceOf(info.source())),
        stereo_(std::find(info.audio_features().begin(), info.audio_features().end(), proto::TF_STEREO) !=
                info.audio_features().end()),
        handle_(std::move(handle)) {}
  ~Publication() override { closeTrack(); }
  std::string sid() const override { return sid_; }
  TrackKind kind() const override { return kind_; }
  TrackSource source() const override { return source_; }
  std::shared_ptr<room::RemoteTrack> track() const override {
    std::lock_guard guard(lock_);
    return track_;
  }
  bool stereo() const { return stereo_; }
  void setTrack(std::shared_ptr<room::RemoteTrack> track) {
    std::lock_guard guard(lock_);
    track_ = std::move(track);
  }
  // Unsubscribed: the track stops delivering and drops its handle; whoever still holds it
  // keeps an empty track.
  void closeTrack(bool libraryDropped = false) {
    std::shared_ptr<room::RemoteTrack> track;
    {
      std::lock_guard guard(lock_);
      track = std::move(track_);
    }
    if (auto video = std::dynamic_pointer_cast<VideoTrack>(track)) video->close(libraryDropped);
    if (auto audio = std::dynamic_pointer_cast<AudioTrack>(track)) audio->close(libraryDropped);
  }

 private:
  const std::string sid_;
  const TrackKind kind_;
  const TrackSource source_;
  const bool stereo_;
  OwnedHandle handle_;
  mutable std::mutex lock_;
  std::shared_ptr<room::RemoteTrack> track_;
};

class Participant : public room::RemoteParticipant {
 public:
  Participant(const proto::ParticipantInfo& info, OwnedHandle handle)
      : sid_(nonEmpty(info.sid())),
        identity_(info.identity()),
        name_(nonEmpty(info.name())),
        handle_(std::move(handle)) {}
  std::optional<std::string> sid() const override { return sid_; }
  std::optional<std::string> identity() const override { return identity_; }
  std::optional<std::string> name() const override {
    std::lock_guard guard(lock_);
    return name_;
  }
  std::vector<std::shared_ptr<room::TrackPublication>> trackPublications() const override {
    std::lock_guard guard(lock_);
    return {publications_.begin(), publications_.end()};
  }

  const std::string& identityText() const { return identity_; }
  void setName(const std::string& name) {
    std::lock_guard guard(lock_);
    name_ = nonEmpty(name);
  }
  void add(std::shared_ptr<Publication> publication) {
    std::lock_guard guard(lock_);
    for (auto& existing : publications_)
      if (existing->sid() == publication->sid()) {
        existing = std::move(publication);
        return;
      }
    publications_.push_back(std::move(publication));
  }
  std::shared_ptr<Publication> find(const std::string& sid) const {
    std::lock_guard guard(lock_);
    for (const auto& publication : publications_)
      if (publication->sid() == sid) return publication;
    return nullptr;
  }
  std::shared_ptr<Publication> remove(const std::string& sid) {
    std::lock_guard guard(lock_);
    for (auto it = publications_.begin(); it != publications_.end(); ++it)
      if ((*it)->sid() == sid) {
        std::shared_ptr<Publication> gone = std::move(*it);
        publications_.erase(it);
        return gone;
      }
    return nullptr;
  }
  void closeAll(bool libraryDroppedTracks = false) {
    std::vector<std::shared_ptr<Publication>> all;
    {
      std::lock_guard guard(lock_);
      all.swap(publications_);
    }
    for (const auto& publication : all) publication->closeTrack(libraryDroppedTracks);
  }

 private:
  const std::optional<std::string> sid_;
  const std::string identity_;
  mutable std::mutex lock_;
  std::optional<std::string> name_;
  OwnedHandle handle_;
  std::vector<std::shared_ptr<Publication>> publications_;
};

class LiveKitRoom : public room::Room, public std::enable_shared_from_this<LiveKitRoom> {
 public:
  explicit LiveKitRoom(LibraryLocation where) : where_(std::move(where)) {}
  ~LiveKitRoom() override {
    if (listener_) client_->removeListener(listener_);
    if (client_ && roomHandle_ && !leaveSent_) {
      // Gone without leave(): the server is told, and nothing waits for its answer.
      proto::FfiRequest request;
      request.mutable_disconnect()->set_room_handle(roomHandle_.id());
      request.mutable_disconnect()->set_reason(proto::CLIENT_INITIATED);
      proto::FfiResponse response;
      HandleSet handles;
      std::string error;
      client_->request(request, response, handles, error);
    }
    closeParticipants();
  }

  void setEvents(std::shared_ptr<room::RoomEvents> events) override {
    std::lock_guard guard(lock_);
    events_ = std::move(events);
  }

  void join(const std::string& url, const std::string& token,
            std::function<void(std::optional<std::string>)> done) override {
    std::string error;
    client_ = FfiClient::open(where_, error);
    if (!client_) {
      done(error);
      return;
    }
    {
      std::lock_guard guard(lock_);
      url_ = url;
      joinDone_ = std::move(done);
    }
    std::weak_ptr<LiveKitRoom> weak = weak_from_this();
    listener_ = client_->addListener([weak](const proto::FfiEvent& event, HandleSet& handles) {
      if (auto self = weak.lock()) self->onEvent(event, handles);
    });
    proto::FfiRequest request;
    auto* connect = request.mutable_connect();
    connect->set_url(url);
    connect->set_token(token);
    auto* options = connect->mutable_options();
    options->set_auto_subscribe(true);
    options->set_adaptive_stream(false);
    options->set_dynacast(false);
    const std::uint64_t asyncId = client_->nextAsyncId();
    connect->set_request_async_id(asyncId);
    {
      std::lock_guard guard(lock_);
      connectAsyncId_ = asyncId;
    }
    proto::FfiResponse response;
    HandleSet handles;
    if (!client_->request(request, response, handles, error) || !response.has_connect()) {
      finishJoin(error.empty() ? "LiveKit's client library refused to connect." : error);
      return;
    }
    std::lock_guard guard(lock_);
    connectAsyncId_ = response.connect().async_id();
  }

  void leave(std::function<void()> done) override {
    std::unique_lock guard(lock_);
    leaving_ = true;
    if (joinDone_) {
      // The join still runs (a server that says nothing keeps it waiting for half a minute):
      // the caller is told at once, and the room stays, also when its owner lets go of it,
      // until the join ends and is left.
      joinDone_ = [](std::optional<std::string>) {};
      leaveDone_ = [self = shared_from_this()] {};
      guard.unlock();
      done();
      return;
    }
    if (!roomHandle_ || leaveSent_) {
      guard.unlock();
      closeParticipants();
      done();
      return;
    }
    leaveDone_ = [self = shared_from_this(), done = std::move(done)] { done(); };
    guard.unlock();
    sendDisconnect();
  }

  std::vector<std::shared_ptr<room::RemoteParticipant>> remoteParticipants() const override {
    std::lock_guard guard(lock_);
    return {participants_.begin(), participants_.end()};
  }
  std::optional<std::string> name() const override {
    std::lock_guard guard(lock_);
    return roomName_;
  }
  std::optional<std::string> serverUrl() const override {
    std::lock_guard guard(lock_);
    return nonEmpty(url_);
  }

 private:
  void onEvent(const proto::FfiEvent& event, HandleSet& handles) {
    if (event.has_logs()) {
      onLogs(event.logs());
    } else if (event.has_connect()) {
      std::unique_lock guard(lock_);
      if (!joinDone_ || event.connect().async_id() != connectAsyncId_) return;
      guard.unlock();
      onConnected(event.connect(), handles);
    } else if (event.has_disconnect()) {
      std::unique_lock guard(lock_);
      if (event.disconnect().async_id() != disconnectAsyncId_) return;
      guard.unlock();
      finishLeave();
    } else if (event.has_room_event()) {
      std::uint64_t room;
      {
        std::lock_guard guard(lock_);
        room = roomHandle_.id();
      }
      if (room && event.room_event().room_handle() == room) onRoomEvent(event.room_event(), handles);
    }
  }

  // The steps of a join that runs and is still wanted. The records do not say whose join they
  // are from: one that another room's join wrote while both ran is taken as this one's too
  // (the application joins one room at a time; a join it gave up on is no longer listened to).
  void onLogs(const proto::LogBatch& logs) {
    std::shared_ptr<room::RoomEvents> events;
    {
      std::lock_guard guard(lock_);
      if (!joinDone_ || leaving_) return;
      events = events_;
    }
    std::optional<room::JoinStep> last;
    for (const auto& record : logs.records()) {
      const std::optional<room::JoinStep> step = joinStepOf(record);
      if (!step || step == last) continue;
      last = step;
      {
        std::lock_guard guard(lock_);
        if (!reached_ || *step > *reached_) reached_ = step;
      }
      if (events) events->joinProgressed(*step);
    }
  }

  void onConnected(const proto::ConnectCallback& callback, HandleSet& handles) {
    if (!callback.has_result()) {
      std::string url;
      std::optional<room::JoinStep> reached;
      {
        std::lock_guard guard(lock_);
        url = url_;
        reached = reached_;
      }
      finishJoin(callback.has_error() && !callback.error().empty()
                     ? joinErrorText(callback.error(), url, reached)
                     : "The room could not be joined.");
      return;
    }
    const auto& result = callback.result();
    {
      std::lock_guard guard(lock_);
      roomHandle_ = handles.take(result.room().handle().id());
      localParticipant_ = handles.take(result.local_participant().handle().id());
      roomName_ = nonEmpty(result.room().info().name());
      for (const auto& entry : result.participants()) {
        auto participant = std::make_shared<Participant>(entry.participant().info(),
                                                         handles.take(entry.participant().handle().id()));
        for (const auto& publication : entry.publications())
          participant->add(
              std::make_shared<Publication>(publication.info(), handles.take(publication.handle().id())));
        participants_.push_back(std::move(participant));
      }
    }
    // The library holds the room's events until we are ready for them.
    proto::FfiRequest request;
    request.mutable_ready_for_room_event()->set_room_handle(roomHandle_.id());
    proto::FfiResponse response;
    HandleSet none;
    std::string error;
    client_->request(request, response, none, error);
    finishJoin(std::nullopt);
  }

  void finishJoin(std::optional<std::string> error) {
    std::function<void(std::optional<std::string>)> done;
    bool leaveNow = false;
    {
      std::lock_guard guard(lock_);
      done = std::move(joinDone_);
      joinDone_ = nullptr;
      leaveNow = leaving_;
    }
    if (leaveNow) {
      // Left while joining: nobody waits for the join any more.
      if (!error) {
        sendDisconnect();
      } else {
        finishLeave();
      }
      return;
    }
    if (done) done(std::move(error));
  }

  void sendDisconnect() {
    proto::FfiRequest request;
    const std::uint64_t asyncId = client_->nextAsyncId();
    {
      std::lock_guard guard(lock_);
      leaveSent_ = true;
      disconnectAsyncId_ = asyncId;
      request.mutable_disconnect()->set_room_handle(roomHandle_.id());
    }
    request.mutable_disconnect()->set_request_async_id(asyncId);
    request.mutable_disconnect()->set_reason(proto::CLIENT_INITIATED);
    proto::FfiResponse response;
    HandleSet handles;
    std::string error;
    if (!client_->request(request, response, handles, error) || !response.has_disconnect()) {
      finishLeave();
      return;
    }
    std::lock_guard guard(lock_);
    disconnectAsyncId_ = response.disconnect().async_id();
  }

  void finishLeave() {
    std::function<void()> done;
    {
      std::lock_guard guard(lock_);
      done = std::move(leaveDone_);
      leaveDone_ = nullptr;
    }
    closeParticipants();
    {
      std::lock_guard guard(lock_);
      localParticipant_.reset();
      roomHandle_.reset();
    }
    if (done) done();
  }

  void closeParticipants(bool libraryDroppedTracks = false) {
    std::vector<std::shared_ptr<Participant>> all;
    {
      std::lock_guard guard(lock_);
      all.swap(participants_);
    }
    for (const auto& participant : all) participant->closeAll(libraryDroppedTracks);
  }

  std::shared_ptr<Participant> participant(const std::string& identity) const {
    std::lock_guard guard(lock_);
    for (const auto& participant : participants_)
      if (participant->identityText() == identity) return participant;
    return nullptr;
  }

  void onRoomEvent(const proto::RoomEvent& event, HandleSet& handles) {
    std::shared_ptr<room::RoomEvents> events;
    {
      std::lock_guard guard(lock_);
      events = events_;
    }
    if (event.has_participant_connected()) {
      const auto& owned = event.participant_connected().info();
      auto added = std::make_shared<Participant>(owned.info(), handles.take(owned.handle().id()));
      {
        std::lock_guard guard(lock_);
        participants_.erase(
            std::remove_if(participants_.begin(), participants_.end(),
                           [&](const auto& p) { return p->identityText() == added->identityText(); }),
            participants_.end());
        participants_.push_back(added);
      }
      if (events) events->participantConnected();
    } else if (event.has_participant_disconnected()) {
      std::shared_ptr<Participant> gone;
      {
        std::lock_guard guard(lock_);
        auto it = std::find_if(participants_.begin(), participants_.end(), [&](const auto& p) {
          return p->identityText() == event.participant_disconnected().participant_identity();
        });
        if (it != participants_.end()) {
          gone = *it;
          participants_.erase(it);
        }
      }
      if (!gone) return;
      // Its tracks end with it.
      std::vector<std::string> sids;
      for (const auto& publication : gone->trackPublications()) sids.push_back(publication->sid());
      gone->closeAll();
      if (events) {
        for (const auto& sid : sids) events->trackUnsubscribed(sid);
        events->participantDisconnected();
      }
    } else if (event.has_track_published()) {
      const auto& published = event.track_published();
      if (auto owner = participant(published.participant_identity()))
        owner->add(std::make_shared<Publication>(published.publication().info(),
                                                 handles.take(published.publication().handle().id())));
      if (events) events->trackPublished();
    } else if (event.has_track_unpublished()) {
      const auto& unpublished = event.track_unpublished();
      if (auto owner = participant(unpublished.participant_identity()))
        if (auto publication = owner->remove(unpublished.publication_sid())) publication->closeTrack();
      if (events) events->trackUnpublished(unpublished.publication_sid());
    } else if (event.has_track_subscribed()) {
      const auto& subscribed = event.track_subscribed();
      const auto& info = subscribed.track().info();
      OwnedHandle trackHandle = handles.take(subscribed.track().handle().id());
      auto owner = participant(subscribed.participant_identity());
      std::shared_ptr<Publication> publication = owner ? owner->find(info.sid()) : nullptr;
      if (!publication) return;  // its handle goes with this event
      std::shared_ptr<room::RemoteTrack> track;
      if (info.kind() == proto::KIND_VIDEO)
        track = std::make_shared<VideoTrack>(*client_, info.sid(), std::move(trackHandle));
      else if (info.kind() == proto::KIND_AUDIO)
        track = std::make_shared<AudioTrack>(*client_, info.sid(), std::move(trackHandle),
                                             publication->stereo() ? 2 : 1);
      else
        return;
      publication->closeTrack();
      publication->setTrack(track);
      if (events) events->trackSubscribed(owner, publication);
    } else if (event.has_track_unsubscribed()) {
      const auto& unsubscribed = event.track_unsubscribed();
      if (auto owner = participant(unsubscribed.participant_identity()))
        // The library lets go of an unsubscribed track's handle itself.
        if (auto publication = owner->find(unsubscribed.track_sid())) publication->closeTrack(true);
      if (events) events->trackUnsubscribed(unsubscribed.track_sid());
    } else if (event.has_participant_name_changed()) {
      if (auto owner = participant(event.participant_name_changed().participant_identity()))
        owner->setName(event.participant_name_changed().name());
      if (events) events->participantConnected();  // the list shows the new name
    } else if (event.has_room_updated()) {
      std::lock_guard guard(lock_);
      roomName_ = nonEmpty(event.room_updated().name());
    } else if (event.has_disconnected()) {
      bool ours;
      {
        std::lock_guard guard(lock_);
        ours = leaving_;
      }
      if (ours) return;
      // A room the server ended: the library has let go of the remote tracks' handles itself.
      closeParticipants(true);
      if (events) events->connectionLost(disconnectText(event.disconnected().reason()));
    }
  }

  const LibraryLocation where_;
  FfiClient* client_ = nullptr;
  std::uint64_t listener_ = 0;

  mutable std::mutex lock_;
  std::shared_ptr<room::RoomEvents> events_;
  std::string url_;
  std::optional<std::string> roomName_;
  std::function<void(std::optional<std::string>)> joinDone_;
  std::optional<room::JoinStep> reached_;  // the furthest step of the join
  std::function<void()> leaveDone_;
  std::uint64_t connectAsyncId_ = 0;
  std::uint64_t disconnectAsyncId_ = 0;
  bool leaving_ = false;
  bool leaveSent_ = false;
  OwnedHandle roomHandle_;
  OwnedHandle localParticipant_;
  std::vector<std::shared_ptr<Participant>> participants_;
};

}  // namespace

LiveKitRoomClient::LiveKitRoomClient(LibraryLocation where) : where_(std::move(where)) {}

std::shared_ptr<room::Room> LiveKitRoomClient::makeRoom() {
  return std::make_shared<LiveKitRoom>(where_);
}

}  // namespace korvane::livekit
