// The frame snapshot: its size per aspect ratio, the time base of the
// cursor, and the picture of a real movie at the playhead.

#include <gtest/gtest.h>

#include <fstream>

#include "pixel_support.h"
#include "render/frame_snapshot.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::render {
namespace {

TEST(FrameSnapshot, SizeFollowsTheAspectRatioOnA1920PixelBase) {
  struct Case {
    AspectRatioOption option;
    SizeD size;
  };
  const Case cases[] = {
      {AspectRatioOption::automatic, {1920, 1080}},      {AspectRatioOption::sixteenByNine, {1920, 1080}},
      {AspectRatioOption::nineByFifteen, {1152, 1920}},  {AspectRatioOption::nineBySixteen, {1080, 1920}},
      {AspectRatioOption::fourByThree, {1920, 1440}},    {AspectRatioOption::threeByFour, {1440, 1920}},
      {AspectRatioOption::oneByOne, {1920, 1920}},       {AspectRatioOption::fourByFive, {1536, 1920}},
      {AspectRatioOption::twentyOneByNine, {1920, 823}},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshotOutputSize(c.option), c.size) << rawValue(c.option);
}

TEST(FrameSnapshot, TelemetryBaseTakesAValidMetadataSpanElseThePointerMoves) {
  korvane::test::TempDir dir;
  const auto metadata = dir / "metadata.json";
  const std::vector<MouseMoveEvent> moves = {{1000, 0, 1, 1}, {1500, 0, 2, 2}, {4000, 0, 3, 3}};
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<MouseMoveEvent> moves;
    TelemetryBase expected;
  };
  const std::vector<Case> cases = {
      {"valid span",
       R"({"sessions":[{"processTimeStartMs":900,"processTimeEndMs":5000.5}]})",
       moves,
       {900, 5000.5}},
      {"valid span without moves",
       R"({"sessions":[{"processTimeStartMs":1,"processTimeEndMs":2}]})",
       {},
       {1, 2}},
      {"start equal to end",
       R"({"sessions":[{"processTimeStartMs":7,"processTimeEndMs":7}]})",
       moves,
       {1000, 4000}},
      {"start after end",
       R"({"sessions":[{"processTimeStartMs":9,"processTimeEndMs":7}]})",
       moves,
       {1000, 4000}},
      {"text instead of a number",
       R"({"sessions":[{"processTimeStartMs":"1","processTimeEndMs":7}]})",
       moves,
       {1000, 4000}},
      {"empty sessions", R"({"sessions":[]})", moves, {1000, 4000}},
      {"not an object", "[1, 2]", moves, {1000, 4000}},
      {"not JSON", "{sessions", moves, {1000, 4000}},
      {"no file", std::nullopt, moves, {1000, 4000}},
      {"no file and no moves", std::nullopt, {}, {0, 1}},
      {"a single move", std::nullopt, {moves[0]}, {1000, 1000}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(metadata);
    if (c.file) std::ofstream(metadata) << *c.file;
    EXPECT_EQ(snapshotTelemetryBase(c.moves, metadata), c.expected) << c.name;
  }
}

TEST(FrameSnapshot, PicturesTheMovieAtThePlayheadOrNothingWithoutAVideo) {
  korvane::test::TempDir dir;
  RenderState state;
  state.sessionDirectory = dir.path();
  state.canvas.backgroundPadding = 0.0;
  state.canvas.windowCornerRadius = 0.0;
  state.cursor.showCursor = false;
  state.webcam.showWebcam = true;  // without a webcam movie: drawn without one
  EXPECT_FALSE(snapshotFrame(state, 0.5).has_value());

  // A movie holding only sound.
  const auto sound = dir / "sound.wav";
  ASSERT_TRUE(korvane::test::writeWav(sound, 48000, 1, korvane::test::sineS16(48000, 4800, 440, 0.5)));
  state.media.video = sound;
  EXPECT_FALSE(snapshotFrame(state, 0.05).has_value());

  const auto movie = dir / "screen.mp4";
  ASSERT_EQ(korvane::test::writeIndexedMovie(movie, {}), "");
  state.media.video = movie;
  state.duration = 1.0;
  state.canvas.aspectRatio = AspectRatioOption::sixteenByNine;
  const auto image = snapshotFrame(state, 0.5);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(1920, 1080));
  // The movie fills the frame; read its painted index back along the middle row.
  int index = 0;
  for (int bit = 0; bit < korvane::test::kIndexBits; ++bit) {
    const int x = (2 * bit + 1) * 1920 / (2 * korvane::test::kIndexBits);
    if (test::at(*image, x, 540).g > 128) index |= 1 << bit;
  }
  EXPECT_EQ(index, 15);

  state.canvas.aspectRatio = AspectRatioOption::twentyOneByNine;
  EXPECT_EQ(snapshotFrame(state, 0.5)->size(), QSize(1920, 823));
}

}  // namespace
}  // namespace korvane::render
