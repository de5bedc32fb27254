// Writes the starting corpus of every fuzz target from the project's own
// writers: korvane_fuzz_seeds <corpus folder> makes <corpus folder>/<target>/.
// With --reproducers it writes the damaged files of the reproducer corpus
// instead (kept in tests/fuzz/corpus).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "model/project_data.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "support/damaged_media.h"
#include "support/media_fixtures.h"

namespace fs = std::filesystem;
using namespace korvane;

namespace {

void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

bool writeMovie(const fs::path& file, media::Container container, bool fragmented, bool audio) {
  fs::create_directories(file.parent_path());
  test::MovieSpec spec;
  spec.frames = 10;
  spec.container = container;
  spec.fragmented = fragmented;
  if (audio) spec.audio = media::AudioEncoding{48000, 1, 64000};
  const std::string error = test::writeIndexedMovie(file, spec);
  if (!error.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
  return error.empty();
}

bool writeM4a(const fs::path& file) {
  media::WriterSettings settings;
  settings.container = media::Container::m4a;
  settings.audio = media::AudioEncoding{48000, 1, 64000};
  auto writer = media::MovieWriter::create(file, settings);
  if (!writer) return false;
  const auto samples = test::sineS16(48000, 4800, 440, 0.5);
  return writer->appendAudio(std::span<const std::int16_t>(samples)).ok() && writer->finish().ok();
}

bool writeWav(const fs::path& file) {
  fs::create_directories(file.parent_path());
  return test::writeWav(file, 48000, 1, test::sineS16(48000, 4800, 440, 0.5));
}

bool seeds(const fs::path& root) {
  ProjectData project;
  writeText(root / "fuzz_project_json" / "default.json", project.encode());
  project.backgroundType = "solid";
  project.aspectRatio = "16:9";
  project.bgMusicFilename = "bgmusic-0000AAAA.m4a";
  project.disabledClickTimes = {1.5, 2.25};
  writeText(root / "fuzz_project_json" / "edited.json", project.encode());

  TranscriptData transcript;
  transcript.engine = "whisper";
  transcript.language = "en-US";
  transcript.audioFile = "channel-3-microphone-0.m4a";
  transcript.duration = 1.2;
  transcript.words = {{"Hello,", 0, 500, 0.9}, {"world.", 600, 1200, 0.8}};
  transcript.segments = {{"Hello, world.", 0, 1200, {0, 1}, std::string("S1")}};
  transcript.speakers = {{"S1", "Speaker 1"}};
  writeText(root / "fuzz_transcript_json" / "two-words.json", encodeTranscript(transcript));

  writeText(root / "fuzz_recording_metadata" / "default.json", encodeRecordingSession(RecordingSession{}, 2));

  MouseMoveEvent move;
  move.processTimeMs = 12.5;
  move.x = 100;
  MouseClickEvent click;
  click.button = "left";
  click.cursorId = "arrow";
  KeystrokeEvent key;
  key.character = "a";
  key.activeModifiers = {"shift"};
  writeText(root / "fuzz_telemetry" / "moves.json",
            std::string(1, '\0') + encodeTelemetry(std::vector{move, move}));
  writeText(root / "fuzz_telemetry" / "clicks.json",
            std::string(1, '\1') + encodeTelemetry(std::vector{click}));
  writeText(root / "fuzz_telemetry" / "keys.json", std::string(1, '\2') + encodeTelemetry(std::vector{key}));
  for (const char* name : {"moves.json", "clicks.json", "keys.json"}) {
    std::error_code error;
    fs::create_directories(root / "fuzz_telemetry_file");
    fs::copy_file(root / "fuzz_telemetry" / name, root / "fuzz_telemetry_file" / name,
                  fs::copy_options::overwrite_existing, error);
  }

  // A package: its files one after another, each ending at a line "~~~".
  const auto package = [](std::initializer_list<std::string_view> files) {
    std::string text;
    for (std::string_view file : files) {
      text += file;
      text += "\n~~~\n";
    }
    return text;
  };
  const std::string metadata = encodeRecordingSession(RecordingSession{}, 2);
  writeText(root / "fuzz_editor_package" / "default.txt", package({ProjectData{}.encode(), metadata}));
  ProjectData edited;
  edited.trimRegions = {{0.1, 0.2}};
  edited.speedRegions = {{0.2, 0.5, 2.0}};
  edited.micGainRegions = {{0.0, 0.3, 0.5}};
  edited.cameraPositions = {{0.1, 0.4, 0.5, 0.5, 1.0, 1.0, "square"}};
  edited.zoomRegions = {{"6F9619FF-8B86-D011-B42D-00C04FC964FF", 0.1, 0.6, 2.0, 0.5, 0.5, false}};
  writeText(root / "fuzz_editor_package" / "edited.txt",
            package({edited.encode(), metadata, encodeTelemetry(std::vector{move, move}),
                     encodeTelemetry(std::vector{click}), encodeTelemetry(std::vector{key}),
                     encodeTranscript(transcript)}));
  writeText(root / "fuzz_editor_package" / "unreadable.txt", package({"{\"trimRegions\": 1}", metadata}));

  writeText(
      root / "fuzz_room_manifest" / "two-tracks.json",
      R"({"tracks": [{"kind": "audio", "filename": "a.m4a", "participantName": "Ann", "source": "microphone",
              "startedAtMs": 0, "endedAtMs": 1000},
              {"kind": "video", "filename": "b.mp4", "participantName": "Bo", "source": "camera",
              "startedAtMs": null}]})");

  writeText(root / "fuzz_screen_studio" / "project.json",
            R"({"json": {"config": {"backgroundType": "gradient", "backgroundGradient": {"stops": [
                {"color": "#111111", "at": 0}, {"color": "#222222", "at": 1}]}, "backgroundPaddingRatio": 8,
                "cameraPositionPoint": {"x": 0.2, "y": 0.8}, "hideCamera": false},
              "scenes": [{"zoomRanges": [{"zoom": 2, "startTime": 1500, "endTime": 4000,
                                          "manualTargetPoint": {"x": 0.3, "y": 0.4}}],
                          "masks": [{"type": "sensitive-data", "startTime": 0, "endTime": 1000,
                                     "bounds": [{"x": 192, "y": 108, "width": 384, "height": 216}]}],
                          "layouts": [{"type": "only-camera", "startTime": 0, "endTime": 2000}],
                          "slices": [{"timeScale": 2}]}]}})");
  writeText(root / "fuzz_screen_studio" / "metadata.json",
            R"({"recorders": [{"id": "channel-2-display", "type": "display",
              "configuration": {"cropRect": {"x": 0, "y": 0, "width": 1280, "height": 720}},
              "sessions": [{"bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}, "durationMs": 1000}]}]})");

  writeText(root / "fuzz_background_favorites" / "three.json",
            R"([{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "kind": "color", "colorHex": "#112233",
                 "dateAdded": "2025-01-31T14:05:09Z"},
                {"id": "7F9619FF-8B86-D011-B42D-00C04FC964FF", "kind": "gradient", "gradientColor1Hex": "#112233",
                 "gradientColor2Hex": "#445566", "dateAdded": "2025-02-01T00:00:00Z"},
                {"id": "8F9619FF-8B86-D011-B42D-00C04FC964FF", "kind": "image", "imageFilename": "a.png",
                 "dateAdded": "2025-02-02T10:00:00Z"}])");
  writeText(root / "fuzz_speech_manifest" / "manifest.json",
            R"({"schemaVersion": 1, "repo": "velmora/speech", "revision": "main", "totalBytes": 30,
                "files": [{"path": "t3_tfmr.mlpackage/model.pt", "size": 10, "sha256":
                           "0000000000000000000000000000000000000000000000000000000000000000"},
                          {"path": "tokenizer.json", "size": 20, "sha256":
                           "1111111111111111111111111111111111111111111111111111111111111111"}]})");
  writeText(
      root / "fuzz_voice_index" / "index.json",
      R"([{"id": "0F8A1B2C-3D4E-4F50-8A6B-7C8D9E0F1A2B", "name": "Studio mic", "sourceFileName": "mic.wav",
                 "createdAt": "2024-01-02T03:04:05Z", "sampleRate": 48000, "durationSeconds": 12.5}])");

  const fs::path media = root / "fuzz_media";
  bool ok = writeMovie(media / "movie.mp4", media::Container::mp4, false, true) &&
            writeMovie(media / "movie.mov", media::Container::mov, false, false) &&
            writeMovie(media / "fragmented.mov", media::Container::mov, true, true) &&
            writeM4a(media / "audio.m4a") && writeWav(media / "audio.wav");
  ok =
      ok && writeMovie(root / "fuzz_fragmented_finish" / "fragmented.mov", media::Container::mov, true, true);
  ok = ok && writeMovie(root / "fuzz_frame_grabber" / "movie.mp4", media::Container::mp4, false, false) &&
       writeMovie(root / "fuzz_frame_grabber" / "fragmented.mov", media::Container::mov, true, false);
  return ok;
}

