#pragma once

#include <filesystem>

#include "platform/media/media_time.h"
#include "platform/media/result.h"

namespace korvane::media {

// Makes the video of an MP4 or MOV file start `delay` later without re-encoding it: its first
// picture is shown from 0 until `delay` plus its own duration, and every later picture moves
// on by `delay`. For a movie whose first frame came some time after the moment that is to
// be its time zero. Audio tracks are left out; only the first video track is kept.
//
// The result is written beside the file under a temporary name and renamed over it; on any
// failure the file stays as it was. A delay of zero or less leaves the file untouched.
Status delayVideoStart(const std::filesystem::path& path, MediaTime delay);

}  // namespace korvane::media
