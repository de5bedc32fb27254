// Speech recognition for transcripts: pocketsphinx with its US English model.

#include <memory>

#include "modules/module_loader.h"
#include "platform/recognition/loaded_recognizer.h"
#include "platform/recognition/pocketsphinx/pocketsphinx_recognizer.h"

namespace korvane::recognition {
namespace {

class RecognitionModule final : public SpeechRecognizerModule {
 public:
  std::shared_ptr<SpeechRecognizer> makeRecognizer() const override {
    return std::make_shared<PocketsphinxRecognizer>();
  }
};

}  // namespace
}  // namespace korvane::recognition

KORVANE_MODULE_ENTRY {
  static const korvane::recognition::RecognitionModule module;
  static const korvane::modules::ModuleEntry entry{"recognition", korvane::modules::korvaneVersion(),
                                                   korvane::recognition::kSpeechRecognizerInterface, &module};
  return &entry;
}
