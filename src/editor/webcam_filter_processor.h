#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// The webcam filters' module (korvane-filters.so, OpenCV): it makes the processor that does the
// filtering. The version of this interface changes with every change of these two classes.
inline constexpr int kWebcamFilterInterface = 1;
class WebcamFilterModule {
 public:
  virtual ~WebcamFilterModule() = default;
  virtual std::shared_ptr<WebcamFilterProcessor> makeProcessor() const = 0;
};

// The processor of the filters' module, loaded at the first run; a module that cannot be
// loaded fails every run with the loader's text (which names what is missing).
class LoadedWebcamFilterProcessor final : public WebcamFilterProcessor {
 public:
  std::optional<std::string> process(const std::filesystem::path& source, const std::filesystem::path& output,
                                     CameraFilter filter,
                                     const std::optional<std::string>& backgroundImagePath,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override;

 private:
  std::mutex lock_;
  std::shared_ptr<WebcamFilterProcessor> loaded_;  // once loaded; under lock_
};

}  // namespace korvane
