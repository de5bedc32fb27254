#include "model/export_geometry.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

void expectRect(const RectD& actual, const RectD& expected, const char* what) {
  constexpr double kTolerance = 1e-9;
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.width, expected.width, kTolerance) << what;
  EXPECT_NEAR(actual.height, expected.height, kTolerance) << what;
}

struct Case {
  const char* name;
  ExportLayoutInputs in;
  RectD video, videoTopLeft, zoomed, zoomedTopLeft;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ExportFramesTest : public testing::TestWithParam<Case> {};

TEST_P(ExportFramesTest, MatchesHandWorkedRectangles) {
  const Case& c = GetParam();
  const ExportLayoutFrames frames = computeExportFrames(c.in);
  expectRect(frames.videoRect, c.video, "videoRect");
  expectRect(frames.videoRectTopLeft, c.videoTopLeft, "videoRectTopLeft");
  expectRect(frames.zoomedVideoRect, c.zoomed, "zoomedVideoRect");
  expectRect(frames.zoomedVideoRectTopLeft, c.zoomedTopLeft, "zoomedVideoRectTopLeft");
}

constexpr SizeD kFullHd{1920, 1080};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFramesTest,
    testing::Values(
        // Available 1728 x 972, k = min(972/1080, 1728/1920) = 0.9, fitted 1728 x 972;
        // x = 0 + 96, y = 0 + 54. At rest the zoomed rectangle is the same:
        // zx = 96 + 864 - 0.5 * 1728 = 96, zy = 54 + 486 - 0.5 * 972 = 54.
        Case{"padded, at rest",
             {.outputSize = kFullHd, .videoNaturalSize = kFullHd, .padding = 0.05},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972}},
        // Zoom 2 about the centre: 3456 x 1944; zx = 960 - 1728 = -768, zy = 540 - 972 = -432;
        // top-left y = 1080 - (-432 + 1944) = -432.
        Case{"zoom 2 on the centre",
             {.outputSize = kFullHd, .videoNaturalSize = kFullHd, .padding = 0.05, .zoomScale = 2},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {-768, -432, 3456, 1944},
             {-768, -432, 3456, 1944}},
        // Focus on the top-left corner: zx = 960 - 0, zy = 540 - 1 * 1944 = -1404;
        // top-left y = 1080 - (-1404 + 1944) = 540, so the corner sits at the centre (960, 540).
        Case{"zoom 2 on the top-left corner",
             {.outputSize = kFullHd,
              .videoNaturalSize = kFullHd,
              .padding = 0.05,
              .zoomScale = 2,
              .zoomFocusX = 0,
              .zoomFocusY = 0},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {960, -1404, 3456, 1944},
             {960, 540, 3456, 1944}},
        // Base zoom 1.5 times region zoom 2: S = 3, 5184 x 2916.
        // zx = 960 - 0.25 * 5184 + 0.1 * 1728 = 960 - 1296 + 172.8 = -163.2
        // zy = 540 - (1 - 0.75) * 2916 - (-0.2) * 972 = 540 - 729 + 194.4 = 5.4
        // top-left y = 1080 - (5.4 + 2916) = -1841.4.
        Case{"base zoom, region zoom, focus and offsets",
             {.outputSize = kFullHd,
              .videoNaturalSize = kFullHd,
              .padding = 0.05,
              .recordingOffsetX = 0.1,
              .recordingOffsetY = -0.2,
              .recordingZoom = 1.5,
              .zoomScale = 2,
              .zoomFocusX = 0.25,
              .zoomFocusY = 0.75},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {-163.2, 5.4, 5184, 2916},
             {-163.2, -1841.4, 5184, 2916}},
        // Portrait recording, no padding: k = min(1080/2000, 1920/1000) = 0.54, fitted 540 x 1080;
        // free 1380 x 0; x = (1920 - 540)/2 + 1 * 1380/2 = 1380, flush with the right edge.
        Case{"portrait recording flush right",
             {.outputSize = kFullHd, .videoNaturalSize = {1000, 2000}, .recordingPositionX = 1},
             {1380, 0, 540, 1080},
             {1380, 0, 540, 1080},
             {1380, 0, 540, 1080},
             {1380, 0, 540, 1080}},
        Case{"portrait recording flush left",
             {.outputSize = kFullHd, .videoNaturalSize = {1000, 2000}, .recordingPositionX = -1},
             {0, 0, 540, 1080},
             {0, 0, 540, 1080},
             {0, 0, 540, 1080},
             {0, 0, 540, 1080}},
        // 16:9 into a 1080 square with padding 0.1: available 864 x 864, k = min(0.8, 0.45) = 0.45,
        // fitted 864 x 486, free 216 x 594. Position y 1: y = (864 - 486)/2 + 108 - 594/2 = 0,
        // at the bottom through the padding; top-left y = 1080 - 486 = 594.
        Case{"square output, flush bottom",
             {.outputSize = {1080, 1080},
              .videoNaturalSize = kFullHd,
              .padding = 0.1,
              .recordingPositionY = 1},
             {108, 0, 864, 486},
             {108, 594, 864, 486},
             {108, 0, 864, 486},
             {108, 594, 864, 486}},
        // Position y -1: y = 189 + 108 + 297 = 594, top-left y = 0.
        Case{"square output, flush top",
             {.outputSize = {1080, 1080},
              .videoNaturalSize = kFullHd,
              .padding = 0.1,
              .recordingPositionY = -1},
             {108, 594, 864, 486},
             {108, 0, 864, 486},
             {108, 594, 864, 486},
             {108, 0, 864, 486}},
        // 9:16 output, landscape recording, padding 0.05: available 972 x 1728,
        // k = min(1728/1080, 972/1920) = 0.50625, fitted 972 x 546.75;
        // x = 54, y = (1728 - 546.75)/2 + 96 = 686.625, top-left y = 1920 - 1233.375 = 686.625.
        Case{"portrait output",
             {.outputSize = {1080, 1920}, .videoNaturalSize = kFullHd, .padding = 0.05},
             {54, 686.625, 972, 546.75},
             {54, 686.625, 972, 546.75},
             {54, 686.625, 972, 546.75},
             {54, 686.625, 972, 546.75}},
        // Natural size 0 x 0 counts as 1 x 1: k = min(50, 100) = 50, fitted 50 x 50, x = 25.
        // A base zoom of 0.5 counts as 1, so the zoomed rectangle stays put.
        Case{"empty natural size, base zoom below 1",
             {.outputSize = {100, 50}, .videoNaturalSize = {0, 0}, .recordingZoom = 0.5},
             {25, 0, 50, 50},
             {25, 0, 50, 50},
             {25, 0, 50, 50},
             {25, 0, 50, 50}},
        // A negative zoom gives a rectangle of negative size: zx = 960 + 864 = 1824,
        // zy = 540 + 486 = 1026, size -1728 x -972. The top-left form is normalised:
        // min x 96, 1080 - max y 1026 = 54.
        Case{"negative zoom",
             {.outputSize = kFullHd, .videoNaturalSize = kFullHd, .padding = 0.05, .zoomScale = -1},
             {96, 54, 1728, 972},
             {96, 54, 1728, 972},
             {1824, 1026, -1728, -972},
             {96, 54, 1728, 972}}));

