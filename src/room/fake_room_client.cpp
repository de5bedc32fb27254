#include "room/fake_room_client.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane::room {

// --- tracks -------------------------------------------------------------------------------

void FakeVideoTrack::addSink(std::shared_ptr<VideoFrameSink> sink) {
  std::lock_guard guard(lock_);
  sinks_.push_back(std::move(sink));
}

void FakeVideoTrack::removeSink(const std::shared_ptr<VideoFrameSink>& sink) {
  std::lock_guard guard(lock_);
  std::erase(sinks_, sink);
}

std::size_t FakeVideoTrack::sinkCount() const {
  std::lock_guard guard(lock_);
  return sinks_.size();
}

void FakeVideoTrack::deliver(const media::ImageView& frame) {
  // Held while delivering, so that removeSink() returns only once no call is under way.
  std::lock_guard guard(lock_);
  for (const auto& sink : sinks_) sink->onVideoFrame(frame);
}

void FakeVideoTrack::deliverTestPicture(int width, int height, int index) {
  const int stride = width * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
  static constexpr std::uint8_t kBars[7][3] = {{235, 235, 235}, {16, 235, 235}, {235, 235, 16}, {16, 235, 16},
                                               {235, 16, 235},  {16, 16, 235},  {235, 16, 16}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int bar = ((x * 7 / std::max(1, width)) + index) % 7;
      std::uint8_t* p = pixels.data() + static_cast<std::size_t>(y) * stride + x * 4;
      p[0] = kBars[bar][2];
      p[1] = kBars[bar][1];
      p[2] = kBars[bar][0];
      p[3] = 255;
    }
  deliver(media::ImageView::bgra(pixels.data(), width, height, stride));
}

void FakeAudioTrack::addSink(std::shared_ptr<AudioBufferSink> sink) {
  std::lock_guard guard(lock_);
  sinks_.push_back(std::move(sink));
}

void FakeAudioTrack::removeSink(const std::shared_ptr<AudioBufferSink>& sink) {
  std::lock_guard guard(lock_);
  std::erase(sinks_, sink);
}

std::size_t FakeAudioTrack::sinkCount() const {
  std::lock_guard guard(lock_);
  return sinks_.size();
}

void FakeAudioTrack::deliver(const AudioFrameView& buffer) {
  std::lock_guard guard(lock_);
  for (const auto& sink : sinks_) sink->onAudioBuffer(buffer);
}

void FakeAudioTrack::deliverSine(int sampleRate, int channels, std::int64_t frames, double hz, double level,
                                 media::SampleFormat sampleFormat) {
  std::vector<float> floats;
  std::vector<std::int16_t> shorts;
  const std::size_t count = static_cast<std::size_t>(frames) * channels;
  if (sampleFormat == media::SampleFormat::float32)
    floats.resize(count);
  else
    shorts.resize(count);
  double phase = 0;
  {
    std::lock_guard guard(lock_);
    phase = phase_;
    phase_ =
        std::fmod(phase_ + 2 * std::numbers::pi * hz * double(frames) / sampleRate, 2 * std::numbers::pi);
  }
  for (std::int64_t f = 0; f < frames; ++f) {
    const double value = level * std::sin(phase + 2 * std::numbers::pi * hz * double(f) / sampleRate);
    for (int c = 0; c < channels; ++c) {
      const std::size_t i = static_cast<std::size_t>(f) * channels + c;
      if (sampleFormat == media::SampleFormat::float32)
        floats[i] = float(value);
      else
        shorts[i] = static_cast<std::int16_t>(std::lround(value * 32767));
    }
  }
  AudioFrameView buffer;
  buffer.sampleRate = sampleRate;
  buffer.channels = channels;
  buffer.sampleFormat = sampleFormat;
  buffer.interleaved = true;
  buffer.frameCount = frames;
  buffer.data = sampleFormat == media::SampleFormat::float32 ? static_cast<const void*>(floats.data())
                                                             : static_cast<const void*>(shorts.data());
  deliver(buffer);
}

// --- publications and participants --------------------------------------------------------

std::shared_ptr<RemoteTrack> FakePublication::track() const {
  std::lock_guard guard(lock_);
  return track_;
}

std::shared_ptr<RemoteTrack> FakePublication::subscribe() {
  std::lock_guard guard(lock_);
  if (!track_) {
    if (kind_ == TrackKind::video)
      track_ = std::make_shared<FakeVideoTrack>(sid_);
    else if (kind_ == TrackKind::audio)
      track_ = std::make_shared<FakeAudioTrack>(sid_);
  }
  return track_;
}

void FakePublication::unsubscribe() {
  std::lock_guard guard(lock_);
  track_.reset();
}

std::shared_ptr<FakeVideoTrack> FakePublication::videoTrack() const {
  return std::dynamic_pointer_cast<FakeVideoTrack>(track());
}

std::shared_ptr<FakeAudioTrack> FakePublication::audioTrack() const {
  return std::dynamic_pointer_cast<FakeAudioTrack>(track());
}

std::vector<std::shared_ptr<TrackPublication>> FakeParticipant::trackPublications() const {
  std::lock_guard guard(lock_);
  return {publications_.begin(), publications_.end()};
}

std::shared_ptr<FakePublication> FakeParticipant::publish(std::string trackSid, TrackKind kind,
                                                          TrackSource source) {
  auto publication = std::make_shared<FakePublication>(std::move(trackSid), kind, source);
  std::lock_guard guard(lock_);
  publications_.push_back(publication);
  return publication;
}

