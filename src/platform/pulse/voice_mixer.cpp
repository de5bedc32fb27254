#include "platform/pulse/voice_mixer.h"

#include <algorithm>

namespace korvane {

int VoiceMixer::addSound(std::vector<float> mono) {
  std::lock_guard lock(mutex_);
  sounds_.push_back(std::make_shared<const std::vector<float>>(std::move(mono)));
  return static_cast<int>(sounds_.size()) - 1;
}

int VoiceMixer::addVoice() {
  std::lock_guard lock(mutex_);
  voices_.emplace_back();
  return static_cast<int>(voices_.size()) - 1;
}

void VoiceMixer::play(int voice, int sound, float gain) {
  std::lock_guard lock(mutex_);
  if (voice < 0 || voice >= static_cast<int>(voices_.size()) || sound < 0 ||
      sound >= static_cast<int>(sounds_.size()))
    return;
  voices_[static_cast<std::size_t>(voice)] = {sounds_[static_cast<std::size_t>(sound)], 0, gain};
}

void VoiceMixer::mix(float* out, std::size_t frames) {
  std::fill(out, out + frames * 2, 0.0f);
  std::lock_guard lock(mutex_);
  for (Voice& v : voices_) {
    if (!v.sound) continue;
    const std::vector<float>& s = *v.sound;
    const std::size_t n = std::min(frames, s.size() - v.position);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = s[v.position + i] * v.gain;
      out[i * 2] += x;
      out[i * 2 + 1] += x;
    }
    v.position += n;
    if (v.position >= s.size()) v.sound.reset();
  }
  for (std::size_t i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

int VoiceMixer::soundingVoices() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return bool(v.sound); }));
}

}  // namespace korvane
