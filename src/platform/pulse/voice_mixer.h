#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/sound_voices.h"

namespace korvane {

// Mixes short sounds played on numbered voices into interleaved stereo (the
// sound in both channels at the voice's gain). play() and the other calls
// come from any thread; mix() from the output's thread. The sum is clamped
// to ±1.
class VoiceMixer final : public media::SoundVoices {
 public:
  explicit VoiceMixer(int sampleRate = 48000) : rate_(sampleRate) {}

  int sampleRate() const override { return rate_; }
  int addSound(std::vector<float> mono) override;
  int addVoice() override;
  void play(int voice, int sound, float gain) override;

  // Overwrites `frames` frames of `out` with the sounding voices and moves
  // them on.
  void mix(float* out, std::size_t frames);
  // Voices still sounding.
  int soundingVoices() const;

 private:
  struct Voice {
    std::shared_ptr<const std::vector<float>> sound;
    std::size_t position = 0;
    float gain = 0.0f;
  };
  int rate_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const std::vector<float>>> sounds_;
  std::vector<Voice> voices_;
};

}  // namespace korvane
