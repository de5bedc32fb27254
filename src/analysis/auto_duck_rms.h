#pragma once

#include <filesystem>
#include <vector>

#include "model/ducking.h"

namespace korvane::AutoDuckEngine {

// The loudness curve of an audio file: one RMS value per 10 ms of its first
// audio track decoded to mono float at 48 kHz, ⌈duration × 100⌉ values long.
// Empty when the file cannot be read, has no audio or has no positive
// duration; a decode that stops early leaves the remaining values at 0. A
// duration of more than a day is not believed: the curve then ends with the
// decoded audio. Never throws (a failure is logged and gives an empty curve).
// Blocks while decoding: call it away from the main thread.
std::vector<float> computeRMS(const std::filesystem::path& audioFile);

}  // namespace korvane::AutoDuckEngine