// The damaged files of the reported faults.
bool reproducers(const fs::path& root) {
  const fs::path media = root / "fuzz_media";
  fs::create_directories(media);
  bool ok =
      writeM4a(media / "endless-duration.m4a") && test::claimEndlessDuration(media / "endless-duration.m4a");
  ok = ok && writeWav(media / "one-hertz.wav") && test::claimWavRate(media / "one-hertz.wav", 1);
  ok = ok && writeWav(media / "four-gigabytes.wav") && test::claimWavDataSize(media / "four-gigabytes.wav");
  ok = ok && writeMovie(media / "damaged-index.mp4", media::Container::mp4, false, false) &&
       test::damageSampleIndex(media / "damaged-index.mp4");
  // A fragmented movie has no sample index to damage: the finishing step gets
  // the plain movie whose index is broken.
  // The frame grabber reads what the media readers read.
  for (const char* target : {"fuzz_fragmented_finish", "fuzz_frame_grabber"}) {
    if (!ok) break;
    fs::create_directories(root / target);
    std::error_code error;
    fs::copy_file(media / "damaged-index.mp4", root / target / "damaged-index.mp4",
                  fs::copy_options::overwrite_existing, error);
    ok = !error;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool damaged = argc == 3 && std::string_view(argv[1]) == "--reproducers";
  if (argc != 2 && !damaged) {
    std::fprintf(stderr, "usage: %s [--reproducers] <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[argc - 1];
  if (!(damaged ? reproducers(root) : seeds(root))) {
    std::fprintf(stderr, "could not write every file\n");
    return 1;
  }
  return 0;
}
