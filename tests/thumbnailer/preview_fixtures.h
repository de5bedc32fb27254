#pragma once

// Packages with a Preview.png made by the tests, and running the commands.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/damaged_media.h"

namespace korvane::test {

// The colours of the four quarters of a test picture: top left, top right,
// bottom left, bottom right.
inline const std::array<QColor, 4> kQuarterColours = {QColor(230, 30, 30), QColor(30, 200, 60),
                                                      QColor(40, 60, 220), QColor(240, 220, 20)};

// A width × height picture in four coloured quarters, so that a drawing that
// is flipped, cropped or stretched shows.
inline QImage quartersPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  const int halfWidth = width / 2, halfHeight = height / 2;
  painter.fillRect(0, 0, halfWidth, halfHeight, kQuarterColours[0]);
  painter.fillRect(halfWidth, 0, width - halfWidth, halfHeight, kQuarterColours[1]);
  painter.fillRect(0, halfHeight, halfWidth, height - halfHeight, kQuarterColours[2]);
  painter.fillRect(halfWidth, halfHeight, width - halfWidth, height - halfHeight, kQuarterColours[3]);
  return image;
}

inline void writePreview(const std::filesystem::path& package, const QImage& image) {
  std::filesystem::create_directories(package);
  ASSERT_TRUE(image.save(QString::fromStdString((package / "Preview.png").string()), "PNG"));
}

inline std::uint32_t crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A small, well-formed PNG whose header claims width × height pixels (with a
// correct checksum), so that only the claimed size is wrong.
inline std::vector<unsigned char> pngClaimingSize(std::uint32_t width, std::uint32_t height) {
  QByteArray encoded;
  {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  std::vector<unsigned char> bytes(encoded.begin(), encoded.end());
  // Signature (8), IHDR length (4) and type (4), then width and height.
  putBig32(bytes, 16, width);
  putBig32(bytes, 20, height);
  putBig32(bytes, 29, crc32(&bytes[12], 17));
  return bytes;
}

struct CommandResult {
  int exitCode = -1;
  QByteArray standardOutput;
  QByteArray standardError;
};

inline CommandResult runCommand(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  CommandResult result;
  if (!process.waitForStarted() || !process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " did not finish";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.standardOutput = process.readAllStandardOutput();
  result.standardError = process.readAllStandardError();
  return result;
}

}  // namespace korvane::test
