// Every reader of a package's files meets the special files a damaged or
// hostile package can hold in their place: each must end promptly with an
// error that names the file, and leave the package and whatever a link points
// at as they were.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "editor/room_manifest.h"
#include "editor_fixture.h"
#include "model/project_data.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The error a reader gave, or nothing when it read the file.
using Outcome = std::optional<std::string>;

template <class Read>
Outcome thrown(Read read) {
  try {
    read();
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

template <class T>
Outcome failed(const media::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error().message;
}

struct Reader {
  const char* name;
  fs::path file;  // inside the package
  std::function<void(const fs::path&)> writeValid;
  std::function<Outcome(const fs::path& package, const fs::path& file)> read;
};

std::vector<Reader> readers() {
  const auto text = [](std::string content) {
    return [content](const fs::path& file) { test::writeText(file, content); };
  };
  return {
      {"project file", "project.json", text(ProjectData{}.encode()),
       [](const fs::path&, const fs::path& file) { return thrown([&] { readProjectFile(file); }); }},
      {"editor opening the project", "project.json", text(ProjectData{}.encode()),
       [](const fs::path& package, const fs::path&) -> Outcome {
         auto opened = test::openEditor(package);
         if (const auto& problem = opened->state->loadProblem()) {
           EXPECT_FALSE(problem->copy) << "nothing is copied out of a special file";
           return problem->message();
         }
         return std::nullopt;
       }},
      {"transcript", std::string(kTranscriptFileName), text(encodeTranscript(TranscriptData{})),
       [](const fs::path&, const fs::path& file) { return thrown([&] { readTranscriptFile(file); }); }},
      {"room manifest", "recording/livekit-room.json", text(R"({"tracks": []})"),
       [](const fs::path&, const fs::path& file) { return thrown([&] { RoomManifest::readFile(file); }); }},
      {"telemetry", fs::path("recording") / MouseMoveEvent::fileName, text("[]"),
       [](const fs::path&, const fs::path& file) {
         return thrown([&] { readTelemetryFile<MouseMoveEvent>(file); });
       }},
      {"recording metadata", "recording/metadata.json", text(encodeRecordingSession(RecordingSession{}, 2)),
       [](const fs::path&, const fs::path& file) { return thrown([&] { readRecordingSessionFile(file); }); }},
      {"screen movie headers", "recording/channel-2-display-0.mov",
       [](const fs::path& file) { test::writeMovie(file, 0.5); },
       [](const fs::path&, const fs::path& file) { return failed(media::probe(file)); }},
      {"screen movie pictures", "recording/channel-2-display-0.mov",
       [](const fs::path& file) { test::writeMovie(file, 0.5); },
       [](const fs::path&, const fs::path& file) { return failed(media::VideoReader::open(file)); }},
      {"music file", "bgmusic-0000AAAA.m4a", [](const fs::path& file) { test::writeAudio(file, 0.5); },
       [](const fs::path&, const fs::path& file) {
         return failed(media::AudioDecoder::open(file, {48000, 2, media::SampleFormat::float32}));
       }},
      {"finishing a fragmented movie", "recording/channel-2-display-0.mov",
       [](const fs::path& file) {
         fs::create_directories(file.parent_path());
         test::MovieSpec spec;
         spec.container = media::Container::mov;
         spec.fragmented = true;
         spec.frames = 10;
         ASSERT_EQ(test::writeIndexedMovie(file, spec), "");
       },
       [](const fs::path&, const fs::path& file) { return failed(media::finishFragmentedFile(file)); }},
  };
}

struct Special {
  const char* name;
  // Puts the special file at `at`; `outside` is a valid file outside the package.
  std::function<void(const fs::path& at, const fs::path& outside)> make;
};

const Special kSpecials[] = {
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"loop of links", [](const fs::path& at, const fs::path&) { fs::create_symlink(at.filename(), at); }},
    {"link leaving the package",
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside, at); }},
};

// Everything under `folder`: each entry's kind, size and modification time.
std::map<fs::path, std::tuple<int, std::uintmax_t, std::int64_t>> snapshot(const fs::path& folder) {
  std::map<fs::path, std::tuple<int, std::uintmax_t, std::int64_t>> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    entries[it->path().lexically_relative(folder)] = {static_cast<int>(info.st_mode & S_IFMT),
                                                      static_cast<std::uintmax_t>(info.st_size),
                                                      static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    if (fs::is_symlink(it->symlink_status())) it.disable_recursion_pending();
  }
  return entries;
}

TEST(SpecialFiles, EveryPackageReaderRefusesThemAndChangesNothing) {
  for (const Reader& reader : readers()) {
    for (const Special& special : kSpecials) {
      SCOPED_TRACE(std::string(reader.name) + " × " + special.name);
      test::TempDir dir;
      const fs::path package = dir / "p.korvane";
      const fs::path file = package / reader.file;
      const fs::path outside = dir / ("outside" + reader.file.extension().string());
      fs::create_directories(file.parent_path());
      reader.writeValid(outside);
      special.make(file, outside);
      const auto packageBefore = snapshot(package);
      const std::string outsideBefore = test::readText(outside);

      const Outcome outcome = reader.read(package, file);

      ASSERT_TRUE(outcome) << "the reader took the special file for a readable one";
      EXPECT_NE(outcome->find(reader.file.filename().string()), std::string::npos) << *outcome;
      EXPECT_EQ(snapshot(package), packageBefore);
      EXPECT_EQ(test::readText(outside), outsideBefore);
      // The same file, written in place, reads: the refusal is about the special file.
      fs::remove(file);
      reader.writeValid(file);
      EXPECT_FALSE(reader.read(package, file)) << *reader.read(package, file);
    }
  }
}

}  // namespace
}  // namespace korvane