void FakeParticipant::unpublish(const std::string& trackSid) {
  std::lock_guard guard(lock_);
  std::erase_if(publications_, [&](const auto& p) { return p->sid() == trackSid; });
}

std::shared_ptr<FakePublication> FakeParticipant::publication(const std::string& trackSid) const {
  std::lock_guard guard(lock_);
  for (const auto& p : publications_)
    if (p->sid() == trackSid) return p;
  return nullptr;
}

// --- room ---------------------------------------------------------------------------------

void FakeRoom::setEvents(std::shared_ptr<RoomEvents> events) {
  std::lock_guard guard(lock_);
  events_ = std::move(events);
}

std::shared_ptr<RoomEvents> FakeRoom::events() const {
  std::lock_guard guard(lock_);
  return events_;
}

void FakeRoom::join(const std::string& joinUrl, const std::string& token,
                    std::function<void(std::optional<std::string>)> done) {
  {
    std::lock_guard guard(lock_);
    url = joinUrl;
    token_ = token;
    pendingJoin_ = std::move(done);
  }
  if (!holdJoin) finishJoin(joinError);
}

void FakeRoom::finishJoin(std::optional<std::string> error) {
  std::function<void(std::optional<std::string>)> done;
  {
    std::lock_guard guard(lock_);
    done = std::move(pendingJoin_);
    pendingJoin_ = nullptr;
  }
  if (!done) return;
  joined_ = !error;
  done(std::move(error));
}

bool FakeRoom::joining() const {
  std::lock_guard guard(lock_);
  return pendingJoin_ != nullptr;
}

void FakeRoom::reportProgress(JoinStep step) {
  if (auto receiver = events()) receiver->joinProgressed(step);
}

void FakeRoom::leave(std::function<void()> done) {
  left_ = true;
  joined_ = false;
  done();
}

std::vector<std::shared_ptr<RemoteParticipant>> FakeRoom::remoteParticipants() const {
  std::lock_guard guard(lock_);
  return {participants_.begin(), participants_.end()};
}

std::optional<std::string> FakeRoom::serverUrl() const {
  std::lock_guard guard(lock_);
  return url;
}

std::shared_ptr<FakeParticipant> FakeRoom::addParticipant(std::optional<std::string> sid,
                                                          std::optional<std::string> identity,
                                                          std::optional<std::string> name) {
  auto participant = std::make_shared<FakeParticipant>(std::move(sid), std::move(identity), std::move(name));
  {
    std::lock_guard guard(lock_);
    participants_.push_back(participant);
  }
  if (auto receiver = events()) receiver->participantConnected();
  return participant;
}

void FakeRoom::removeParticipant(const std::shared_ptr<FakeParticipant>& participant) {
  // The client unsubscribes and unpublishes the tracks of a participant who leaves.
  for (const auto& publication : participant->trackPublications()) {
    auto fake = std::dynamic_pointer_cast<FakePublication>(publication);
    if (fake && fake->track()) unsubscribe(fake);
    if (fake) unpublish(participant, fake);
  }
  {
    std::lock_guard guard(lock_);
    std::erase(participants_, participant);
  }
  if (auto receiver = events()) receiver->participantDisconnected();
}

std::shared_ptr<FakePublication> FakeRoom::publishOnly(const std::shared_ptr<FakeParticipant>& participant,
                                                       std::string trackSid, TrackKind kind,
                                                       TrackSource source) {
  auto publication = participant->publish(std::move(trackSid), kind, source);
  if (auto receiver = events()) receiver->trackPublished();
  return publication;
}

std::shared_ptr<FakePublication> FakeRoom::publishAndSubscribe(
    const std::shared_ptr<FakeParticipant>& participant, std::string trackSid, TrackKind kind,
    TrackSource source) {
  auto publication = publishOnly(participant, std::move(trackSid), kind, source);
  subscribe(participant, publication);
  return publication;
}

void FakeRoom::subscribe(const std::shared_ptr<FakeParticipant>& participant,
                         const std::shared_ptr<FakePublication>& publication) {
  publication->subscribe();
  if (auto receiver = events()) receiver->trackSubscribed(participant, publication);
}

void FakeRoom::unsubscribe(const std::shared_ptr<FakePublication>& publication) {
  publication->unsubscribe();
  if (auto receiver = events()) receiver->trackUnsubscribed(publication->sid());
}

void FakeRoom::unpublish(const std::shared_ptr<FakeParticipant>& participant,
                         const std::shared_ptr<FakePublication>& publication) {
  participant->unpublish(publication->sid());
  if (auto receiver = events()) receiver->trackUnpublished(publication->sid());
}

void FakeRoom::loseConnection(const std::string& reason) {
  joined_ = false;
  if (auto receiver = events()) receiver->connectionLost(reason);
}

// --- client -------------------------------------------------------------------------------

std::shared_ptr<Room> FakeRoomClient::makeRoom() {
  auto room = std::make_shared<FakeRoom>();
  if (prepareRoom) prepareRoom(*room);
  std::lock_guard guard(lock_);
  rooms_.push_back(room);
  return room;
}

std::vector<std::shared_ptr<FakeRoom>> FakeRoomClient::rooms() const {
  std::lock_guard guard(lock_);
  return rooms_;
}

std::shared_ptr<FakeRoom> FakeRoomClient::lastRoom() const {
  std::lock_guard guard(lock_);
  return rooms_.empty() ? nullptr : rooms_.back();
}

}  // namespace korvane::room
