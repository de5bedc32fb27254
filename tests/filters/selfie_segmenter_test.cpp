// The real selfie segmentation model: read from its TensorFlow Lite file,
// converted to ONNX and run by OpenCV, on a portrait photograph (the
// astronaut picture that ships in Debian's python3-skimage package, taken out
// of the package file that scripts/install-deps downloads); and damaged model
// files.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "filters/selfie_segmenter.h"
#include "filters/tflite_model.h"
#include "filters/webcam_filter_runner.h"
#include "support/temp_dir.h"

namespace korvane::filters {
namespace {

namespace fs = std::filesystem;

// The portrait, 512 × 512: the face around (225, 115), plain grey backdrop
// at the top right.
QImage portrait(const test::TempDir& dir) {
  const fs::path packages = fs::path(KORVANE_SOURCE_DATA_DIR) / "test-packages";
  fs::path package;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(packages, ec))
    if (entry.path().filename().string().rfind("python3-skimage_", 0) == 0) package = entry.path();
  if (package.empty()) {
    ADD_FAILURE() << "No python3-skimage package in " << packages << ": run scripts/install-deps";
    return {};
  }
  const fs::path picture = dir / "astronaut.png";
  const std::string command = "dpkg-deb --fsys-tarfile '" + package.string() +
                              "' | tar -xO ./usr/lib/python3/dist-packages/skimage/data/astronaut.png > '" +
                              picture.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return QImage(QString::fromStdString(picture.string())).convertToFormat(QImage::Format_RGB32);
}

cv::Mat wrap(QImage& image) {
  return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(),
                 static_cast<std::size_t>(image.bytesPerLine()));
}

TEST(SelfieSegmenterTest, TheConvertedModelFindsThePersonInAPortrait) {
  const fs::path model = SelfieSegmenter::installedModel();
  ASSERT_FALSE(model.empty()) << "The segmentation model is not installed: run scripts/install-deps";
  test::TempDir dir;
  QImage image = portrait(dir);
  ASSERT_EQ(image.size(), QSize(512, 512));
  SelfieSegmenter segmenter(model);
  const cv::Mat mask = segmenter.personMask(wrap(image));
  ASSERT_EQ(mask.type(), CV_32F);
  const auto at = [&](int x, int y) {  // picture coordinates
    return mask.at<float>(y * mask.rows / 512, x * mask.cols / 512);
  };
  EXPECT_GT(at(225, 115), 0.9) << "face";
  EXPECT_GT(at(200, 400), 0.9) << "suit";
  EXPECT_LT(at(480, 20), 0.05) << "backdrop, top right";
  EXPECT_LT(at(330, 30), 0.05) << "backdrop beside the head";

  // The whole run with the installed model: background removal of a short
  // movie of the portrait.
  media::WriterSettings settings;
  settings.container = media::Container::mov;
  media::VideoEncoding video;
  video.width = 512;
  video.height = 512;
  video.crf = 10;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(dir / "webcam.mov", settings);
  ASSERT_TRUE(writer.ok());
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(writer->appendVideo(media::ImageView::bgra(image.constBits(), 512, 512, image.bytesPerLine()),
                                    {i * 20, 600}));
  ASSERT_TRUE(writer->finish());
  WebcamFilterRunner runner;
  EXPECT_EQ(runner.process(dir / "webcam.mov", dir / "cut.mov", CameraFilter::removeBackground, std::nullopt,
                           {}, {}),
            std::nullopt);
  const test::ReadMovie cut = test::readMovie(dir / "cut.mov");
  ASSERT_EQ(cut.frames.size(), 3u);
  const cv::Mat frame = test::view(cut.frames[1]);
  EXPECT_GT(frame.at<cv::Vec4b>(115, 225)[3], 230);
  EXPECT_LT(frame.at<cv::Vec4b>(20, 480)[3], 13);
}

TEST(TfliteModelTest, DamagedOrForeignFilesFailWithAnErrorNotACrash) {
  const fs::path model = SelfieSegmenter::installedModel();
  ASSERT_FALSE(model.empty()) << "The segmentation model is not installed: run scripts/install-deps";
  std::ifstream in(model, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100000u);
  EXPECT_NO_THROW(TfliteModel::parse(bytes));

  // Cut short anywhere: the reader never reads past the end.
  for (std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{64}, std::size_t{4096},
                             bytes.size() / 2, bytes.size() - 1000, bytes.size() - 1}) {
    SCOPED_TRACE(length);
    EXPECT_THROW(
        {
          const TfliteModel cut =
              TfliteModel::parse({bytes.begin(), bytes.begin() + static_cast<long>(length)});
          (void)cut;
        },
        ModelError);
  }
  // Another file altogether, and a model whose offsets point anywhere.
  EXPECT_THROW(TfliteModel::parse(std::vector<std::uint8_t>(1000, 0x41)), ModelError);
  std::vector<std::uint8_t> scrambled = bytes;
  for (std::size_t i = 8; i < 4096; i += 4) scrambled[i] = 0xFF;
  EXPECT_THROW(TfliteModel::parse(scrambled), ModelError);
  EXPECT_THROW(SelfieSegmenter(fs::path{}), ModelError);
}

}  // namespace
}  // namespace korvane::filters
