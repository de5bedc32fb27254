#pragma once

namespace korvane::media {

// How much the FFmpeg libraries (and the encoders they drive, such as libx264) print to
// standard error.
enum class LogLevel {
  quiet,    // nothing
  error,    // failures only
  warning,  // failures and warnings
  info,     // also the encoders' set-up lines and statistics (FFmpeg's own default)
  debug,
};

// Sets the level for the whole process: FFmpeg keeps a single level, so the application's
// start-up and each test program's main call this once, before any media work starts.
void setLogLevel(LogLevel level);

}  // namespace korvane::media
