#include "editor/sound_players.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codetyping/typing_sounds.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/caf_file.h"

namespace korvane {

std::vector<float> synthesizeClickSound() {
  std::vector<float> samples(kClickSoundFrames);
  std::uint32_t state = 1696983499u;
  double previous = 0.0;
  for (int i = 0; i < kClickSoundFrames; ++i) {
    if (i > 0) state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    const double envelope = std::exp((static_cast<double>(i) / -44100.0) * 350.0);
    const double impulse = i == 0 ? 0.6 : 0.0;
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(((noise - previous) * envelope) * 0.8 + impulse);
    previous = noise;
  }
  return samples;
}

std::filesystem::path clickSoundCacheFile() {
  return codetyping::soundCacheFolder() / "mouse_click_v2.caf";
}

bool ensureClickSoundFile(const std::filesystem::path& file) {
  const std::vector<float> samples = synthesizeClickSound();
  return bool(media::ensureMonoFloatCaf(file, samples, kClickSoundRate));
}

std::vector<float> decodeMonoSound(const std::filesystem::path& file, int rate) {
  media::Result<media::AudioDecoder> decoder = media::AudioDecoder::open(file, {rate, 1});
  if (!decoder) return {};
  std::vector<float> samples;
  media::AudioBuffer buffer;
  for (;;) {
    media::Result<bool> more = decoder->read(buffer);
    if (!more) return {};
    if (!*more) return samples;
    samples.insert(samples.end(), buffer.float32.begin(), buffer.float32.end());
  }
}

MouseClickSoundPlayer::MouseClickSoundPlayer(std::shared_ptr<media::SoundVoices> voices,
                                             const std::filesystem::path& file)
    : voices_(std::move(voices)) {
  if (!voices_ || !ensureClickSoundFile(file)) return;
  std::vector<float> sound = decodeMonoSound(file, voices_->sampleRate());
  if (sound.empty()) return;
  sound_ = voices_->addSound(std::move(sound));
  for (int i = 0; i < kVoices; ++i) players_.push_back(voices_->addVoice());
}

void MouseClickSoundPlayer::play(double volume) {
  if (players_.empty() || !(volume > 0.0)) return;
  const float gain = static_cast<float>(std::min(volume, 1.0)) * 0.6f;
  voices_->play(players_[next_], sound_, gain);
  next_ = (next_ + 1) % players_.size();
}

CodeTypingSoundPlayer::CodeTypingSoundPlayer(std::shared_ptr<media::SoundVoices> voices,
                                             const std::vector<std::filesystem::path>& samples)
    : voices_(std::move(voices)) {
  if (!voices_) return;
  for (const std::filesystem::path& file : samples) {
    std::vector<float> sound = decodeMonoSound(file, voices_->sampleRate());
    if (sound.empty()) continue;
    Pool pool;
    pool.sound = voices_->addSound(std::move(sound));
    for (int i = 0; i < kVoicesPerSample; ++i) pool.players.push_back(voices_->addVoice());
    pools_.push_back(std::move(pool));
  }
}

void CodeTypingSoundPlayer::play(int seed, double volume) {
  if (pools_.empty()) return;
  std::size_t index;
  if (seed >= 0) {
    index = static_cast<std::size_t>(seed) % pools_.size();
  } else {
    index = nextSample_;
    nextSample_ = (nextSample_ + 1) % pools_.size();
  }
  Pool& pool = pools_[index];
  const double limited = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0);
  voices_->play(pool.players[pool.next], pool.sound, static_cast<float>(limited) * 0.35f);
  pool.next = (pool.next + 1) % pool.players.size();
}

}  // namespace korvane
