#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/code_typing_engines.h"
#include "editor/sound_engines.h"
#include "editor/task_scheduler.h"
#include "editor/webcam_filter_processor.h"
#include "platform/player/media_player.h"
#include "platform/recognition/speech_recognizer.h"

namespace korvane {

class WaveformData;

// What the editor state takes from the layers around it. standard() gives the
// real ones; tests replace single members (fake players, a short auto-save
// interval).
struct EditorServices {
  using Path = std::filesystem::path;

  // Makes the players: the one that drives the clock (on the screen movie, or on the sound of a
  // recording without one) without sound, the others with.
  MediaPlayerFactory makePlayer;
  // Reads the duration of a media file off the main thread and hands it to
  // `done` on the main thread (nothing when it cannot be read).
  std::function<void(const Path& file, std::function<void(std::optional<double> seconds)> done)> loadDuration;
  // Computes the loudness curve of an audio file (10 ms RMS values) off the
  // main thread and hands it to `done` on the main thread.
  std::function<void(const Path& file, std::function<void(std::vector<float> rms)> done)> computeRMS;
  // What copyMusic hands back: the copy's length in seconds (0 when it cannot
  // be read), or why the copy failed; hasSound is false for a copy that holds
  // no sound the export could read (a file that is not audio).
  struct CopiedMusic {
    std::optional<std::string> error;
    double seconds = 0;
    bool hasSound = true;
  };
  // Copies an audio file to `copy` (replacing a file of that name) and reads
  // the copy's length, off the main thread; hands the outcome to `done` on
  // the main thread.
  std::function<void(const Path& source, const Path& copy, std::function<void(CopiedMusic)> done)> copyMusic;
  // A waveform of an audio file, not yet loaded.
  std::function<std::shared_ptr<WaveformData>(const Path& file)> makeWaveform;

  // Writes the package's preview image after a save and makes it the package
  // folder's icon in file managers, without blocking.
  std::function<void(const Path& package)> writeThumbnail;

  std::shared_ptr<const TypingScheduler> typingScheduler;
  std::shared_ptr<const CodeTypingSyntaxHighlighter> syntaxHighlighter;
  std::shared_ptr<WebcamFilterProcessor> webcamFilterProcessor;
  // Transcribes the microphone recording; none: recognition is not available.
  std::shared_ptr<recognition::SpeechRecognizer> speechRecognizer;

  // Lets the user pick one image file in a modal open panel showing
  // `message`; nothing when the panel was cancelled. Set by the application
  // (the editor state itself shows no windows).
  std::function<std::optional<Path>(const std::string& message)> chooseImageFile;

  std::chrono::milliseconds autoSaveInterval{30000};

  // Runs the editor's short delays (the end of a scrub); tests hand in a
  // manual clock.
  std::shared_ptr<TaskScheduler> scheduler;
  // The click and key sounds of playback; none plays while absent.
  std::shared_ptr<MouseClickSoundEngine> clickSoundEngine;
  std::shared_ptr<CodeTypingSoundEngine> typingSoundEngine;

  static EditorServices standard();
};

}  // namespace korvane
