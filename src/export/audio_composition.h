#pragma once

// The export's audio composition: audio tracks made of segments of source
// files placed on the recording's timeline, and each track's volume
// automation. It only describes the sound; AudioMixReader decodes and mixes
// it.
//
// Times are exact rational MediaTimes (seconds from the model become ticks
// of 1/600 s, rounded to the nearest) on the recording's timeline: time 0 is
// the start of the screen recording, trims and speeds not yet applied.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/media/media_time.h"

namespace korvane::exporting {

using media::MediaTime;

// One volume setting of a track. A point sets `to` from `start` on; a ramp
// goes linearly from `from` at `start` to `to` at `end` and holds `to`
// afterwards.
struct VolumeEvent {
  enum class Kind { point, ramp };
  Kind kind = Kind::point;
  MediaTime start;
  MediaTime end;  // ramps only
  float from = 1.0f;
  float to = 1.0f;
  friend bool operator==(const VolumeEvent&, const VolumeEvent&) = default;
};

// A track's volume over time. Before the first event the volume is 1. At any
// time the event that started last (the later one in the list when two start
// together) is in force, so a point or ramp takes over from whatever came
// before it.
class VolumeAutomation {
 public:
  void setVolume(float volume, MediaTime at);
  void setVolumeRamp(float from, float to, MediaTime start, MediaTime end);
  const std::vector<VolumeEvent>& events() const { return events_; }
  bool empty() const { return events_.empty(); }

  // The volume at a time in seconds.
  double volumeAt(double seconds) const;

  // Evaluates at increasing times in amortised constant time. Made from a
  // finished automation (its events ordered by start, ties kept in list
  // order).
  class Cursor {
   public:
    explicit Cursor(const VolumeAutomation& automation);
    // Times must not decrease between calls.
    double volumeAt(double seconds);

   private:
    std::vector<VolumeEvent> sorted_;
    std::vector<double> starts_;
    std::size_t next_ = 0;  // first event not yet started
  };

 private:
  std::vector<VolumeEvent> events_;
};

// Part of a source placed on a track: `duration` of the source from
// `sourceStart`, at `at` on the timeline.
struct AudioSegment {
  int source = 0;  // index into AudioComposition::sources
  MediaTime sourceStart;
  MediaTime duration;
  MediaTime at;
  friend bool operator==(const AudioSegment&, const AudioSegment&) = default;
};

struct AudioCompositionTrack {
  std::int32_t id = 0;
  std::vector<AudioSegment> segments;  // in the order of insertion
  VolumeAutomation volume;
};

struct AudioComposition {
  // The decoded files; a source may serve many segments.
  std::vector<std::filesystem::path> sources;
  std::vector<AudioCompositionTrack> tracks;

  int addSource(const std::filesystem::path& path);
  // A new empty track with a fresh ID (1, 2, …).
  std::int32_t addTrack();
  AudioCompositionTrack* track(std::int32_t id);
  // Places a segment; a span that is not positive, or that starts before 0
  // on either side, is refused (false) and nothing is placed.
  bool insert(std::int32_t trackId, int source, MediaTime sourceStart, MediaTime duration, MediaTime at);
};

}  // namespace korvane::exporting
