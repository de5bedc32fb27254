#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/media/result.h"

namespace korvane::media {

// Cuts a fragmented file that ends in a fragment written only part-way (a writer killed, or
// stopped by a full disk) back to the end of its last whole fragment, in place. It needs no
// free space, unlike finishFragmentedFile(), and leaves a file that plays to that point.
//
// Only such a tail is cut: the top-level boxes are whole up to it, and it is one movie
// fragment ("moof", with or without its "mdat") that runs past the end of the file, with no
// further fragment header after it. A file that ends whole, or is damaged elsewhere (a box
// that does not fit, followed by more fragments), is left as it is. Returns the bytes cut
// (0 when none).
Result<std::uint64_t> cutUnfinishedFragment(const std::filesystem::path& path);

}  // namespace korvane::media
