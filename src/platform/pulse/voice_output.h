#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/sound_voices.h"
#include "platform/pulse/voice_mixer.h"

namespace korvane {

// The one PulseAudio playback stream (48 kHz float stereo, low latency) of
// playback's click and key sounds, fed by a VoiceMixer on PulseAudio's
// thread. The voice calls go straight to the mixer, so sounds can be set up
// before the output starts, and stay silent while it cannot run.
class PulseVoiceOutput final : public media::SoundVoices {
 public:
  static constexpr int kSampleRate = 48000;

  // `server` names the PulseAudio server (empty: the default one).
  explicit PulseVoiceOutput(std::string server = {});
  ~PulseVoiceOutput() override;
  PulseVoiceOutput(const PulseVoiceOutput&) = delete;
  PulseVoiceOutput& operator=(const PulseVoiceOutput&) = delete;

  // Connects and starts playing to the default sink; false (with a log line)
  // when the server cannot be had.
  bool start();
  void stop();

  int sampleRate() const override { return kSampleRate; }
  int addSound(std::vector<float> mono) override { return mixer_.addSound(std::move(mono)); }
  int addVoice() override { return mixer_.addVoice(); }
  void play(int voice, int sound, float gain) override { mixer_.play(voice, sound, gain); }

  const VoiceMixer& mixer() const { return mixer_; }

 private:
  struct Pulse;
  void handleWritable(std::size_t bytes);

  std::string server_;
  VoiceMixer mixer_{kSampleRate};
  std::unique_ptr<Pulse> pulse_;
  std::vector<float> buffer_;
};

}  // namespace korvane