TEST(ExportFrames, PositionalFormMatchesNamedForm) {
  const ExportLayoutInputs in{.outputSize = {1280, 720},
                              .videoNaturalSize = {2560, 1600},
                              .padding = 0.08,
                              .recordingPositionX = 0.3,
                              .recordingPositionY = -0.6,
                              .recordingOffsetX = 0.05,
                              .recordingOffsetY = 0.1,
                              .recordingZoom = 1.2,
                              .zoomScale = 1.7,
                              .zoomFocusX = 0.2,
                              .zoomFocusY = 0.9};
  EXPECT_EQ(computeExportFrames(in.outputSize, in.videoNaturalSize, in.padding, in.recordingPositionX,
                                in.recordingPositionY, in.recordingOffsetX, in.recordingOffsetY,
                                in.recordingZoom, in.zoomScale, in.zoomFocusX, in.zoomFocusY),
            computeExportFrames(in));
}

TEST(Rects, StandardizedAndIntersection) {
  const RectD flipped{10, 20, -4, -6};
  EXPECT_EQ(flipped.standardized(), (RectD{6, 14, 4, 6}));
  EXPECT_EQ(flipped.maxY(), 20);

  // A window on the zoomed recording clipped to the visible recording.
  const RectD visible{96, 54, 1728, 972};
  EXPECT_EQ((RectD{1700, 900, 400, 300}).intersection(visible), (RectD{1700, 900, 124, 126}));
  EXPECT_EQ(flipped.intersection(RectD{0, 0, 8, 16}), (RectD{6, 14, 2, 2}));
  // Apart or only touching: nothing left to draw.
  EXPECT_TRUE((RectD{0, 0, 96, 54}).intersection(visible).isEmpty());
  EXPECT_TRUE((RectD{2000, 0, 10, 10}).intersection(visible).isEmpty());
  EXPECT_FALSE(visible.isEmpty());
}

TEST(LayerParents, RawValues) {
  EXPECT_EQ(rawValue(LayerParent::canvas), "canvas");
  EXPECT_EQ(rawValue(LayerParent::video), "video");
  EXPECT_EQ(layerParentFromRawValue("canvas"), LayerParent::canvas);
  EXPECT_EQ(layerParentFromRawValue("video"), LayerParent::video);
  EXPECT_EQ(layerParentFromRawValue("Video"), std::nullopt);
  EXPECT_EQ(layerParentFromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace korvane
