#pragma once

// The click and key sounds of playback, played on the voices of an audio
// output (media::SoundVoices).
//
// MouseClickSoundPlayer: one synthesised click (synthesizeClickSound),
// cached as "mouse_click_v2.caf" in the sound cache folder, checked before
// use and written anew when damaged; six voices taken in turn, so that up to
// six clicks overlap and a seventh restarts the first; each at the click
// volume capped at 1 × 0.6.
//
// CodeTypingSoundPlayer: the key-click samples of code typing
// (codetyping::TypingSounds), four voices per sample taken in turn; a seed
// of 0 or more picks sample seed mod count (as the export does), a negative
// one the next sample in turn; each at the volume within 0…1 × 0.35.
//
// Both are used from the main thread; without sounds they stay silent.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "editor/sound_engines.h"
#include "platform/media/sound_voices.h"

namespace korvane {

// The click: 529 frames of mono float at 44.1 kHz, made from seeded
// differenced noise under a fast exponential decay, with an impulse at the
// start. The same on every machine.
inline constexpr int kClickSoundRate = 44100;
inline constexpr int kClickSoundFrames = 529;
std::vector<float> synthesizeClickSound();

// <sound cache folder>/mouse_click_v2.caf.
std::filesystem::path clickSoundCacheFile();

// Makes sure the cached click at `file` is whole (kClickSoundFrames frames),
// writing it anew when missing or damaged. False when it cannot be written.
bool ensureClickSoundFile(const std::filesystem::path& file);

// Decodes a sound file to mono at `rate`; empty when it cannot be read.
std::vector<float> decodeMonoSound(const std::filesystem::path& file, int rate);

class MouseClickSoundPlayer final : public MouseClickSoundEngine {
 public:
  static constexpr int kVoices = 6;
  // The click file at `file` (clickSoundCacheFile() in the application).
  MouseClickSoundPlayer(std::shared_ptr<media::SoundVoices> voices, const std::filesystem::path& file);
  void play(double volume) override;

 private:
  std::shared_ptr<media::SoundVoices> voices_;
  int sound_ = -1;
  std::vector<int> players_;
  std::size_t next_ = 0;
};

class CodeTypingSoundPlayer final : public CodeTypingSoundEngine {
 public:
  static constexpr int kVoicesPerSample = 4;
  CodeTypingSoundPlayer(std::shared_ptr<media::SoundVoices> voices,
                        const std::vector<std::filesystem::path>& samples);
  void play(int seed, double volume) override;

 private:
  struct Pool {
    int sound = -1;
    std::vector<int> players;
    std::size_t next = 0;
  };
  std::shared_ptr<media::SoundVoices> voices_;
  std::vector<Pool> pools_;
  std::size_t nextSample_ = 0;
};

}  // namespace korvane
