// The webcam filters: the filtered copies of the webcam movie, with the person found by the
// selfie segmentation model (OpenCV's dnn) and composited with OpenCV.

#include <memory>

#include "editor/webcam_filter_processor.h"
#include "filters/webcam_filter_runner.h"
#include "modules/module_loader.h"

namespace korvane::filters {
namespace {

class FiltersModule final : public WebcamFilterModule {
 public:
  std::shared_ptr<WebcamFilterProcessor> makeProcessor() const override {
    return std::make_shared<WebcamFilterRunner>();
  }
};

}  // namespace
}  // namespace korvane::filters

KORVANE_MODULE_ENTRY {
  static const korvane::filters::FiltersModule module;
  static const korvane::modules::ModuleEntry entry{"filters", korvane::modules::korvaneVersion(),
                                                   korvane::kWebcamFilterInterface, &module};
  return &entry;
}
