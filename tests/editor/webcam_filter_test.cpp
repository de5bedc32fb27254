// Webcam filter jobs: when they start, the statuses they report, how they
// end, which file preview and export use, and the webcam focus margins.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "editing_fixture.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;
using test::writeText;

// A processor whose runs write part of their output, report progress 0.25
// and then wait for the test: it lets a run succeed (reporting 1.0) or fail,
// or the run ends when the editor cancels it. A run can be told to ignore
// cancellation, like a processor that notices it only late.
class GatedProcessor : public WebcamFilterProcessor {
 public:
  enum class Outcome { pending, succeed, fail };
  struct Run {
    fs::path output;
    CameraFilter filter = CameraFilter::none;
    std::optional<std::string> image;
    Outcome outcome = Outcome::pending;
    bool ignoresStop = false;
    bool finished = false;
  };

  std::optional<std::string> process(const fs::path&, const fs::path& output, CameraFilter filter,
                                     const std::optional<std::string>& image,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    const std::size_t index = runs_.size();
    runs_.push_back({output, filter, image, Outcome::pending, ignoreStopOfNextRun_});
    ignoreStopOfNextRun_ = false;
    writeText(output, "frames of run " + std::to_string(index));
    progress(0.25);
    const auto released = [&] { return runs_[index].outcome != Outcome::pending; };
    if (runs_[index].ignoresStop) {
      changed_.wait(lock, released);
    } else {
      changed_.wait(lock, stop, released);  // also ends on a stop request
    }
    runs_[index].finished = true;
    const Outcome outcome = runs_[index].outcome;
    lock.unlock();
    if (outcome == Outcome::succeed) {
      progress(1.0);
      return std::nullopt;
    }
    if (outcome == Outcome::fail) return "Writer failed: disk full";
    return "The operation was cancelled.";
  }

  std::size_t runCount() {
    std::lock_guard lock(mutex_);
    return runs_.size();
  }
  Run run(std::size_t index) {
    std::lock_guard lock(mutex_);
    return runs_.at(index);
  }
  void finish(std::size_t index, Outcome outcome) {
    {
      std::lock_guard lock(mutex_);
      runs_.at(index).outcome = outcome;
    }
    changed_.notify_all();
  }
  void ignoreStopOfNextRun() {
    std::lock_guard lock(mutex_);
    ignoreStopOfNextRun_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Run> runs_;
  bool ignoreStopOfNextRun_ = false;
};

class WebcamFilterTest : public ::testing::Test {
 protected:
  void open(bool withWebcam = true) {
    if (withWebcam) writeText(webcam(), "webcam movie");
    opened_ =
        test::openEditor(dir_.path(), [this](EditorServices& s) { s.webcamFilterProcessor = processor_; });
    state().setHasUnsavedChanges(false);
    statuses_.clear();
    QObject::connect(&state(), &EditorState::changed, [this](EditorState::Property p) {
      if (p == EditorState::Property::webcamFilterStatus) statuses_.push_back(state().webcamFilterStatus());
    });
  }
  EditorState& state() { return *opened_->state; }
  fs::path webcam() const { return dir_ / "recording" / "channel-4-webcam-0.mov"; }
  fs::path cache(CameraFilter filter, const std::optional<std::string>& image = {}) const {
    return WebcamFilterProcessor::processedFileURL(webcam(), filter, image);
  }
  bool waitForRuns(std::size_t count) {
    return pumpUntil([&] { return processor_->runCount() >= count; });
  }
  // Waits until a cancelled run has ended and cleaned up after itself.
  bool waitUntilGone(std::size_t index) {
    return pumpUntil(
        [&] { return processor_->run(index).finished && !fs::exists(processor_->run(index).output); });
  }
  bool waitForStatus(WebcamFilterStatus::Kind kind) {
    return pumpUntil([&] { return state().webcamFilterStatus().kind == kind; });
  }

