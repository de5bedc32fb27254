#include <gtest/gtest.h>

#include <QObject>

#include "capture/app_state.h"
#include "capture/capture_mode.h"
#include "capture/recording_error.h"

namespace korvane {
namespace {

TEST(AppStateTest, FreshConfigurationRecordsTheDisplayWithMicrophoneAndSystemAudio) {
  AppState state;
  EXPECT_FALSE(state.isRecording());
  EXPECT_FALSE(state.isPaused());
  EXPECT_FALSE(state.isFinishing());
  EXPECT_EQ(state.selectedSourceName(), "");
  EXPECT_EQ(state.captureMode(), CaptureMode::display);
  EXPECT_FALSE(state.selectedDisplayID());
  EXPECT_FALSE(state.selectedWindowID());
  EXPECT_FALSE(state.selectedAreaRect());
  EXPECT_FALSE(state.selectedIOSDeviceID());
  EXPECT_TRUE(state.microphoneEnabled());
  EXPECT_FALSE(state.microphoneDeviceID());
  EXPECT_TRUE(state.systemAudioEnabled());
  EXPECT_FALSE(state.webcamEnabled());
  EXPECT_FALSE(state.webcamDeviceID());
  EXPECT_FALSE(state.hideDesktopIcons());  // the icons are shown until the user hides them
  EXPECT_TRUE(state.cameraPreview().activatesOnClick());
}

TEST(AppStateTest, NotifiesOnlyWhenAWriteChangesTheValue) {
  AppState state;
  int mode = 0, area = 0, mic = 0, recording = 0;
  QObject::connect(&state, &AppState::captureModeChanged, [&] { ++mode; });
  QObject::connect(&state, &AppState::selectedAreaRectChanged, [&] { ++area; });
  QObject::connect(&state, &AppState::microphoneDeviceIDChanged, [&] { ++mic; });
  QObject::connect(&state, &AppState::isRecordingChanged, [&] { ++recording; });

  state.setCaptureMode(CaptureMode::display);
  EXPECT_EQ(mode, 0);
  state.setCaptureMode(CaptureMode::area);
  state.setCaptureMode(CaptureMode::area);
  EXPECT_EQ(mode, 1);

  state.setSelectedAreaRect(RectD{1, 2, 3, 4});
  state.setSelectedAreaRect(RectD{1, 2, 3, 4});
  state.setSelectedAreaRect(std::nullopt);
  EXPECT_EQ(area, 2);

  state.setMicrophoneDeviceID(std::string("alsa_input.usb"));
  state.setMicrophoneDeviceID(std::string("alsa_input.usb"));
  EXPECT_EQ(mic, 1);

  state.setIsRecording(false);
  EXPECT_EQ(recording, 0);
}

TEST(CaptureModeTest, RawValuesAreExactAndListedInDeclarationOrder) {
  const std::vector<std::string> raws = {"Display", "Window", "Area", "iOS", "LiveKit"};
  ASSERT_EQ(kAllCaptureModes.size(), raws.size());
  for (std::size_t i = 0; i < raws.size(); ++i) {
    EXPECT_EQ(rawValue(kAllCaptureModes[i]), raws[i]);
    EXPECT_EQ(captureModeId(kAllCaptureModes[i]), raws[i]);
    EXPECT_EQ(captureModeFromRawValue(raws[i]), kAllCaptureModes[i]);
  }
  EXPECT_EQ(captureModeFromRawValue("iOS"), CaptureMode::iosDevice);
  EXPECT_FALSE(captureModeFromRawValue("ios"));
  EXPECT_FALSE(captureModeFromRawValue("display"));
  EXPECT_FALSE(captureModeFromRawValue(""));
}

TEST(RecordingErrorTest, DescriptionsAreTheFixedTexts) {
  EXPECT_STREQ(RecordingError::noDisplaySelected().what(), "No display selected for recording.");
  EXPECT_STREQ(RecordingError::noWindowSelected().what(),
               "No window selected for recording. Click 'Window' and pick one.");
  EXPECT_STREQ(RecordingError::captureConfigurationFailed().what(), "Failed to configure screen capture.");
  EXPECT_EQ(RecordingError::sessionWriterFailed("disk full").errorDescription(),
            "Session writer failed: disk full");
}

}  // namespace
}  // namespace korvane
