#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "model/regions.h"

namespace korvane {

// Makes filtered copies of the webcam recording. The naming of the cached
// copies is fixed here; the filtering itself is done by an implementation of
// process(), which the editor runs off the main thread.
class WebcamFilterProcessor {
 public:
  virtual ~WebcamFilterProcessor() = default;

  // The cached copy of `source` for a filter, next to it: "<base>.<key>.mov"
  // for background removal, "<base>.<key>.mp4" otherwise. The key is the
  // filter's name; for an image background with a non-empty path it is
  // followed by "-" and the FNV-1a 32-bit hash of the path in lower-case hex.
  // Neither checks nor creates the file.
  static std::filesystem::path processedFileURL(const std::filesystem::path& source, CameraFilter filter,
                                                const std::optional<std::string>& backgroundImagePath);

  // Filters every frame of `source` into `output`, reporting progress 0…1
  // (from any thread) and 1.0 at the end. Stops early when `stop` is
  // requested. Returns the failure's description, or nothing on success.
  virtual std::optional<std::string> process(const std::filesystem::path& source,
                                             const std::filesystem::path& output, CameraFilter filter,
                                             const std::optional<std::string>& backgroundImagePath,
                                             const std::function<void(double)>& progress,
                                             std::stop_token stop) = 0;
};

}  // namespace korvane
