#pragma once

namespace korvane::test {

inline constexpr int kSampleInterface = 3;

struct SampleInterface {
  int answer;
};

}  // namespace korvane::test
