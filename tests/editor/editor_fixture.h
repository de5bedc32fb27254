#pragma once

// Session folders made by the tests, and helpers that open an editor state
// on fake players and pump the event loop until it has finished opening.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "platform/media/movie_writer.h"
#include "platform/player/fake_media_player.h"
#include "support/media_fixtures.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"

namespace korvane::test {

// A screen or webcam movie of `seconds` (whole frames at 10 fps).
inline void writeMovie(const std::filesystem::path& file, double seconds) {
  std::filesystem::create_directories(file.parent_path());
  MovieSpec spec;
  spec.container = file.extension() == ".mov" ? media::Container::mov : media::Container::mp4;
  spec.frameRate = 10;
  spec.frames = static_cast<int>(seconds * 10);
  ASSERT_EQ(writeIndexedMovie(file, spec), "") << file;
}

// An AAC .m4a file of a quiet tone.
inline void writeAudio(const std::filesystem::path& file, double seconds) {
  std::filesystem::create_directories(file.parent_path());
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{48000, 1, 64000};
  auto writer = media::MovieWriter::create(file, settings);
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  const auto samples = sineS16(48000, static_cast<std::int64_t>(seconds * 48000), 440, 0.2);
  ASSERT_TRUE(writer->appendAudio(std::span<const std::int16_t>(samples)).ok());
  ASSERT_TRUE(writer->finish().ok());
}

// Collects the editor's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  bool contains(const std::string& prefix) const {
    for (const std::string& line : lines()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines().push_back(message.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

struct OpenedEditor {
  FakeMediaPlayerFactory players;
  std::unique_ptr<EditorState> state;
};

// Opens `folder` on fake players and waits until opening has finished.
inline std::unique_ptr<OpenedEditor> openEditor(const std::filesystem::path& folder,
                                                std::function<void(EditorServices&)> adjust = {}) {
  auto opened = std::make_unique<OpenedEditor>();
  EditorServices services = EditorServices::standard();
  services.makePlayer = opened->players.factory();
  services.writeThumbnail = nullptr;
  if (adjust) adjust(services);
  opened->state = std::make_unique<EditorState>(folder, std::move(services));
  EditorState* state = opened->state.get();
  EXPECT_TRUE(pumpUntil([state] { return state->isOpen(); }));
  return opened;
}

// Counts the change notifications of one property.
class ChangeCounter {
 public:
  ChangeCounter(EditorState& state, EditorState::Property property) {
    connection_ = QObject::connect(&state, &EditorState::changed, [this, property](EditorState::Property p) {
      if (p == property) ++count_;
    });
  }
  ~ChangeCounter() { QObject::disconnect(connection_); }
  int count() const { return count_; }

 private:
  QMetaObject::Connection connection_;
  int count_ = 0;
};

}  // namespace korvane::test
