#pragma once

namespace korvane::test {

// Whether a session bus answered when the tests began, and will start gvfs's
// metadata daemon with this process's data home.
inline bool sessionBusAnswers = false;

}  // namespace korvane::test
