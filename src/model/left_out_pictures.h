#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// The pictures a screen recording's movie left out while the machine was busy (ticks its source
// missed and pictures its encoder's queue refused), of all it would have held (those it holds
// and those left out).
struct LeftOutPictures {
  std::int64_t count = 0;
  std::optional<std::int64_t> of;  // absent when the movie's own count is not known
  friend bool operator==(const LeftOutPictures&, const LeftOutPictures&) = default;
};

// How many were left out, as the notice and the Project tab say it: "3 of 600 pictures",
// or without the movie's count "1 picture", "3 pictures".
inline std::string leftOutCount(const LeftOutPictures& left) {
  const std::string count = std::to_string(left.count);
  if (left.of) return count + " of " + std::to_string(*left.of) + " pictures";
  return count + (left.count == 1 ? " picture" : " pictures");
}

}  // namespace korvane
