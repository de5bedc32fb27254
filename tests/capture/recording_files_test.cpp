#include <gtest/gtest.h>

#include <string>

#include "capture/cursor_data.h"
#include "capture/session_metadata.h"
#include "model/recording_metadata.h"

namespace korvane {
namespace {

// The bytes finishing writes for a fixture recording: whole numbers without a fraction part.
TEST(RecordingFiles, MetadataAndCursorsWriteWholeNumbersWithoutAFraction) {
  RecordedChannels channels;
  channels.systemAudio = true;
  channels.display = true;
  channels.microphone = true;
  channels.displayBounds = RectD{0, -0.0, 1512, 982};
  SessionInfo info;
  info.processTimeStartMs = 5000;
  info.processTimeEndMs = 32100.5;
  info.durationMs = 27100.5;
  info.unixStartMs = 1712345678901;
  info.unixEndMs = 1712345706001.5;
  EXPECT_EQ(
      encodeRecordingSession(makeScreenRecordingSession(channels, info)),
      R"({"logFilename":"recording.log","recorderVersion":"0.1.0","recorders":[)"
      R"({"configuration":{},"id":"channel-0-cursor","sessions":[],"type":"cursor"},)"
      R"({"configuration":{"captureKeyStrokes":true},"id":"channel-0-input","sessions":[],"type":"input"},)"
      R"({"configuration":{},"id":"channel-1-system-audio","sessions":[],"type":"systemAudio"},)"
      R"({"configuration":{},"id":"channel-2-display","sessions":[{"bounds":{"height":982,"width":1512,)"
      R"("x":0,"y":0},"durationMs":0,"outputFilename":"","processTimeEndMs":0,"processTimeStartMs":0,)"
      R"("unixEndMs":0,"unixStartMs":0}],"type":"display"},)"
      R"({"configuration":{},"id":"channel-3-microphone","sessions":[],"type":"microphone"}],)"
      R"("sessions":[{"durationMs":27100.5,"processTimeEndMs":32100.5,"processTimeStartMs":5000,)"
      R"("unixEndMs":1712345706001.5,"unixStartMs":1712345678901}],"state":"complete"})");

  // A recording that counted its pictures tells them in the display recorder's configuration;
  // the readers still find everything they rely on, and the pictures left out.
  channels.recordedDisplayFrames = 590;
  channels.missedDisplayFrames = 7;
  channels.droppedDisplayFrames = 3;
  const std::string counted = encodeRecordingSession(makeScreenRecordingSession(channels, info));
  EXPECT_NE(counted.find(R"({"configuration":{"recordedFrames":590,"missedFrames":7,"droppedFrames":3},)"
                         R"("id":"channel-2-display",)"),
            std::string::npos)
      << counted;
  EXPECT_EQ(summarizeRecordingMetadata(counted).displayBounds->width, 1512);
  EXPECT_EQ(summarizeRecordingMetadata(counted).leftOutPictures, (LeftOutPictures{10, 600}));

  const std::vector<CursorInfo> cursors = {{"arrow", {4, 0.5}, {32, 32}, true},
                                           {"text", {-0.0, 8}, {16.5, 24}, false}};
  EXPECT_EQ(encodeCursorInfos(cursors),
            R"([{"hotSpot":{"x":4,"y":0.5},"id":"arrow","standardSize":{"height":32,"width":32},)"
            R"("systemCursor":true},{"hotSpot":{"x":0,"y":8},"id":"text","standardSize":{"height":24,)"
            R"("width":16.5},"systemCursor":false}])");
}

}  // namespace
}  // namespace korvane
