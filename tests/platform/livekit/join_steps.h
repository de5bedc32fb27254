#pragma once

// A room's events receiver (made with std::make_shared) that keeps the steps a join reports, in order, and
// how the join ended; the rest of the room's events are not looked at.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "room/room_client.h"

namespace korvane::livekit::test {

class JoinSteps : public room::RoomEvents, public std::enable_shared_from_this<JoinSteps> {
 public:
  void joinProgressed(room::JoinStep step) override {
    std::lock_guard guard(lock_);
    if (steps_.empty() || steps_.back() != step) steps_.push_back(step);
  }
  void participantConnected() override {}
  void participantDisconnected() override {}
  void trackPublished() override {}
  void trackSubscribed(std::shared_ptr<room::RemoteParticipant>,
                       std::shared_ptr<room::TrackPublication>) override {}
  void trackUnpublished(const std::string&) override {}
  void trackUnsubscribed(const std::string&) override {}
  void connectionLost(const std::string&) override {}

  // The join's `done`.
  std::function<void(std::optional<std::string>)> done() {
    return [self = shared_from_this()](std::optional<std::string> error) {
      std::lock_guard guard(self->lock_);
      self->ended_ = true;
      self->error_ = std::move(error);
    };
  }

  std::vector<room::JoinStep> steps() const {
    std::lock_guard guard(lock_);
    return steps_;
  }
  bool ended() const {
    std::lock_guard guard(lock_);
    return ended_;
  }
  std::optional<std::string> error() const {
    std::lock_guard guard(lock_);
    return error_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<room::JoinStep> steps_;
  bool ended_ = false;
  std::optional<std::string> error_;
};

}  // namespace korvane::livekit::test
