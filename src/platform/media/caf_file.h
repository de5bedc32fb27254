#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/media/result.h"

namespace korvane::media {

// Writes mono 32-bit float linear PCM as a Core Audio Format file. The file
// is written beside its final name under a temporary one and renamed over it
// once complete, so a reader never sees half of it; a failure leaves nothing
// of the new file behind. The folder must exist.
Status writeMonoFloatCaf(const std::filesystem::path& path, std::span<const float> samples, int sampleRate);

}  // namespace korvane::media

namespace korvane::media {

// Makes sure a cached, generated sound is whole: the file at `path` is kept
// when it decodes as audio of exactly `samples.size()` frames at
// `sampleRate`; otherwise (missing, unreadable, cut short or of another
// length) it is written anew from `samples`, creating its folders. Gives an
// error when it cannot be written.
Status ensureMonoFloatCaf(const std::filesystem::path& path, std::span<const float> samples, int sampleRate);

// The number of frames a file decodes to as mono audio at `sampleRate`; an
// error when it cannot be read.
Result<std::int64_t> decodedFrameCount(const std::filesystem::path& path, int sampleRate);

}  // namespace korvane::media
