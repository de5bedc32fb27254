#pragma once

// One synthesis: a text spoken into a WAV file, in this order: clean-up and tokens, the voice
// (the default voice, a library voice encoded on its first use, and for one job the speaker
// embedding of a reference recording), text encoding, speech-token sampling, the mel spectrogram,
// the vocoder, loudness, the WAV file. A status text comes before each stage and a progress value
// after it; cancellation is checked between stages (and inside sampling, voice encoding and the
// flow steps). Runs on the caller's thread (a job's worker); the statuses go to `event` as they
// happen.

#include <filesystem>
#include <functional>
#include <stop_token>

#include "tts/speech_job.h"
#include "tts/speech_stages.h"

namespace korvane::tts {

struct ModelSet;
class VoiceLibrary;

using StatusEvent = std::function<void(const Status&)>;

// The job's voice: the default voice without a voiceID; else the five tensor files of the
// library folder of that id (listed or not), or the default voice again when one of them does not
// load (a line on standard output says why). Never fails.
VoiceConditioning resolveConditioning(const ModelSet& models, const VoiceLibrary& library, const Job& job);

// Speaks the job's text into `output` (replaced whole when it exists). Ends with the statuses
// progress 1.0 and finished(output). Throws the failing stage's error, or SpeechCancelled.
void runSynthesis(const ModelSet& models, VoiceLibrary& library, const Job& job,
                  const std::filesystem::path& output, const StatusEvent& event,
                  const std::stop_token& stop = {});

}  // namespace korvane::tts
