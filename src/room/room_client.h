#pragma once

// The LiveKit room client as the room recording sees it: a room to join with a server URL and
// an access token, its remote participants and their track publications, the room's events,
// and sinks that receive the pictures and sound of subscribed remote tracks. The recording
// only subscribes: it never publishes a track or sends data into the room.
//
// The client delivers events, pictures and sound on threads of its own. Everything it hands
// over (participants, publications, tracks) may be read from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/audio_format.h"
#include "platform/media/video_frame.h"

namespace korvane::room {

enum class TrackKind { audio, video, other };
enum class TrackSource { camera, microphone, screenShareVideo, screenShareAudio, unknown };

// One block of PCM from a remote audio track, valid only during the call that hands it over.
struct AudioFrameView {
  int sampleRate = 0;
  int channels = 0;
  media::SampleFormat sampleFormat = media::SampleFormat::int16;
  bool interleaved = true;  // else planar: each channel's samples one after the other
  std::int64_t frameCount = 0;
  const void* data = nullptr;
};

// Receives the pictures of one remote video track: BGRA or planar YUV 4:2:0, valid only
// during the call. Only the picture counts; the client's timestamps and rotation are not used.
class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  virtual void onVideoFrame(const media::ImageView& frame) = 0;
};

// Receives the sound of one remote audio track.
class AudioBufferSink {
 public:
  virtual ~AudioBufferSink() = default;
  virtual void onAudioBuffer(const AudioFrameView& buffer) = 0;
};

class RemoteTrack {
 public:
  virtual ~RemoteTrack() = default;
  virtual std::string sid() const = 0;
};

// A sink is held by the track from addSink() until removeSink() returns; after that it is
// never called again.
class RemoteVideoTrack : public RemoteTrack {
 public:
  virtual void addSink(std::shared_ptr<VideoFrameSink> sink) = 0;
  virtual void removeSink(const std::shared_ptr<VideoFrameSink>& sink) = 0;
};

class RemoteAudioTrack : public RemoteTrack {
 public:
  virtual void addSink(std::shared_ptr<AudioBufferSink> sink) = 0;
  virtual void removeSink(const std::shared_ptr<AudioBufferSink>& sink) = 0;
};

class TrackPublication {
 public:
  virtual ~TrackPublication() = default;
  virtual std::string sid() const = 0;
  virtual TrackKind kind() const = 0;
  virtual TrackSource source() const = 0;
  // The subscribed track (a RemoteVideoTrack or a RemoteAudioTrack); none until subscribed.
  virtual std::shared_ptr<RemoteTrack> track() const = 0;
};

// What a remote participant says of itself: every text comes from the other side.
class RemoteParticipant {
 public:
  virtual ~RemoteParticipant() = default;
  virtual std::optional<std::string> sid() const = 0;
  virtual std::optional<std::string> identity() const = 0;
  virtual std::optional<std::string> name() const = 0;
  // In the client's order.
  virtual std::vector<std::shared_ptr<TrackPublication>> trackPublications() const = 0;
};

// How far a join has come, in the order a join goes.
enum class JoinStep {
  answered,         // the server answered the connection (the signalling connection is open)
  admitted,         // the server let us into the room: it sent the room and who is in it
  connectingMedia,  // the connection for the room's sound and pictures is being made
};

// Why a join that went no further than `reached` failed, as the user reads it: nothing came
// back from the server at `where` (no step), or where it stopped. `limit`, when given in whole
// seconds, is named as the time in which nothing more came.
std::string stalledJoinText(std::optional<JoinStep> reached, const std::string& where,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The room's events, called on the client's threads.
class RoomEvents {
 public:
  virtual ~RoomEvents() = default;
  // A join has reached `step`, before it ends; a step may be reported more than once, and a
  // client that cannot tell reports none.
  virtual void joinProgressed(JoinStep step) = 0;
  virtual void participantConnected() = 0;
  virtual void participantDisconnected() = 0;
  virtual void trackPublished() = 0;
  virtual void trackSubscribed(std::shared_ptr<RemoteParticipant> participant,
                               std::shared_ptr<TrackPublication> publication) = 0;
  virtual void trackUnpublished(const std::string& trackSid) = 0;
  virtual void trackUnsubscribed(const std::string& trackSid) = 0;
  // The connection to the server ended without a leave() of ours (the network went, the server
  // closed the room or removed us); `reason` is the client's or the server's text.
  virtual void connectionLost(const std::string& reason) = 0;
};

class Room {
 public:
  virtual ~Room() = default;
  // The room holds `events` until it is destroyed.
  virtual void setEvents(std::shared_ptr<RoomEvents> events) = 0;
  // Joins with the client's default options, subscribing by itself to every track that remote
  // participants publish. `done` is called once, on any thread: with nothing when joined,
  // else with the error's text; the steps on the way are the events' joinProgressed(). May take
  // a while before it returns (the client's library is loaded at the first join): it is called
  // off the main thread.
  virtual void join(const std::string& url, const std::string& token,
                    std::function<void(std::optional<std::string> error)> done) = 0;
  // Leaves the room; `done` is called once, on any thread, when it has.
  virtual void leave(std::function<void()> done) = 0;
  // Keyed by participant identity, in the client's order.
  virtual std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> serverUrl() const = 0;
};

class RoomClient {
 public:
  virtual ~RoomClient() = default;
  // A new room with default settings, not joined. Called off the main thread, from any thread.
  virtual std::shared_ptr<Room> makeRoom() = 0;
};

// Stands in where no LiveKit client is built in: every join fails with kUnavailableMessage.
class UnavailableRoomClient : public RoomClient {
 public:
  static constexpr const char* kUnavailableMessage =
      "Joining LiveKit rooms is not available yet in this version of Korvane.";
  std::shared_ptr<Room> makeRoom() override;
};

// The client of the LiveKit module (korvane-livekit.so, LiveKit's client library), which it
// loads when the first room is made (off the main thread: makeRoom() may take a while); where the module
// cannot be loaded, every join fails with the loader's text, which names what is missing.
class LoadedRoomClient : public RoomClient {
 public:
  std::shared_ptr<Room> makeRoom() override;

 private:
  std::mutex lock_;
  std::shared_ptr<RoomClient> loaded_;  // under lock_
};

// What the LiveKit module offers; the version changes with every change of this file's classes.
inline constexpr int kRoomClientInterface = 2;
class RoomClientModule {
 public:
  virtual ~RoomClientModule() = default;
  virtual std::shared_ptr<RoomClient> makeClient() const = 0;
};

}  // namespace korvane::room
