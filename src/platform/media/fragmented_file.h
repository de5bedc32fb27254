#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/media/media_time.h"
#include "platform/media/result.h"

namespace korvane::media {

struct OrdinaryFile {
  // False when the file was an ordinary one already; it is then left as it was.
  bool remuxed = false;
  // Bytes at the end that were left out: a fragment that a killed writer did not complete
  // (or, with `keptOriginal`, a damaged end).
  std::uint64_t droppedBytes = 0;
  // Bytes of damaged stretches before whole fragments that were left out.
  std::uint64_t damagedBytes = 0;
  // Where the original file was kept when more than a cut-off last fragment was left out
  // ("<name>.original.<extension>" beside it); empty otherwise.
  std::filesystem::path keptOriginal;
  // Video frames and audio packets copied.
  std::int64_t packets = 0;
};

// Turns a fragmented MP4, MOV or M4A file (as MovieWriter writes it in fragmented mode) into
// an ordinary one with the movie header at the front, so that players open and seek it
// without reading the whole file. The media are copied as they are, without re-encoding.
//
// A file whose writer was killed ends with a fragment cut off part-way; everything up to the
// last whole fragment is kept and the cut-off tail is left out. Damage anywhere else (a box
// that is not whole and well formed) is skipped up to the next whole fragment, whose header and
// media data agree, so every intact fragment is kept; a media data size that disagrees with
// its fragment header is mended. When anything but a cut-off last fragment is left out, the
// original file is kept beside the result (`keptOriginal`).
//
// The result is written to a temporary file beside `path` (".<name>.finishing.<extension>"; one left by
// an interrupted earlier call is replaced), made durable and renamed over `path` with the
// original's permissions, and only on success: on any failure `path` stays exactly as it was
// (a fragmented file still plays) and the temporary file is removed. An ordinary file is
// left untouched. Only one call at a time may work on a given file.
//
// Each picture lasts until the next one. The last picture lasts until `videoEnd` (a time on
// the video track's clock, that of its pictures' times: where a recording stopped) when that
// comes after it; otherwise as long as the picture before it did.
Result<OrdinaryFile> finishFragmentedFile(const std::filesystem::path& path,
                                          std::optional<MediaTime> videoEnd = std::nullopt);

}  // namespace korvane::media
