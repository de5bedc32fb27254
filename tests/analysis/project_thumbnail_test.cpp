#include "analysis/project_thumbnail.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <mutex>

#include "support/media_fixtures.h"
#include "support/media_qt_app.h"
#include "support/temp_dir.h"

namespace korvane {
namespace {

using test::TempDir;

// Log lines written while a test runs.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
      std::lock_guard lock(mutex());
      lines().push_back(message.toStdString());
    });
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  QtMessageHandler previous_;
};

// A package whose screen recording has 3 frames, one per second, each painted with its index.
std::filesystem::path makePackage(const TempDir& dir, int width, int height, int rotation = 0,
                                  const std::string& movieName = "channel-2-display-0.mov") {
  const auto package = dir / "Demo.korvane";
  std::filesystem::create_directories(package / "recording");
  test::MovieSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frameRate = 1;
  spec.frames = 3;
  spec.rotation = rotation;
  spec.container = media::Container::mov;
  EXPECT_EQ(test::writeIndexedMovie(package / "recording" / movieName, spec), "");
  return package;
}

int indexOf(const QImage& image) {
  int index = 0;
  for (int bit = 0; bit < test::kIndexBits; ++bit) {
    const int x = (2 * bit + 1) * image.width() / (2 * test::kIndexBits);
    if (qGreen(image.pixel(x, image.height() / 2)) > 128) index |= 1 << bit;
  }
  return index;
}

TEST(ProjectThumbnail, FrameFromTheMiddleFittedWithin1280) {
  const struct {
    int width, height, rotation, expectedWidth, expectedHeight;
  } cases[] = {{3840, 2160, 0, 1280, 720},
               {1080, 1920, 0, 720, 1280},
               {1024, 768, 0, 1024, 768},
               {1920, 1080, 90, 720, 1280}};  // a turned recording comes out upright
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " turned " +
                 std::to_string(c.rotation));
    TempDir dir;
    const auto package = makePackage(dir, c.width, c.height, c.rotation);
    ProjectThumbnail::write(package);
    QImage preview(QString::fromStdString((package / "Preview.png").string()));
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.width(), c.expectedWidth);
    EXPECT_EQ(preview.height(), c.expectedHeight);
    // Half of the three-second recording is 1.5 s: frame 1.
    if (c.rotation == 0) {
      EXPECT_EQ(indexOf(preview), 1);
    }
  }
}

TEST(ProjectThumbnail, ReplacesAnEarlierPreviewWholeAndLeavesNothingElse) {
  TempDir dir;
  const auto package = makePackage(dir, 320, 180);
  std::ofstream(package / "Preview.png") << "an older preview";
  ProjectThumbnail::write(package);
  QImage preview(QString::fromStdString((package / "Preview.png").string()));
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.size(), QSize(320, 180));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(package))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Preview.png", "recording"}));
}

TEST(ProjectThumbnail, NoRecordingMeansNoFileAndNoMessage) {
  test::coreApplication();
  LogCapture log;
  TempDir dir;
  const auto package = dir / "Empty";
  std::filesystem::create_directories(package);
  ProjectThumbnail::write(package);  // no recording folder
  std::filesystem::create_directories(package / "recording");
  std::ofstream(package / "recording" / "channel-1-mic-0.m4a") << "audio";
  std::ofstream(package / "recording" / "display-notes.txt") << "text";
  ProjectThumbnail::write(package);  // nothing that matches
  EXPECT_FALSE(std::filesystem::exists(package / "Preview.png"));

  std::ofstream(package / "Preview.png") << "kept";
  ProjectThumbnail::write(package);
  std::ifstream kept(package / "Preview.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_TRUE(LogCapture::lines().empty());
}

TEST(ProjectThumbnail, FailureIsLoggedWithTheFolderNameAndKeepsTheOldPreview) {
  test::coreApplication();
  LogCapture log;
  TempDir dir;
  const auto package = dir / "My Project 1";
  std::filesystem::create_directories(package / "recording");
  std::ofstream(package / "recording" / "channel-2-display-0.mov") << "not a movie";
  std::ofstream(package / "Preview.png") << "kept";
  ProjectThumbnail::write(package);
  ASSERT_EQ(LogCapture::lines().size(), 1u);
  EXPECT_EQ(LogCapture::lines()[0].rfind("ProjectThumbnail: failed to generate for My Project 1: ", 0), 0u)
      << LogCapture::lines()[0];
  std::ifstream kept(package / "Preview.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

TEST(ProjectThumbnail, ScreenRecordingPreference) {
  TempDir dir;
  const auto recording = dir / "recording";
  std::filesystem::create_directories(recording);
  const auto touch = [&](const char* name) { std::ofstream(recording / name) << "x"; };
  EXPECT_FALSE(ProjectThumbnail::findScreenRecording(dir / "missing"));

  touch("notes-display.txt");
  touch("channel-1-mic-0.mov");
  EXPECT_FALSE(ProjectThumbnail::findScreenRecording(dir.path()));
  touch("b-display.MP4");
  EXPECT_EQ(ProjectThumbnail::findScreenRecording(dir.path())->filename(), "b-display.MP4");
  touch("a-display.mp4");
  EXPECT_EQ(ProjectThumbnail::findScreenRecording(dir.path())->filename(), "a-display.mp4");
  touch("z-Display.Mov");
  EXPECT_EQ(ProjectThumbnail::findScreenRecording(dir.path())->filename(), "z-Display.Mov");
  touch("channel-2-display-0.mp4");
  EXPECT_EQ(ProjectThumbnail::findScreenRecording(dir.path())->filename(), "channel-2-display-0.mp4");
  touch("channel-2-display-0.mov");
  EXPECT_EQ(ProjectThumbnail::findScreenRecording(dir.path())->filename(), "channel-2-display-0.mov");
}

TEST(ProjectThumbnail, ImportedMp4RecordingGetsAPreview) {
  TempDir dir;
  const auto package = makePackage(dir, 640, 360, 0, "channel-2-display-0.mp4");
  ProjectThumbnail::write(package);
  EXPECT_FALSE(QImage(QString::fromStdString((package / "Preview.png").string())).isNull());
}

TEST(ProjectThumbnail, WritePngReportsItsFailures) {
  TempDir dir;
  EXPECT_EQ(ProjectThumbnail::writePNG(QImage(), dir / "a.png"), "Failed to encode PNG");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  const auto failure = ProjectThumbnail::writePNG(image, dir / "missing" / "a.png");
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->empty());
  EXPECT_EQ(ProjectThumbnail::writePNG(image, dir / "a.png"), std::nullopt);
  EXPECT_EQ(QImage(QString::fromStdString((dir / "a.png").string())).pixel(1, 1), QColor(Qt::red).rgb());
}

}  // namespace
}  // namespace korvane
