#include "editor/webcam_filter_processor.h"

#include <cstdint>
#include <cstdio>

#include "modules/module_loader.h"

namespace korvane {

namespace {

std::uint32_t fnv1a32(const std::string& bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x01000193u;
  }
  return hash;
}

}  // namespace

std::filesystem::path WebcamFilterProcessor::processedFileURL(
    const std::filesystem::path& source, CameraFilter filter,
    const std::optional<std::string>& backgroundImagePath) {
  std::string key(rawValue(filter));
  if (filter == CameraFilter::imageBackground && backgroundImagePath && !backgroundImagePath->empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(fnv1a32(*backgroundImagePath)));
    key += "-";
    key += hex;
  }
  const char* extension = filter == CameraFilter::removeBackground ? "mov" : "mp4";
  return source.parent_path() / (source.stem().string() + "." + key + "." + extension);
}

std::optional<std::string> LoadedWebcamFilterProcessor::process(
    const std::filesystem::path& source, const std::filesystem::path& output, CameraFilter filter,
    const std::optional<std::string>& backgroundImagePath, const std::function<void(double)>& progress,
    std::stop_token stop) {
  // Off the main thread; a cancelled run may still be winding down beside a new one.
  std::shared_ptr<WebcamFilterProcessor> processor;
  {
    std::lock_guard hold(lock_);
    if (!loaded_) {
      const modules::LoadedModule module =
          modules::load({"filters", "The webcam filters", "libopencv-dnn406 libonnx1 libprotobuf32",
                         kWebcamFilterInterface});
      if (!module) return module.error;
      loaded_ = module.as<WebcamFilterModule>().makeProcessor();
    }
    processor = loaded_;
  }
  return processor->process(source, output, filter, backgroundImagePath, progress, stop);
}

}  // namespace korvane
