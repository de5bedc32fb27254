// Every way an export can end, with what lies at the destination afterwards:
// an earlier file survives every failure and every cancel, and is replaced
// only by a finished export; no temporary file is left behind.

#include <sys/stat.h>

#include <functional>

#include "export_fixture.h"

namespace korvane::test {
namespace {

constexpr const char* kEarlier = "earlier export";

struct Case {
  std::string name;
  std::function<void(ex::ExportEngine::Parts&, std::shared_ptr<render::RenderState>&, ex::ExportSettings&,
                     const TempDir&)>
      arrange;
  ex::ExportOutcome::Kind kind;
  std::optional<ex::ExportError::Kind> error;
  std::string messageStart;  // of the error's message
  std::string status;        // statusMessage afterwards starts with this
  bool runStateTouched = true;
  bool printsWriterLine = false;
};

class FailureTable : public ::testing::Test {
 protected:
  void SetUp() override {
    MovieSpec spec;
    spec.frames = 30;
    ASSERT_EQ(writeIndexedMovie(dir / "screen.mp4", spec), "");
  }
  TempDir dir;
};

TEST_F(FailureTable, EachOutcomeLeavesTheDestinationAsDocumented) {
  const std::vector<Case> cases = {
      {"finished", [](auto&, auto&, auto&, auto&) {}, ex::ExportOutcome::Kind::completed, std::nullopt, "",
       "Export complete"},
      {"no video in the project", [](auto&, auto& state, auto&, auto&) { state->media.video.reset(); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::noVideo, "", "", false},
      {"frame rate 0", [](auto&, auto&, auto& s, auto&) { s.frameRate = 0; }, ex::ExportOutcome::Kind::failed,
       ex::ExportError::Kind::writeFailed, "Invalid export settings", "", false},
      {"frame rate 241", [](auto&, auto&, auto& s, auto&) { s.frameRate = 241; },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed, "Invalid export settings", "",
       false},
      {"odd width", [](auto&, auto&, auto& s, auto&) { s.width = 161; }, ex::ExportOutcome::Kind::failed,
       ex::ExportError::Kind::writeFailed, "Invalid export settings", "", false},
      {"negative height", [](auto&, auto&, auto& s, auto&) { s.height = -90; },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed, "Invalid export settings", "",
       false},
      {"zero bit rate", [](auto&, auto&, auto& s, auto&) { s.bitrate = 0; }, ex::ExportOutcome::Kind::failed,
       ex::ExportError::Kind::writeFailed, "Invalid export settings", "", false},
      {"unreadable recording",
       [](auto&, auto& state, auto&, const TempDir& d) {
         writeFile(d / "garbage.mp4", "not a movie at all");
         state->media.video = d / "garbage.mp4";
       },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::platform, "", "Preparing..."},
      {"recording without pictures",
       [](auto&, auto& state, auto&, const TempDir& d) {
         ASSERT_TRUE(writeWav(d / "sound.wav", 44100, 1, sineS16(44100, 44100, 440, 0.3)));
         state->media.video = d / "sound.wav";
       },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::noVideo, "", "Preparing..."},
      {"reader cannot be made",
       [](auto& parts, auto&, auto&, auto&) {
         parts.frameSource =
             [](const std::filesystem::path&) -> media::Result<std::unique_ptr<ex::ExportFrameSource>> {
           return media::Error{"Cannot open the decoder"};
         };
       },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::platform, "Cannot open the decoder",
       "Preparing..."},
      {"sound cannot be prepared",
       [](auto& parts, auto&, auto&, auto&) {
         parts.audio = [](const ex::RenderSetup&) -> media::Result<std::unique_ptr<ex::ExportAudio>> {
           return media::Error{"The microphone's length is unknown"};
         };
       },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::platform, "The microphone's length is unknown",
       "Preparing..."},
      {"writer cannot be made",
       [](auto& parts, auto&, auto&, auto&) {
         parts.writer = [](const std::filesystem::path&,
                           const media::WriterSettings&) -> media::Result<std::unique_ptr<ex::ExportWriter>> {
           return media::Error{"Cannot start writing"};
         };
       },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::platform, "Cannot start writing",
       "Preparing..."},
      {"writer fails while rendering",
       [](auto& parts, auto&, auto&, auto&) { parts.writer = failingWriter(15); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed, "No space left on device",
       "Rendering frame ", true, true},
      {"writer fails while finishing",
       [](auto& parts, auto&, auto&, auto&) { parts.writer = failingWriter(-1, true); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed, "Completing the file failed",
       "Finalizing..."},
      {"recording fails to read midway",
       [](auto& parts, auto&, auto&, auto&) { parts.frameSource = failingSource(12); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed,
       "Reading the recording failed: Invalid data found", ""},
      {"a frame cannot be made",
       [](auto& parts, auto&, auto&, auto&) { parts.renderer = scaleRenderer(nullptr, 7); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed,
       "A frame could not be made: no buffer", ""},
      {"sound fails midway", [](auto& parts, auto&, auto&, auto&) { parts.audio = toneAudio(3); },
       ex::ExportOutcome::Kind::failed, ex::ExportError::Kind::writeFailed,
       "Mixing the audio failed: Cannot decode the music", ""},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path out = dir / "out" / "movie.mp4";
    std::filesystem::remove_all(dir / "out");
    writeFile(out, kEarlier);
    auto state = snapshotOf(dir / "screen.mp4", 1.0);
    ex::ExportSettings settings = settingsFor(out);
    ex::ExportEngine::Parts parts = testParts();
    c.arrange(parts, state, settings, dir);
    auto engine = ex::ExportEngine::create(state, parts);

    ::testing::internal::CaptureStdout();
    const ex::ExportOutcome outcome = engine->exportMovie(settings);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(outcome.kind, c.kind);
    const ex::ExportRunState run = engine->runState();
    EXPECT_FALSE(run.isExporting);
    if (c.kind == ex::ExportOutcome::Kind::completed) {
      EXPECT_EQ(run.progress, 1.0);
      EXPECT_NE(readFile(out), kEarlier);
      EXPECT_EQ(frameIndices(out).size(), 30u);
    } else {
      ASSERT_TRUE(outcome.error.has_value());
      EXPECT_EQ(outcome.error->kind, *c.error);
      EXPECT_TRUE(outcome.error->message.starts_with(c.messageStart)) << outcome.error->message;
      EXPECT_EQ(readFile(out), kEarlier);
    }
    if (c.runStateTouched) {
      EXPECT_TRUE(run.statusMessage.starts_with(c.status)) << run.statusMessage;
    } else {
      EXPECT_EQ(run, ex::ExportRunState{});
    }
    const std::string line = "ExportEngine: writer failed during rendering: No space left on device\n";
    EXPECT_EQ(printed, c.printsWriterLine ? line : "");
    EXPECT_EQ(folderEntries(dir / "out"), std::vector<std::string>{"movie.mp4"});
  }
}

TEST_F(FailureTable, AFolderAtTheDestinationIsRefusedAndKept) {
  const std::filesystem::path out = dir / "movie.mp4";
  writeFile(out / "inside.txt", "keep me");
  auto engine = ex::ExportEngine::create(snapshotOf(dir / "screen.mp4", 1.0), testParts());
  const ex::ExportOutcome outcome = engine->exportMovie(settingsFor(out));
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.error->kind, ex::ExportError::Kind::writeFailed);
  EXPECT_EQ(readFile(out / "inside.txt"), "keep me");
}

TEST_F(FailureTable, AFinishedExportHasThePermissionsTheUmaskLeaves) {
  // Like any new file: not only its owner may read it unless the umask says so.
  for (const ::mode_t mask : {::mode_t{022}, ::mode_t{027}}) {
    SCOPED_TRACE(mask);
    const ::mode_t before = ::umask(mask);
    const std::filesystem::path out = dir / "movie.mp4";
    std::filesystem::remove(out);
    auto engine = ex::ExportEngine::create(snapshotOf(dir / "screen.mp4", 1.0), testParts());
    const ex::ExportOutcome outcome = engine->exportMovie(settingsFor(out));
    ::umask(before);
    ASSERT_EQ(outcome.kind, ex::ExportOutcome::Kind::completed);
    struct ::stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(ExportErrorText, DescriptionsAreTheFixedTexts) {
  EXPECT_EQ(ex::ExportError::writeFailed("Unknown").description(), "Export failed: Unknown");
  EXPECT_EQ(ex::ExportError::noVideo().description(), "No video to export");
  EXPECT_EQ(ex::ExportError::platform("Cannot open \"x\"").description(), "Cannot open \"x\"");
}

}  // namespace
}  // namespace korvane::test