  test::TempDir dir_;
  std::shared_ptr<GatedProcessor> processor_ = std::make_shared<GatedProcessor>();
  std::unique_ptr<test::OpenedEditor> opened_;
  std::vector<WebcamFilterStatus> statuses_;
};

TEST_F(WebcamFilterTest, AJobReportsItsProgressAndBecomesTheWebcam) {
  open();
  EditorState& s = state();
  s.setWebcamFilter(CameraFilter::removeBackground);
  EXPECT_TRUE(s.hasUnsavedChanges());
  ASSERT_TRUE(waitForRuns(1));
  const GatedProcessor::Run run = processor_->run(0);
  EXPECT_EQ(run.filter, CameraFilter::removeBackground);
  EXPECT_NE(run.output, cache(CameraFilter::removeBackground)) << "written under another name";
  EXPECT_EQ(run.output.parent_path(), webcam().parent_path());
  ASSERT_TRUE(pumpUntil([&] { return statuses_.size() == 2; }));

  // While it runs, its unfinished output exists but is not used.
  EXPECT_TRUE(fs::exists(run.output));
  EXPECT_FALSE(fs::exists(cache(CameraFilter::removeBackground)));
  EXPECT_EQ(s.effectiveWebcamURL(), webcam());

  processor_->finish(0, GatedProcessor::Outcome::succeed);
  ASSERT_TRUE(waitForStatus(WebcamFilterStatus::Kind::ready));
  EXPECT_EQ(statuses_, (std::vector{WebcamFilterStatus::processing(0), WebcamFilterStatus::processing(0.25),
                                    WebcamFilterStatus::processing(1.0), WebcamFilterStatus::ready()}));
  EXPECT_EQ(test::readText(cache(CameraFilter::removeBackground)), "frames of run 0");
  EXPECT_FALSE(fs::exists(run.output));
  EXPECT_EQ(s.effectiveWebcamURL(), cache(CameraFilter::removeBackground));
  EXPECT_EQ(cache(CameraFilter::removeBackground).filename(), "channel-4-webcam-0.removeBackground.mov");

  // The finished copy is reused: no new job.
  s.setWebcamFilter(CameraFilter::none);
  EXPECT_EQ(s.effectiveWebcamURL(), webcam());
  s.setWebcamFilter(CameraFilter::removeBackground);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::ready());
  EXPECT_EQ(processor_->runCount(), 1u);
}

TEST_F(WebcamFilterTest, NothingToFilter) {
  struct Case {
    const char* name;
    bool webcam;
    CameraFilter filter;
  };
  const Case cases[] = {
      {"no webcam recording", false, CameraFilter::blurBackground},
      {"an image background without an image", true, CameraFilter::imageBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.webcam);
    state().setWebcamFilter(c.filter);
    EXPECT_EQ(state().webcamFilterStatus(), WebcamFilterStatus::ready());
    EXPECT_TRUE(state().hasUnsavedChanges());
    test::pumpUntil([] { return false; }, 20);  // give a wrongly started job its chance
    EXPECT_EQ(processor_->runCount(), 0u);
  }
  // Assigning the value it already has does nothing at all.
  state().setHasUnsavedChanges(false);
  statuses_.clear();
  state().setWebcamFilter(CameraFilter::imageBackground);
  EXPECT_TRUE(statuses_.empty());
  EXPECT_FALSE(state().hasUnsavedChanges());
}

TEST_F(WebcamFilterTest, AnImageBackgroundIsFilteredPerImage) {
  open();
  EditorState& s = state();
  s.setWebcamFilter(CameraFilter::imageBackground);
  s.setWebcamBackgroundImagePath("/home/me/beach.jpg");
  ASSERT_TRUE(waitForRuns(1));
  EXPECT_EQ(processor_->run(0).image, "/home/me/beach.jpg");

  // A new image cancels the running job and starts one for its own copy.
  s.setWebcamBackgroundImagePath("/home/me/forest.jpg");
  ASSERT_TRUE(waitForRuns(2));
  ASSERT_TRUE(waitUntilGone(0));
  processor_->finish(1, GatedProcessor::Outcome::succeed);
  ASSERT_TRUE(waitForStatus(WebcamFilterStatus::Kind::ready));
  EXPECT_TRUE(fs::exists(cache(CameraFilter::imageBackground, "/home/me/forest.jpg")));
  EXPECT_FALSE(fs::exists(cache(CameraFilter::imageBackground, "/home/me/beach.jpg")));
  EXPECT_EQ(s.effectiveWebcamURL(), cache(CameraFilter::imageBackground, "/home/me/forest.jpg"));
}

