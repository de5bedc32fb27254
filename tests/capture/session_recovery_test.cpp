#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "capture/in_progress_marker.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "model/recording_metadata.h"
#include "support/media_fixtures.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A folder as a kill leaves it: the marker, empty journals, channel files that were set up but
// got nothing (0 bytes), and the temporary files of writes the kill cut short. With `withMovie`
// the movie got pictures before the kill.
TEST(SessionRecoveryTest, AKillDuringStartUpReportsNothingRecordedAndLeavesNoEmptyFiles) {
  for (const bool withMovie : {false, true}) {
    SCOPED_TRACE(withMovie ? "pictures came" : "killed while starting");
    test::TempDir root;
    const fs::path session = root / "recording-2026-03-07_09-05-42";
    const fs::path dir = session / "recording";
    fs::create_directories(dir);
    InProgressMarker marker;
    marker.createdUptimeMs = 1000;
    marker.createdUnixMs = 1712345678000;
    marker.processTimeStartMs = 1200;
    marker.unixStartMs = 1712345678200;
    if (withMovie) marker.videoStartUptimeMs = 1250;
    writeText(dir / SessionWriter::inProgressFilename, marker.encode());
    for (std::string_view name : {"mousemoves-0.json", "mouseclicks-0.json", "keystrokes-0.json"})
      writeText(dir / telemetryJournalName(name), "");
    for (std::string_view name :
         {SessionWriter::videoFilename, SessionWriter::systemAudioFilename, SessionWriter::micFilename})
      writeText(dir / name, "");
    if (withMovie) {
      test::MovieSpec spec;
      spec.container = media::Container::mov;
      spec.fragmented = true;
      ASSERT_EQ(test::writeIndexedMovie(dir / SessionWriter::videoFilename, spec), "");
    }
    const std::vector<fs::path> leftovers = {session / ".project.json.tmp-2844015713",
                                             dir / ".cursors.json.tmp-17", dir / ".metadata.json.tmp-90210",
                                             dir / ".channel-1-system-audio-0.finishing.m4a"};
    for (const auto& file : leftovers) writeText(file, "{");

    const std::vector<RecoveryOutcome> outcomes = recoverInterruptedSessions(root.path());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;
    EXPECT_EQ(outcomes[0].nothingRecorded, !withMovie);
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(dir / SessionWriter::systemAudioFilename));
    EXPECT_FALSE(fs::exists(dir / SessionWriter::micFilename));
    EXPECT_EQ(fs::exists(dir / SessionWriter::videoFilename), withMovie);
    EXPECT_FALSE(fs::exists(dir / SessionWriter::inProgressFilename));
    const RecordingSession recovered = readRecordingSessionFile(dir / "metadata.json");
    EXPECT_EQ(recovered.recorders.size(), withMovie ? 3u : 2u);  // cursor, input (and display)
    EXPECT_EQ(recovered.state, "recovered");
    EXPECT_TRUE(findInterruptedSessions(root.path()).empty());
  }
}

// Journals that are not regular files (a FIFO no one writes, a link to an endless device) are
// passed over: recovery neither blocks nor reads without end, and the recording is recovered.
TEST(SessionRecoveryTest, JournalsThatAreNotRegularFilesAreSkipped) {
  test::TempDir root;
  const fs::path dir = root / "recording-2026-03-07_09-05-42" / "recording";
  fs::create_directories(dir);
  InProgressMarker marker;
  marker.createdUptimeMs = 1000;
  marker.processTimeStartMs = 1200;
  marker.videoStartUptimeMs = 1250;
  writeText(dir / SessionWriter::inProgressFilename, marker.encode());
  test::MovieSpec spec;
  spec.container = media::Container::mov;
  spec.fragmented = true;
  ASSERT_EQ(test::writeIndexedMovie(dir / SessionWriter::videoFilename, spec), "");
  ASSERT_EQ(::mkfifo((dir / telemetryJournalName("mousemoves-0.json")).c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / telemetryJournalName("mouseclicks-0.json"));
  writeText(dir / telemetryJournalName("keystrokes-0.json"), "");

  const std::vector<RecoveryOutcome> outcomes = recoverInterruptedSessions(root.path());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;
  EXPECT_TRUE(fs::exists(dir / SessionWriter::videoFilename));
}

}  // namespace
}  // namespace korvane
