#pragma once

#include <cstdint>
#include <optional>

namespace korvane {

// The pictures a screen recording's movie left out while the machine was busy (ticks its source
// missed and pictures its encoder's queue refused), of all it would have held (those it holds
// and those left out).
struct LeftOutPictures {
  std::int64_t count = 0;
  std::optional<std::int64_t> of;  // absent when the movie's own count is not known
  friend bool operator==(const LeftOutPictures&, const LeftOutPictures&) = default;
};

}  // namespace korvane
