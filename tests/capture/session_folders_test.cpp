#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "capture/app_state.h"
#include "capture/camera_preview_controller.h"
#include "capture/recording_engine.h"
#include "capture/session_folders.h"
#include "capture_test_support.h"
#include "fake_capture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Runs with TZ set to `zone`, restoring the previous zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_)
      setenv("TZ", previous_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST(SessionFoldersTest, FolderNamesUseTheLocalTimeWithWesternDigitsWhateverTheLocale) {
  const std::time_t march7 = 1'772'874'341;  // 2026-03-07 09:05:41 UTC
  {
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(sessionFolderName(march7), "recording-2026-03-07_09-05-41");
    // A locale with its own digits or calendar changes nothing.
    for (const char* locale : {"ar_EG.UTF-8", "th_TH.UTF-8", "fa_IR.UTF-8"}) {
      if (!std::setlocale(LC_ALL, locale)) continue;
      EXPECT_EQ(sessionFolderName(march7), "recording-2026-03-07_09-05-41") << locale;
    }
    std::setlocale(LC_ALL, "C");
  }
  ScopedTimeZone tokyo("JST-9");  // a POSIX zone: no time-zone database needed
  EXPECT_EQ(sessionFolderName(march7), "recording-2026-03-07_18-05-41");
}

TEST(SessionFoldersTest, TheWorkingFolderLiesInTheDataHomeAndReadingItCreatesNothing) {
  test::ScopedDataHome home;
  EXPECT_EQ(RecordingEngine::temporaryRecordingsDirectory(), home.inProgress());
  EXPECT_FALSE(fs::exists(home.path() / "Velmora"));

  test::ManualClock clock;
  const fs::path first = newSessionDirectory(clock);
  const fs::path second = newSessionDirectory(clock);
  const fs::path third = newSessionDirectory(clock);
  EXPECT_EQ(first.parent_path(), home.inProgress());
  EXPECT_EQ(second.filename(), first.filename().string() + "-2");
  EXPECT_EQ(third.filename(), first.filename().string() + "-3");
  for (const fs::path& folder : {home.path() / "Velmora", home.inProgress(), first, second})
    EXPECT_EQ(test::permissions(folder), 0700u) << folder;
}

TEST(SessionFoldersTest, AFolderThatCannotBeCreatedFailsTheStart) {
  test::ScopedDataHome home;
  fs::create_directories(home.inProgress().parent_path());
  std::ofstream(home.inProgress()) << "not a folder";
  test::ManualClock clock;
  AppState state;
  test::FakeCapturePlatform platform;
  test::FakeCapturePlatform::fillStandardContent(platform);
  RecordingEngine engine(state, platform, clock);
  EXPECT_THROW(engine.startRecording(), std::system_error);
  EXPECT_FALSE(state.isRecording());
  EXPECT_TRUE(platform.calls.empty());
}

class RecordingMovieRecorder : public CameraMovieRecorder {
 public:
  bool isRecording() const override { return recording; }
  void startRecording(const fs::path& file) override {
    recording = true;
    target = file;
  }
  void stopRecording() override { recording = false; }
  bool recording = false;
  fs::path target;
};

TEST(CameraPreviewControllerTest, RecordsOnlyThroughARunningPreviewThatIsNotRecordingYet) {
  test::TempDir temp;
  const fs::path file = temp / "channel-4-webcam-0.mov";
  CameraPreviewController controller;
  controller.startRecording(file);  // no preview: nothing happens

  std::ofstream(file) << "an old movie";
  auto recorder = std::make_shared<RecordingMovieRecorder>();
  controller.setMovieRecorder(recorder);
  controller.startRecording(file);
  EXPECT_TRUE(recorder->recording);
  EXPECT_EQ(recorder->target, file);
  EXPECT_FALSE(fs::exists(file));  // the old file went first

  std::ofstream(file) << "being recorded";
  controller.startRecording(temp / "other.mov");  // already recording: untouched
  EXPECT_EQ(recorder->target, file);
  EXPECT_TRUE(fs::exists(file));
  controller.stopRecording();
  EXPECT_FALSE(recorder->recording);
}

}  // namespace
}  // namespace korvane
