#pragma once

// The flash-and-tone fixture: how well the system audio lines up with the picture, measured in
// the files a recording leaves, as someone would check a recording by eye and ear. A recording
// of a test X server's whole screen, with system audio from a test PulseAudio server, during
// which a window flashes white and a tone is played into the default sink at the same instant
// (the instant the player's stream says the tone sounds); the movie then tells when the flash
// shows and the system audio file when the tone starts. Used by the tests and by bench_capture.

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

constexpr int kToneRate = 48000;

// Plays a soundtrack (48 kHz mono) into the default sink, then silence, and tells when a
// moment of it sounds, on the uptime clock, from the stream's own timing. The soundtrack is
// handed to the server whole as the stream starts.
class TonePlayer {
 public:
  TonePlayer(const std::string& server, std::vector<float> mono);
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // The uptime (ns) at which the sample at `seconds` into the soundtrack sounds; none until
  // the stream plays.
  std::optional<std::int64_t> uptimeOf(double seconds);
  // How often the stream ran out of sound to play (after the soundtrack and a second of
  // silence, when the player's thread was held up that long): a gap in what the sink played,
  // which makes uptimeOf() and the soundtrack part ways.
  int underflows() const { return underflows_; }

 private:
  void write(std::size_t bytes);

  std::vector<float> samples_;
  std::size_t next_ = 0;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::atomic<int> underflows_{0};
};

// A sound file decoded to 48 kHz mono.
std::vector<float> decodeMono(const std::filesystem::path& file);

struct FlashAndToneSettings {
  double firstFlashSeconds = 0.5;  // after the player starts, which is once the recording runs
  double flashEverySeconds = 2.0;
  int flashes = 1;
  // The screen is read this often, so that the movie tells the flash's instant closely.
  int framesPerSecond = 250;
};

struct FlashAndToneResult {
  struct Flash {
    // Seconds from the start of the movie and of the system audio file.
    double lastDarkPicture = 0;  // the movie's last picture before the flash
    double firstLitPicture = 0;  // its first picture that shows the flash
    double toneOnset = 0;        // the tone's first sample in the system audio
    // How long after the tone's instant the fixture painted the flash (its own lag, measured
    // on the uptime clock and taken out of the offset), give or take paintSpread.
    double paintLag = 0;
    double paintSpread = 0;

    // Where the tone lies against the picture, in milliseconds: the tone's onset less the
    // flash's instant, taken halfway between the pictures around it (positive: the sound comes
    // late).
    double offsetMs() const;
    // How closely the offset is known: half the time between those pictures, and how closely
    // the fixture knows when it painted.
    double uncertaintyMs() const;
  };
  std::vector<Flash> flashes;
  double movieSeconds = 0;
  // Empty when every flash was found in both files; else what went wrong.
  std::string problem;
  // The test's own player ran dry during the recording (a busy machine held its thread up):
  // the recording says nothing about the capture, and `problem` says so.
  bool playerRanDry = false;
};

// Records the screen of X server `display` (whole, as a display recording) with the system
// audio of PulseAudio server `pulseServer` into `folder`, with the flashes and tones of
// `settings`, and measures them in the files.
FlashAndToneResult recordFlashesAndTones(const std::string& display, const std::string& pulseServer,
                                         const std::filesystem::path& folder,
                                         const FlashAndToneSettings& settings = {});

}  // namespace korvane::test
