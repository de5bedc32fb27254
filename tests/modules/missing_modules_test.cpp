// Each feature whose engine is a module, with its module missing: the feature fails where the
// user meets it (a transcription, a webcam filter, a narration's models, a room's join) with
// the text that names the module and the package to reinstall, and nothing crashes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "capture/ios_device_module.h"
#include "editor/webcam_filter_processor.h"
#include "platform/recognition/loaded_recognizer.h"
#include "room/room_client.h"
#include "support/temp_dir.h"
#include "tts/errors.h"
#include "tts/ml_model.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

std::string missing(const std::string& feature, const std::string& module, const fs::path& folder) {
  return feature + " cannot be used: its module " + module + " is not in " + folder.string() +
         " (reinstall the package korvane).";
}

class MissingModules : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KORVANE_MODULE_DIR", folder.path().c_str(), 1); }
  void TearDown() override { unsetenv("KORVANE_MODULE_DIR"); }
  TempDir folder;
};

TEST_F(MissingModules, EachFeatureSaysWhichModuleIsMissing) {
  // Transcripts: the recogniser still says whether its model is there, and fails the run.
  recognition::LoadedSpeechRecognizer recognizer;
  try {
    recognizer.recognize(folder / "speech.wav", "en-US", [](double) {}, {});
    ADD_FAILURE() << "recognised without its module";
  } catch (const recognition::RecognitionError& error) {
    EXPECT_EQ(error.what(), missing("Speech recognition", "korvane-recognition.so", folder.path()));
  }

  // Webcam filters: the run's failure, as the editor shows it.
  LoadedWebcamFilterProcessor filters;
  EXPECT_EQ(filters.process(folder / "camera.mp4", folder / "camera.bw.mp4", CameraFilter::blackAndWhite,
                            std::nullopt, [](double) {}, {}),
            std::optional<std::string>(missing("The webcam filters", "korvane-filters.so", folder.path())));

  // Narration: the speech engine's models fail to load with the inference layer's error.
  std::ofstream(folder / "model.pt") << "not a model";
  try {
    tts::Model::load(folder / "model.pt");
    ADD_FAILURE() << "loaded a model without the speech engine";
  } catch (const tts::DomainError& error) {
    EXPECT_EQ(error.domain(), tts::kInferenceErrorDomain);
    EXPECT_EQ(error.what(), missing("The speech engine", "korvane-speech.so", folder.path()));
  }

  // Rooms: the join fails with the text.
  room::LoadedRoomClient client;
  std::optional<std::string> joined;
  client.makeRoom()->join("ws://127.0.0.1:1", "token",
                          [&](std::optional<std::string> error) { joined = error; });
  EXPECT_EQ(joined, std::optional<std::string>(
                        missing("Joining LiveKit rooms", "korvane-livekit.so", folder.path())));

  // iPhones and iPads: none listed, and a capture that fails to start.
  LoadedIOSDeviceSource devices;
  EXPECT_TRUE(devices.availableDevices().empty());
  EXPECT_EQ(devices.module(), nullptr);
}

}  // namespace
}  // namespace korvane::test
