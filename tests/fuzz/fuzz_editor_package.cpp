// A whole package as the editor opens it. The input holds the package's
// stored files, one after another, each ending at a line "~~~": project.json,
// then the recording's metadata.json, pointer moves, clicks and keystrokes,
// then transcript.json and the room manifest (a file the input does not
// reach is absent). The screen movie is always the same small one.
//
// Contracts:
//  - a project file the editor accepts saves, and the saved file opens again
//    and saves the same project (identifiers that the editor makes anew for
//    the zoom regions and annotations it reads aside);
//  - a project file it cannot read is never lost: its bytes stay in the file
//    or in the copy kept beside it, also after the editor tried to save.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "editor/editor_services.h"
#include "editor/editor_state.h"
#include "fuzz/fuzz_media_file.h"
#include "model/project_data.h"
#include "model/telemetry.h"
#include "model/transcript.h"
#include "platform/player/fake_media_player.h"
#include "support/media_fixtures.h"

namespace fs = std::filesystem;
using namespace korvane;

namespace {

// A broken contract: said, then a finding.
[[noreturn]] void broken(const char* contract) {
  std::fprintf(stderr, "fuzz_editor_package: %s\n", contract);
  std::abort();
}

constexpr std::string_view kSeparator = "\n~~~\n";

const std::vector<fs::path>& storedFiles() {
  static const std::vector<fs::path> files = {
      "project.json",
      fs::path("recording") / "metadata.json",
      fs::path("recording") / MouseMoveEvent::fileName,
      fs::path("recording") / MouseClickEvent::fileName,
      fs::path("recording") / KeystrokeEvent::fileName,
      fs::path(kTranscriptFileName),
      fs::path("recording") / "livekit-room.json",
  };
  return files;
}

const fs::path& screenMovie() {
  static const fs::path movie = [] {
    const fs::path file = fuzz::privateFolder() / "screen.mp4";
    test::MovieSpec spec;
    spec.frames = 20;
    if (!test::writeIndexedMovie(file, spec).empty()) broken("the screen movie could not be written");
    return file;
  }();
  return movie;
}

// Runs the event loop until `done` or `limitMs` (a hang is a finding).
template <class Done>
void pumpUntil(Done done, int limitMs = 8000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) broken("the editor did not finish opening");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Background work of the editor ends, and what it hands back is delivered.
void settle() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Opened {
  FakeMediaPlayerFactory players;
  std::unique_ptr<EditorState> state;
};

std::unique_ptr<Opened> open(const fs::path& package) {
  auto opened = std::make_unique<Opened>();
  EditorServices services = EditorServices::standard();
  services.makePlayer = opened->players.factory();
  services.writeThumbnail = nullptr;
  opened->state = std::make_unique<EditorState>(package, std::move(services));
  EditorState* state = opened->state.get();
  pumpUntil([state] { return state->isOpen(); });
  return opened;
}

void close(std::unique_ptr<Opened>& opened) {
  opened.reset();
  settle();
}

std::optional<std::string> readIfThere(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  return fuzz::readFile(file);
}

// Two saved project files hold the same project: equal but for the
// identifiers of zoom regions and annotations, which the editor makes anew
// for what it reads.
bool sameProject(const std::string& a, const std::string& b) {
  const auto normalised = [](const std::string& text) {
    ProjectData data = ProjectData::decode(text);
    for (ZoomRegionData& zoom : data.zoomRegions) zoom.id.clear();
    for (AnnotationData& annotation : data.annotations) annotation.id.clear();
    return data;
  };
  try {
    return normalised(a) == normalised(b);
  } catch (const std::exception&) {
    return false;
  }
}

// The bytes of the unreadable project file are still there.
void expectKept(const EditorState::LoadProblem& problem, const std::string& original) {
  if (readIfThere(problem.file) == original) return;
  if (problem.copy && readIfThere(*problem.copy) == original) return;
  broken("an unreadable project file was lost");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QCoreApplication app(*argc, *argv);
  (void)screenMovie();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path package = fuzz::privateFolder() / "recording-2026-01-05_10-00-00";
  std::error_code ec;
  fs::remove_all(package, ec);
  fs::create_directories(package / "recording");
  fs::copy_file(screenMovie(), package / "recording" / "channel-2-display-0.mp4");

  // The stored files.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> project;
  for (const fs::path& name : storedFiles()) {
    if (rest.empty()) break;
    const std::size_t end = rest.find(kSeparator);
    const std::string_view content = rest.substr(0, end);
    fuzz::writeFile(package / name, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (name == "project.json") project = std::string(content);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + kSeparator.size());
  }

  std::unique_ptr<Opened> opened = open(package);
  if (const std::optional<EditorState::LoadProblem> problem = opened->state->loadProblem()) {
    if (!project) broken("a project file that is not there was unreadable");
    expectKept(*problem, *project);
    (void)opened->state->saveProject();
    expectKept(*problem, *project);
    close(opened);
    expectKept(*problem, *project);
  } else {
    if (!opened->state->saveProject()) broken("an accepted project could not be saved");
    const std::optional<std::string> saved = readIfThere(package / "project.json");
    if (!saved) broken("the saved project file is not there");
    close(opened);
    opened = open(package);
    if (opened->state->loadProblem()) broken("the saved project file could not be read");
    if (!opened->state->saveProject()) broken("the saved project could not be saved again");
    if (!sameProject(*saved, readIfThere(package / "project.json").value_or("")))
      broken("the saved project saved differently");
    close(opened);
  }
  fs::remove_all(package, ec);
  return 0;
}
