// The Project tab's frame rate of a recording whose pictures came irregularly, and the pictures a
// recording made on a busy machine left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "editor/editor_fixture.h"
#include "platform/media/media_info.h"
#include "platform/media/movie_writer.h"
#include "ui/inspector/project_view.h"

namespace korvane::test {
namespace {

// A display movie made as the recorder makes one at 60 frames a second: pictures at their
// arrival times (a little uneven) on a 1/600 s clock, and none for the second and a half the
// screen stood still, so that it holds far fewer pictures than 60 a second.
void writeIrregularMovie(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  settings.fragmented = true;
  settings.fragmentSeconds = 1.0;
  media::VideoEncoding video;
  video.width = 160;
  video.height = 90;
  video.frameRate = 60;
  video.timescale = 600;
  video.preset = "ultrafast";
  video.lowLatency = true;
  settings.video = video;
  auto writer = media::MovieWriter::create(file, settings);
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  media::VideoFrame frame;
  frame.allocate(160, 90);
  std::int64_t tick = 0;
  for (int i = 0; i < 120; ++i) {
    std::fill(frame.pixels.begin(), frame.pixels.end(), static_cast<std::uint8_t>(2 * i));
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {tick, 600}).ok());
    tick += i == 59 ? 900 : 9 + i % 3;
  }
  ASSERT_TRUE(writer->finish().ok());
}

TEST(ProjectView, TellsTheRateTheRecordingWasMadeAtNotItsPicturesPerSecond) {
  TempDir dir;
  const std::filesystem::path package = dir / "Demo.korvane";
  writeIrregularMovie(package / "recording" / "channel-2-display-0.mov");
  auto probed = media::probe(package / "recording" / "channel-2-display-0.mov");
  ASSERT_TRUE(probed.ok() && probed->firstVideoTrack());
  ASSERT_LT(probed->firstVideoTrack()->frameRate, 50) << "120 pictures in 3.5 s";

  auto editor = openEditor(package);
  ui::inspector::ProjectView view(*editor->state);
  ASSERT_TRUE(pumpUntil([&] { return view.probed(); }));
  EXPECT_EQ(view.fact("Frame rate"), "60 fps");
}

// A recording that left pictures out while the machine was busy lists them, of all it would
// have held, as its metadata.json tells; one that left none out lists nothing.
TEST(ProjectView, ListsThePicturesTheBusyMachineLeftOut) {
  for (const bool busy : {true, false}) {
    SCOPED_TRACE(busy ? "busy" : "not busy");
    TempDir dir;
    const std::filesystem::path package = dir / "Demo.korvane";
    writeIrregularMovie(package / "recording" / "channel-2-display-0.mov");
    std::ofstream(package / "recording" / "metadata.json")
        << R"({"recorders":[{"type":"display","configuration":{"recordedFrames":543,"missedFrames":)"
        << (busy ? 50 : 0) << R"(,"droppedFrames":)" << (busy ? 7 : 0) << "}}]}";

    auto editor = openEditor(package);
    ui::inspector::ProjectView view(*editor->state);
    EXPECT_EQ(view.fact("Left out"), busy ? "57 of 600 pictures (the machine was busy)" : "");
  }
}

}  // namespace
}  // namespace korvane::test
