#pragma once

// A scripted room client that obeys the RoomClient interface without a server: the test (or
// the screenshot tour) decides how a join ends, who is in the room, what they publish and
// when, and feeds synthetic pictures and sine sound into the subscribed tracks. Events and
// media are handed over on the thread that calls the script's functions. FakeClock is a
// recording clock whose time only moves when told to.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording_clock.h"
#include "room/room_client.h"

namespace korvane::room {

class FakeClock : public RecordingClock {
 public:
  explicit FakeClock(double uptime = 1000.0, double unix = 1'740'000'000.0) : uptime_(uptime), unix_(unix) {}
  double uptimeSeconds() const override { return uptime_.load(); }
  double unixSeconds() const override { return unix_.load(); }
  // Moves both clocks on.
  void advance(double seconds) {
    uptime_ = uptime_.load() + seconds;
    unix_ = unix_.load() + seconds;
  }

 private:
  std::atomic<double> uptime_;
  std::atomic<double> unix_;
};

class FakeVideoTrack : public RemoteVideoTrack {
 public:
  explicit FakeVideoTrack(std::string sid) : sid_(std::move(sid)) {}
  std::string sid() const override { return sid_; }
  void addSink(std::shared_ptr<VideoFrameSink> sink) override;
  void removeSink(const std::shared_ptr<VideoFrameSink>& sink) override;
  std::size_t sinkCount() const;

  // Hands `frame` to every sink.
  void deliver(const media::ImageView& frame);
  // A BGRA test picture of `width` × `height`: colour bars moving with `index`.
  void deliverTestPicture(int width, int height, int index);

 private:
  std::string sid_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<VideoFrameSink>> sinks_;
};

class FakeAudioTrack : public RemoteAudioTrack {
 public:
  explicit FakeAudioTrack(std::string sid) : sid_(std::move(sid)) {}
  std::string sid() const override { return sid_; }
  void addSink(std::shared_ptr<AudioBufferSink> sink) override;
  void removeSink(const std::shared_ptr<AudioBufferSink>& sink) override;
  std::size_t sinkCount() const;

  void deliver(const AudioFrameView& buffer);
  // `frames` frames of a sine at `hz` and `level`, continuing the phase of the last call:
  // interleaved 16-bit unless `sampleFormat` says float.
  void deliverSine(int sampleRate, int channels, std::int64_t frames, double hz = 440, double level = 0.5,
                   media::SampleFormat sampleFormat = media::SampleFormat::int16);

 private:
  std::string sid_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<AudioBufferSink>> sinks_;
  double phase_ = 0;
};

class FakePublication : public TrackPublication {
 public:
  FakePublication(std::string sid, TrackKind kind, TrackSource source)
      : sid_(std::move(sid)), kind_(kind), source_(source) {}
  std::string sid() const override { return sid_; }
  TrackKind kind() const override { return kind_; }
  TrackSource source() const override { return source_; }
  std::shared_ptr<RemoteTrack> track() const override;

  // Makes the subscribed track (of the publication's kind) and returns it.
  std::shared_ptr<RemoteTrack> subscribe();
  void unsubscribe();
  std::shared_ptr<FakeVideoTrack> videoTrack() const;
  std::shared_ptr<FakeAudioTrack> audioTrack() const;

 private:
  std::string sid_;
  TrackKind kind_;
  TrackSource source_;
  mutable std::mutex lock_;
  std::shared_ptr<RemoteTrack> track_;
};

class FakeParticipant : public RemoteParticipant {
 public:
  FakeParticipant(std::optional<std::string> sid, std::optional<std::string> identity,
                  std::optional<std::string> name)
      : sid_(std::move(sid)), identity_(std::move(identity)), name_(std::move(name)) {}
  std::optional<std::string> sid() const override { return sid_; }
  std::optional<std::string> identity() const override { return identity_; }
  std::optional<std::string> name() const override { return name_; }
  std::vector<std::shared_ptr<TrackPublication>> trackPublications() const override;

  std::shared_ptr<FakePublication> publish(std::string trackSid, TrackKind kind, TrackSource source);
  void unpublish(const std::string& trackSid);
  std::shared_ptr<FakePublication> publication(const std::string& trackSid) const;

 private:
  std::optional<std::string> sid_, identity_, name_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<FakePublication>> publications_;
};

class FakeRoom : public Room {
 public:
  // How a join ends: at once (joined, or failed with `joinError`), or only when finishJoin()
  // is called.
  std::optional<std::string> joinError;
  bool holdJoin = false;
  std::optional<std::string> roomName = "standup";
  std::optional<std::string> url;  // the URL joined, as given

  void setEvents(std::shared_ptr<RoomEvents> events) override;
  void join(const std::string& url, const std::string& token,
            std::function<void(std::optional<std::string>)> done) override;
  void leave(std::function<void()> done) override;
  std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const override;
  std::optional<std::string> name() const override { return roomName; }
  std::optional<std::string> serverUrl() const override;

  void finishJoin(std::optional<std::string> error = std::nullopt);
  // Tells the events receiver that a held join has reached `step`.
  void reportProgress(JoinStep step);
  bool joined() const { return joined_; }
  // Whether a held join waits to be finished.
  bool joining() const;
  bool left() const { return left_; }
  const std::string& token() const { return token_; }

  // The script: participants come and go, publish, get subscribed, and the connection drops.
  // Each changes the room and then tells the events receiver, as the client does.
  std::shared_ptr<FakeParticipant> addParticipant(std::optional<std::string> sid,
                                                  std::optional<std::string> identity,
                                                  std::optional<std::string> name);
  void removeParticipant(const std::shared_ptr<FakeParticipant>& participant);
  // Publishes a track and subscribes to it (the client subscribes by itself).
  std::shared_ptr<FakePublication> publishAndSubscribe(const std::shared_ptr<FakeParticipant>& participant,
                                                       std::string trackSid, TrackKind kind,
                                                       TrackSource source);
  std::shared_ptr<FakePublication> publishOnly(const std::shared_ptr<FakeParticipant>& participant,
                                               std::string trackSid, TrackKind kind, TrackSource source);
  void subscribe(const std::shared_ptr<FakeParticipant>& participant,
                 const std::shared_ptr<FakePublication>& publication);
  void unsubscribe(const std::shared_ptr<FakePublication>& publication);
  void unpublish(const std::shared_ptr<FakeParticipant>& participant,
                 const std::shared_ptr<FakePublication>& publication);
  void loseConnection(const std::string& reason);

  std::shared_ptr<RoomEvents> events() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<RoomEvents> events_;
  std::vector<std::shared_ptr<FakeParticipant>> participants_;
  std::function<void(std::optional<std::string>)> pendingJoin_;
  std::string token_;
  std::atomic<bool> joined_{false};
  std::atomic<bool> left_{false};
};

class FakeRoomClient : public RoomClient {
 public:
  // Set up each new room before it is handed out (how its join ends, who is in it); called on
  // the thread that makes the room.
  std::function<void(FakeRoom&)> prepareRoom;

  std::shared_ptr<Room> makeRoom() override;
  // Every room made, in order.
  std::vector<std::shared_ptr<FakeRoom>> rooms() const;
  std::shared_ptr<FakeRoom> lastRoom() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<FakeRoom>> rooms_;
};

}  // namespace korvane::room
