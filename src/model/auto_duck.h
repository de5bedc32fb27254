#pragma once

#include <cstddef>
#include <functional>

#include "model/uuid.h"

namespace korvane {

// Names one audio track of a project: a music region (by its identifier), the
// microphone recording or the system-audio recording.
struct AudioTrackRef {
  enum class Kind { music, mic, systemAudio };

  Kind kind = Kind::mic;
  // The music region's identifier; meaningful only when kind is music, and
  // ignored by equality and hashing otherwise.
  Uuid id;

  static AudioTrackRef music(const Uuid& regionId) { return {Kind::music, regionId}; }
  static AudioTrackRef mic() { return {Kind::mic, Uuid()}; }
  static AudioTrackRef systemAudio() { return {Kind::systemAudio, Uuid()}; }

  bool isMusic() const { return kind == Kind::music; }

  friend bool operator==(const AudioTrackRef& a, const AudioTrackRef& b) {
    return a.kind == b.kind && (a.kind != Kind::music || a.id == b.id);
  }
};

// The ducking setting of one track: it is lowered to duckAmount while its
// parent is louder than threshold, falling with the attack time constant and
// coming back with the release time constant. The defaults are the values a
// new setting gets when ducking is switched on.
struct AutoDuck {
  AudioTrackRef parent;
  double threshold = 0.05;  // RMS of full-scale samples, 0…1
  double duckAmount = 0.2;  // gain kept when fully ducked, 0…1
  double attack = 0.05;     // seconds
  double release = 0.3;     // seconds

  friend bool operator==(const AutoDuck&, const AutoDuck&) = default;
};

}  // namespace korvane

template <>
struct std::hash<korvane::AudioTrackRef> {
  std::size_t operator()(const korvane::AudioTrackRef& ref) const noexcept;
};

template <>
struct std::hash<korvane::AutoDuck> {
  std::size_t operator()(const korvane::AutoDuck& duck) const noexcept;
};
