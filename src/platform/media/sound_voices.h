#pragma once

// Short sounds played on numbered voices that sound together: the players of
// playback's click and key sounds. A sound is registered once; playing it on
// a voice starts it from its beginning, cutting off whatever that voice was
// sounding. Implemented by the voice mixer of the audio output.

#include <vector>

namespace korvane::media {

class SoundVoices {
 public:
  virtual ~SoundVoices() = default;

  // The rate that sounds must have.
  virtual int sampleRate() const = 0;
  // Keeps a mono sound at sampleRate(); gives its number.
  virtual int addSound(std::vector<float> mono) = 0;
  // A new voice; gives its number.
  virtual int addVoice() = 0;
  // Starts `sound` on `voice` at `gain` (linear); unknown numbers do nothing.
  virtual void play(int voice, int sound, float gain) = 0;
};

}  // namespace korvane::media
