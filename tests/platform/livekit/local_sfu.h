#pragma once

// The tests' LiveKit server (sfu/main.go) as a child process: it publishes one participant
// ("Ada Presenter") with a camera track of solid red pictures and a microphone track of a
// 440 Hz tone, made here with FFmpeg; tokens are HS256 JWTs signed with a secret made per
// server. Runs only in the network namespace of in-own-network.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace korvane::livekit::test {

class LocalSfu {
 public:
  static constexpr const char* kRoom = "standup";

  // Whether the test runs where the server can be reached (in-own-network); else why not.
  static std::string unavailableReason() {
    const char* address = std::getenv("KORVANE_TEST_ICE_ADDRESS");
    if (!address || !*address)
      return "not in a network namespace of its own: run it under tests/platform/livekit/in-own-network";
    return {};
  }

  LocalSfu() : secret_(QUuid::createUuid().toByteArray(QUuid::WithoutBraces)) {
    makeMedia();
    process_.setProgram(KORVANE_TEST_SFU);
    process_.setArguments({"-listen", "127.0.0.1:0", "-ice",
                           QString::fromLocal8Bit(std::getenv("KORVANE_TEST_ICE_ADDRESS")), "-secret",
                           QString::fromUtf8(secret_), "-descriptors", KORVANE_TEST_SIGNAL_DESCRIPTORS,
                           "-video", path("camera.ivf"), "-audio", path("microphone.ogg"), "-room", kRoom});
    process_.setStandardErrorFile(path("server.log"));
    process_.start();
    if (!process_.waitForStarted(30000)) {
      ADD_FAILURE() << "the test server did not start: " << process_.errorString().toStdString();
      return;
    }
    while (port_ == 0 && process_.waitForReadyRead(60000)) {
      const QByteArray line = process_.readLine().trimmed();
      if (line.startsWith("listening ")) port_ = line.mid(10).toInt();
    }
    if (port_ == 0) ADD_FAILURE() << "the test server did not listen:\n" << log();
  }

  ~LocalSfu() {
    process_.closeWriteChannel();  // it ends when its standard input closes
    if (!process_.waitForFinished(30000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  int port() const { return port_; }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

  // A token for `identity`, signed with the server's secret, or with another.
  std::string token(const std::string& identity = "korvane-recorder", bool rightSecret = true) const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray header = R"({"alg":"HS256","typ":"JWT"})";
    const QByteArray claims = QStringLiteral(R"({"iss":"APItest","sub":"%1","nbf":%2,"exp":%3,)"
                                             R"("video":{"room":"%4","roomJoin":true,"canSubscribe":true}})")
                                  .arg(QString::fromStdString(identity))
                                  .arg(now - 10)
                                  .arg(now + 3600)
                                  .arg(kRoom)
                                  .toUtf8();
    const auto part = [](const QByteArray& bytes) {
      return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray signedPart = part(header) + "." + part(claims);
    const QByteArray key = rightSecret ? secret_ : QByteArray("not-the-secret");
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signedPart, key, QCryptographicHash::Sha256);
    return (signedPart + "." + part(signature)).toStdString();
  }

  // Asks the server to end every session: "leave" with a leave message, "drop" without one.
  void end(const std::string& how) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "POST /test/" + how + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char buffer[256];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
  }

  // What the server wrote to its log.
  std::string log() const {
    QFile file(path("server.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
  }

 private:
  QString path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }

  // Two seconds of red pictures (VP8, 320×240 at 30 frames a second, a key frame each second)
  // and of a 440 Hz tone (Opus, one packet a page), sent in a loop.
  void makeMedia() {
    const auto run = [](const QStringList& arguments) {
      QProcess ffmpeg;
      ffmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
      ASSERT_TRUE(ffmpeg.waitForFinished(120000)) << "ffmpeg did not finish";
      ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    };
    run({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=30", "-t", "2", "-c:v", "libvpx", "-g", "30", "-b:v",
         "300k", path("camera.ivf")});
    run({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:a", "libopus",
         "-page_duration", "20000", path("microphone.ogg")});
  }

  korvane::test::TempDir dir_;
  QByteArray secret_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace korvane::livekit::test
