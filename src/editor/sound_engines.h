#pragma once

// The short synthetic sounds that playback adds as the playhead passes
// recorded clicks and typed code. The players of these sounds live with the
// preview and the code-typing overlay; the editor state reaches them through
// these two interfaces and plays nothing without them.

namespace korvane {

// The click sound of a recorded mouse click.
class MouseClickSoundEngine {
 public:
  virtual ~MouseClickSoundEngine() = default;

  // Plays one click at `volume` (nothing at 0 or less); overlapping clicks
  // sound together.
  virtual void play(double volume) = 0;
};

// The key sound of code typing.
class CodeTypingSoundEngine {
 public:
  virtual ~CodeTypingSoundEngine() = default;

  // Plays one key press; `seed` picks the sample so that a run of keys does
  // not repeat one sound. `volume` lies in 0…1.
  virtual void play(int seed, double volume) = 0;
};

}  // namespace korvane