TEST_F(WebcamFilterTest, AFailedJobLeavesNothingAndIsNotRetriedByTheSameFilter) {
  open();
  EditorState& s = state();
  s.setWebcamFilter(CameraFilter::blackAndWhite);
  ASSERT_TRUE(waitForRuns(1));
  processor_->finish(0, GatedProcessor::Outcome::fail);
  ASSERT_TRUE(waitForStatus(WebcamFilterStatus::Kind::failed));
  EXPECT_EQ(s.webcamFilterStatus().message, "Writer failed: disk full");
  EXPECT_FALSE(fs::exists(processor_->run(0).output));
  EXPECT_FALSE(fs::exists(cache(CameraFilter::blackAndWhite)));
  EXPECT_EQ(s.effectiveWebcamURL(), webcam());

  s.setWebcamFilter(CameraFilter::blackAndWhite);
  EXPECT_EQ(s.webcamFilterStatus().kind, WebcamFilterStatus::Kind::failed);
  s.setWebcamFilter(CameraFilter::none);
  s.setWebcamFilter(CameraFilter::blackAndWhite);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::processing(0));
  ASSERT_TRUE(waitForRuns(2));
  processor_->finish(1, GatedProcessor::Outcome::succeed);
  ASSERT_TRUE(waitForStatus(WebcamFilterStatus::Kind::ready));
  EXPECT_EQ(s.effectiveWebcamURL(), cache(CameraFilter::blackAndWhite));
}

TEST_F(WebcamFilterTest, ACancelledJobNeverTouchesTheStatusOrANewerJob) {
  open();
  EditorState& s = state();
  // A partial file of a run that was killed earlier is no finished copy.
  const fs::path leftover = dir_ / "recording" / "channel-4-webcam-0.blurBackground.partial-DEADBEEF.mp4";
  writeText(leftover, "half a movie");

  processor_->ignoreStopOfNextRun();
  s.setWebcamFilter(CameraFilter::blurBackground);
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::processing(0));
  ASSERT_TRUE(waitForRuns(1));
  s.setWebcamFilter(CameraFilter::none);
  s.setWebcamFilter(CameraFilter::blurBackground);
  ASSERT_TRUE(waitForRuns(2));
  const fs::path older = processor_->run(0).output;
  const fs::path newer = processor_->run(1).output;
  EXPECT_NE(older, newer) << "each job writes a file of its own";

  // The newer job finishes first; the cancelled one winds down afterwards
  // with a success of its own, which must neither replace the copy nor
  // delete the newer job's work.
  processor_->finish(1, GatedProcessor::Outcome::succeed);
  ASSERT_TRUE(waitForStatus(WebcamFilterStatus::Kind::ready));
  processor_->finish(0, GatedProcessor::Outcome::succeed);
  ASSERT_TRUE(waitUntilGone(0));
  EXPECT_EQ(test::readText(cache(CameraFilter::blurBackground)), "frames of run 1");
  EXPECT_EQ(s.webcamFilterStatus(), WebcamFilterStatus::ready());
  EXPECT_FALSE(fs::exists(newer));

  // A job cancelled while the chosen filter differs leaves the status alone.
  s.setWebcamFilter(CameraFilter::blackAndWhite);
  ASSERT_TRUE(waitForRuns(3));
  statuses_.clear();
  s.setWebcamFilter(CameraFilter::none);
  ASSERT_TRUE(waitUntilGone(2));
  test::pumpUntil([] { return false; }, 20);
  EXPECT_EQ(statuses_, std::vector{WebcamFilterStatus::ready()});
  EXPECT_FALSE(fs::exists(cache(CameraFilter::blackAndWhite)));
}

TEST(WebcamFocusMarginTest, HalfExtentsOfTheSquareCrop) {
  test::TempDir dir;
  auto opened = test::openEditor(dir.path());
  EditorState& s = *opened->state;
  struct Case {
    SizeD size;
    double zoom;
    double x, y;
  };
  const Case cases[] = {
      {{16, 9}, 1, 0.28125, 0.5},   {{16, 9}, 2, 0.140625, 0.25}, {{9, 16}, 1, 0.5, 0.28125},
      {{16, 9}, 0.5, 0.28125, 0.5}, {{0, 0}, 1, 0.5, 0.5},        {{100, 100}, 4, 0.125, 0.125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + " zoom " +
                 std::to_string(c.zoom));
    s.setWebcamNaturalSize(c.size);
    s.setWebcamZoom(c.zoom);
    EXPECT_DOUBLE_EQ(s.webcamFocusMargins().x, c.x);
    EXPECT_DOUBLE_EQ(s.webcamFocusMargins().y, c.y);
  }
}

}  // namespace
}  // namespace korvane
