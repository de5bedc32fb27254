#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "capture/in_progress_marker.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "capture_test_support.h"
#include "model/recording_metadata.h"
#include "support/damaged_media.h"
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

// The moment a kill stopped the writer of `file`: inside its last fragment's media data.
void cutInsideTheLastFragment(const fs::path& file) {
  std::uint64_t last = 0;
  for (const auto& [type, offset] : test::topLevelBoxes(file))
    if (type == "mdat") last = offset;
  ASSERT_GT(last, 0u);
  fs::resize_file(file, last + 100);
}

// Flips a bit of the type of the second fragment's header: that fragment is lost.
void damageTheSecondFragment(const fs::path& file) {
  std::vector<std::uint64_t> fragments;
  for (const auto& [type, offset] : test::topLevelBoxes(file))
    if (type == "moof") fragments.push_back(offset);
  ASSERT_GE(fragments.size(), 3u);
  std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekg(static_cast<std::streamoff>(fragments[1] + 5));
  char byte = 0;
  stream.get(byte);
  stream.seekp(static_cast<std::streamoff>(fragments[1] + 5));
  stream.put(static_cast<char>(byte ^ 0x01));
}

// The webcam movie, which the webcam preview writes in fragments beside the channel files, is
// finished as they are: a fragment cut off by the kill is dropped; when more is left out the
// original stays beside it. A recording whose only pictures are the webcam's is no empty one.
TEST(SessionRecoveryTest, TheWebcamMovieIsFinishedLikeTheChannelFiles) {
  struct Case {
    const char* what;
    void (*harm)(const fs::path&);
    int pictures;  // kept of the webcam's 90
    bool keepsOriginal;
    bool screenPictures;
  };
  const Case cases[] = {
      {"cut off by the kill", cutInsideTheLastFragment, 60, false, true},
      {"damaged in its second fragment", damageTheSecondFragment, 60, true, true},
      {"the only pictures of the recording", cutInsideTheLastFragment, 60, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir root;
    const fs::path dir = root / "recording-2026-03-07_09-05-42" / "recording";
    fs::create_directories(dir);
    InProgressMarker marker;
    marker.createdUptimeMs = 1000;
    marker.processTimeStartMs = 1200;
    if (c.screenPictures) marker.videoStartUptimeMs = 1250;
    writeText(dir / SessionWriter::inProgressFilename, marker.encode());
    test::MovieSpec spec;
    spec.container = media::Container::mov;
    spec.fragmented = true;
    spec.frames = 120;
    if (c.screenPictures)
      ASSERT_EQ(test::writeIndexedMovie(dir / SessionWriter::videoFilename, spec), "");
    else
      writeText(dir / SessionWriter::videoFilename, "");
    spec.frames = 90;  // three fragments of a second
    const fs::path webcam = dir / SessionWriter::webcamFilename;
    ASSERT_EQ(test::writeIndexedMovie(webcam, spec), "");
    c.harm(webcam);
    const std::vector<unsigned char> harmed = test::readBytes(webcam);

    const std::vector<RecoveryOutcome> outcomes = recoverInterruptedSessions(root.path());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].recovered) << outcomes[0].error;
    EXPECT_FALSE(outcomes[0].nothingRecorded);
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(webcam)) << test::boxTypes(webcam);
    EXPECT_EQ(test::pictureCount(webcam), c.pictures);
    const fs::path original = dir / "channel-4-webcam-0.original.mov";
    EXPECT_EQ(fs::exists(original), c.keepsOriginal);
    if (c.keepsOriginal) {
      EXPECT_EQ(test::readBytes(original), harmed);
    }
    EXPECT_EQ(fs::exists(dir / SessionWriter::videoFilename), c.screenPictures);
    EXPECT_EQ(test::listTree(dir).count(".channel-4-webcam-0.finishing.mov"), 0u);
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
