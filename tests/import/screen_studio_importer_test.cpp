// The importer on bundles made by the tests (JSON written here, dummy media bytes): its
// errors (a bundle without a screen movie among them) leave nothing behind, the copy's filter, links and
// special files never followed, failures and cancels rolled back, and two imports of one second kept apart.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/session_folders.h"
#include "import/project_translation.h"
#include "import/screen_studio_importer.h"
#include "model/json_io.h"
#include "model/project_data.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

// Every flush to disk this test program asks for is counted, then done as asked.
namespace {
std::atomic<int> diskFlushes{0};

template <class Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
  ++diskFlushes;
  static const auto call = next<int (*)(int)>("fsync");
  return call(fd);
}
extern "C" int fdatasync(int fd) {
  ++diskFlushes;
  static const auto call = next<int (*)(int)>("fdatasync");
  return call(fd);
}
extern "C" int syncfs(int fd) noexcept {
  ++diskFlushes;
  static const auto call = next<int (*)(int)>("syncfs");
  return call(fd);
}

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kNow = 1741100850;  // one fixed second

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every entry under `folder`, as paths relative to it.
std::set<std::string> entriesUnder(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.insert(fs::relative(it->path(), folder).string());
  return out;
}

std::string projectJson(const std::string& config = "{}", const std::string& scenes = "[]") {
  return R"({"json": {"config": )" + config + R"(, "scenes": )" + scenes + "}}";
}

// Two small real movies (the importer probes the screen movie), made once.
class Movies {
 public:
  static const Movies& get() {
    static const Movies movies;
    return movies;
  }
  std::string first, second;  // their bytes

 private:
  Movies() {
    const test::TempDir made;
    test::MovieSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frames = 3;
    EXPECT_EQ(test::writeIndexedMovie(made / "a.mp4", spec), "");
    spec.frames = 5;
    EXPECT_EQ(test::writeIndexedMovie(made / "b.mp4", spec), "");
    first = readFile(made / "a.mp4");
    second = readFile(made / "b.mp4");
  }
};

const std::string& movieBytes() {
  return Movies::get().first;
}

class ImporterTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path bundle = dir / "Demo.screenstudio";
  fs::path working = dir / "InProgress";

  void makeBundle(const std::string& project = projectJson(),
                  const std::string& screenMovie = "channel-2-display-0.mp4") {
    writeFile(bundle / "project.json", project);
    writeFile(bundle / "recording" / screenMovie, movieBytes());
  }
  ImportReport import(std::stop_token stop = {}, const JobProgress& progress = {}) {
    return screenstudio::importBundle(bundle, working, kNow, std::move(stop), progress);
  }
};

TEST_F(ImporterTest, ErrorsComeBeforeAnythingIsMade) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setUp;
    std::string message;  // the start of the error's text
  };
  const Case cases[] = {
      {"no project.json", [](const fs::path& b) { writeFile(b / "recording" / "a.mp4", "x"); },
       "The bundle does not contain a project.json file."},
      {"no recording folder", [](const fs::path& b) { writeFile(b / "project.json", projectJson()); },
       "The bundle does not contain a recording/ directory."},
      {"the body without its wrapper",
       [](const fs::path& b) {
         writeFile(b / "project.json", R"({"config": {}, "scenes": []})");
         fs::create_directories(b / "recording");
       },
       "The project.json could not be parsed: json: required key is missing"},
      {"a body without scenes",
       [](const fs::path& b) {
         writeFile(b / "project.json", R"({"json": {"config": {}}})");
         fs::create_directories(b / "recording");
       },
       "The project.json could not be parsed: json.scenes: required key is missing"},
      {"a body without config",
       [](const fs::path& b) {
         writeFile(b / "project.json", R"({"json": {"scenes": []}})");
         fs::create_directories(b / "recording");
       },
       "The project.json could not be parsed: json.config: required key is missing"},
      {"not JSON",
       [](const fs::path& b) {
         writeFile(b / "project.json", "{");
         fs::create_directories(b / "recording");
       },
       "The project.json could not be parsed: not valid JSON"},
      {"project.json a named pipe (never opened for reading, so nothing waits)",
       [](const fs::path& b) {
         fs::create_directories(b / "recording");
         ASSERT_EQ(::mkfifo((b / "project.json").c_str(), 0600), 0);
       },
       "The project.json could not be parsed: refusing "},
      {"project.json a link",
       [](const fs::path& b) {
         writeFile(b.parent_path() / "elsewhere.json", projectJson());
         fs::create_directories(b / "recording");
         fs::create_symlink(b.parent_path() / "elsewhere.json", b / "project.json");
       },
       "The project.json could not be parsed: refusing "},
      {"recording a plain file",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b / "recording", "not a folder");
       },
       "Could not read the bundle's recording folder: Not a directory"},
      {"no screen movie, only a camera one",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b / "recording" / "channel-4-webcam-0.mp4", "camera");
         writeFile(b / "recording" / "metadata.json", R"({"recorders": []})");
       },
       "The bundle does not contain a screen recording (recording/channel-2-display-0.mov or .mp4)"},
      {"a screen movie that is a text file",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b / "recording" / "channel-2-display-0.mp4", "not a movie at all");
       },
       "The bundle's screen recording (recording/channel-2-display-0.mp4) holds no video that Korvane can "
       "read, so there is nothing to open in the editor."},
      {"a display movie of another channel that holds no video",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b / "recording" / "channel-2-display-0.mov", "");
         writeFile(b / "recording" / "channel-1-display-0.mp4", "text");
       },
       "The bundle's screen recording (recording/channel-1-display-0.mp4) holds no video"},
      {"a project whose file would be more than the editor reads",
       [](const fs::path& b) {
         // Colour texts the size of megabytes, written twice, and as many masks as come over.
         const std::string colour(7u << 20, 'a');
         std::string masks;
         for (std::size_t i = 0; i < screenstudio::kMaxImportedPerKind; ++i)
           masks +=
               std::string(i ? "," : "") +
               R"({"type": "highlight", "startTime": 0, "endTime": 1, "bounds": [{"x": 1, "y": 1, "width": 1, "height": 1}]})";
         writeFile(
             b / "project.json",
             projectJson(R"({"backgroundType": "gradient", "backgroundGradient": {"stops": [{"color": ")" +
                             colour + R"(", "at": 0}, {"color": ")" + colour + R"(", "at": 1}]}})",
                         R"([{"masks": [)" + masks + "]}]"));
         writeFile(b / "recording" / "channel-2-display-0.mp4", movieBytes());
       },
       "The project could not be imported: its project file would be"},
      {"the screen only as stream pieces, an empty movie, or one in a sub-folder",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b / "recording" / "channel-2-display-0-0001.mp4", "segment");
         writeFile(b / "recording" / "channel-2-display-0.m3u8", "playlist");
         writeFile(b / "recording" / "channel-2-display-0.mov", "");
         writeFile(b / "recording" / "sub" / "channel-2-display-0.mp4", "movie");
       },
       "The bundle does not contain a screen recording"},
      {"recording a link to a folder",
       [](const fs::path& b) {
         writeFile(b / "project.json", projectJson());
         writeFile(b.parent_path() / "other" / "a.mp4", "x");
         fs::create_symlink(b.parent_path() / "other", b / "recording");
       },
       "The bundle's recording folder is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    c.setUp(bundle);
    try {
      import();
      ADD_FAILURE() << "imported";
    } catch (const std::runtime_error& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what();
    }
    EXPECT_FALSE(fs::exists(working)) << "something was made";
  }
  // A folder that is no bundle at all is named, with what to pick instead.
  fs::remove_all(dir.path());
  writeFile(dir / "Videos" / "holiday.mp4", "x");
  try {
    screenstudio::importBundle(dir / "Videos", working, kNow);
    ADD_FAILURE() << "imported";
  } catch (const ImportError& error) {
    EXPECT_EQ(error.kind(), ImportError::Kind::notABundle);
    EXPECT_STREQ(
        error.what(),
        "\u201cVideos\u201d is not a Screen Studio project. Choose a Screen Studio project: a folder "
        "whose name ends in .screenstudio.");
  }
  // The importer's own errors tell which they are.
  fs::remove_all(bundle);
  try {
    import();
    ADD_FAILURE() << "imported";
  } catch (const ImportError& error) {
    EXPECT_EQ(error.kind(), ImportError::Kind::missingProjectJSON);
  }
  writeFile(bundle / "project.json", projectJson());
  writeFile(bundle / "recording" / "channel-4-webcam-0.mp4", "camera");
  try {
    import();
    ADD_FAILURE() << "imported";
  } catch (const ImportError& error) {
    EXPECT_EQ(error.kind(), ImportError::Kind::missingScreenRecording);
  }
}

TEST_F(ImporterTest, CopiesTheRecordingFolderThroughItsFilter) {
  makeBundle(projectJson(R"({"backgroundPaddingRatio": 10})",
                         R"([{"masks": [{"type": "sensitive-data", "startTime": 0, "endTime": 1000,
                                         "bounds": [{"x": 128, "y": 72, "width": 256, "height": 144}]}]}])"));
  const fs::path r = bundle / "recording";
  const std::string metadata = R"({"recorders": [{"id": "channel-2-display", "type": "display",
      "configuration": {"cropRect": {"x": 0, "y": 0, "width": 1280, "height": 720}}}], "other": 1})";
  writeFile(r / "metadata.json", metadata);
  for (const char* skipped :
       {"screen.m3u8", "part-1.M4S", "channel-1-display-0-0001.mp4", "in-progress.json"})
    writeFile(r / skipped, "skipped");
  for (const char* copied :
       {".DS_Store", "notes", "cursor-0-0.png", "channel-1-display-0.mp4", "channel-3-microphone-0.m4a"})
    writeFile(r / copied, std::string("copied ") + copied);
  writeFile(r / "segments" / "a.m4s", "segment");  // inside a sub-folder everything goes
  writeFile(r / "segments" / "list.m3u8", "playlist");
  writeFile(r / "segments" / "deeper" / "x-0-1.mp4", "deep");
  fs::create_directories(r / "empty");

  const ImportReport report = import();
  EXPECT_EQ(report.sessionURL, working / sessionFolderName(kNow));
  const fs::path copy = report.sessionURL / "recording";
  EXPECT_EQ(entriesUnder(report.sessionURL / "recording"),
            (std::set<std::string>{".DS_Store", "channel-1-display-0.mp4", "channel-2-display-0.mp4",
                                   "channel-3-microphone-0.m4a", "cursor-0-0.png", "empty", "metadata.json",
                                   "notes", "segments", "segments/a.m4s", "segments/deeper",
                                   "segments/deeper/x-0-1.mp4", "segments/list.m3u8"}));
  EXPECT_EQ(readFile(copy / "channel-2-display-0.mp4"), movieBytes());
  EXPECT_EQ(readFile(copy / "metadata.json"), metadata);  // the bundle's own, unchanged
  EXPECT_EQ(readFile(copy / "segments" / "deeper" / "x-0-1.mp4"), "deep");
  // The marker of an unfinished recording of ours would have the import taken for one.
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].item, "in-progress.json");

  // project.json: indented, keys sorted, the translation of the bundle (masks measured by
  // the metadata's frame).
  const std::string written = readFile(report.sessionURL / "project.json");
  const ProjectData data = ProjectData::decode(written);
  EXPECT_EQ(written, data.encode());
  EXPECT_TRUE(written.starts_with("{\n  \"")) << written.substr(0, 20);
  EXPECT_DOUBLE_EQ(data.backgroundPadding, 0.1);
  ASSERT_EQ(data.annotations.size(), 1u);
  EXPECT_EQ(data.annotations[0].x, 0.1);
  EXPECT_EQ(report.imported, (std::vector<std::string>{"Background padding", "1 mask (blur / highlight)"}));
  // Nothing else is left in the working folder.
  for (const auto& entry : fs::directory_iterator(working))
    EXPECT_EQ(entry.path(), report.sessionURL) << "left behind";

  // A broken metadata file counts as none: the frame is 1920 by 1080.
  writeFile(r / "metadata.json", R"({"recorders": [{"id": "channel-2-display"}]})");
  const ImportReport second = import();
  EXPECT_EQ(ProjectData::decode(readFile(second.sessionURL / "project.json")).annotations.at(0).x,
            128.0 / 1920.0);
}

TEST_F(ImporterTest, LinksPipesSocketsAndDevicesAreNeitherFollowedNorOpened) {
  makeBundle();
  const fs::path r = bundle / "recording";
  writeFile(dir / "secret.txt", "not to be copied");
  writeFile(dir / "outside" / "inner.mp4", "not to be copied");
  fs::create_symlink(dir / "secret.txt", r / "link.mp4");
  fs::create_symlink(dir / "outside", r / "linked-folder");
  fs::create_directories(r / "sub");
  fs::create_symlink("../../../secret.txt", r / "sub" / "relative-link");
  ASSERT_EQ(::mkfifo((r / "pipe.mp4").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((r / "sub" / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Named through the folder's descriptor: a socket's path must fit sun_path (108 bytes), which
  // a deep build folder's test folder does not.
  const int folder = ::open(r.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::string socketPath = "/proc/self/fd/" + std::to_string(folder) + "/s.sock";
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(folder);
  ASSERT_TRUE(fs::is_socket(r / "s.sock"));
  // A device node needs the privilege to make one; without it that case is left out.
  const bool device = ::mknod((r / "null.mp4").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  const ImportReport report = import();
  ::close(sock);
  std::vector<ImportReport::Skipped> expected = {
      {"link.mp4", "A symbolic link; links in a bundle are not followed."},
      {"linked-folder", "A symbolic link; links in a bundle are not followed."},
  };
  if (device) expected.push_back({"null.mp4", "A device, not a file."});
  expected.push_back({"pipe.mp4", "A named pipe, not a file."});
  expected.push_back({"s.sock", "A socket, not a file."});
  expected.push_back({"sub/pipe", "A named pipe, not a file."});
  expected.push_back({"sub/relative-link", "A symbolic link; links in a bundle are not followed."});
  EXPECT_EQ(report.skipped, expected);
  EXPECT_EQ(entriesUnder(report.sessionURL / "recording"),
            (std::set<std::string>{"channel-2-display-0.mp4", "sub"}));
}

TEST_F(ImporterTest, AFailureOrACancelPartWayLeavesNothing) {
  makeBundle();
  // More than one chunk of the copy: the progress is heard several times.
  writeFile(bundle / "recording" / "large.mov", std::string(9u << 20, 'm'));

  std::vector<double> heard;
  const ImportReport report = import({}, [&](double fraction) { heard.push_back(fraction); });
  ASSERT_GE(heard.size(), 3u);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_EQ(heard.back(), 1.0);
  fs::remove_all(report.sessionURL);

  EXPECT_THROW(import({}, [](double) { throw std::runtime_error("the disk went away"); }),
               std::runtime_error);
  EXPECT_TRUE(fs::is_empty(working)) << *entriesUnder(working).begin();

  std::stop_source stop;
  EXPECT_THROW(import(stop.get_token(), [&](double) { stop.request_stop(); }), ImportCancelled);
  EXPECT_TRUE(fs::is_empty(working)) << *entriesUnder(working).begin();

  // Asked to stop before it began: nothing is made either.
  std::stop_source early;
  early.request_stop();
  EXPECT_THROW(import(early.get_token()), ImportCancelled);
  EXPECT_TRUE(fs::is_empty(working));
}

TEST_F(ImporterTest, TwoImportsOfOneSecondGetTheirOwnPackages) {
  makeBundle(projectJson(R"({"backgroundPaddingRatio": 10})"));
  const ImportReport first = import();
  writeFile(bundle / "project.json", projectJson(R"({"backgroundPaddingRatio": 20})"));
  writeFile(bundle / "recording" / "channel-2-display-0.mp4", Movies::get().second);
  const ImportReport second = import();

  EXPECT_EQ(first.sessionURL.filename(), sessionFolderName(kNow));
  EXPECT_EQ(second.sessionURL.filename(), sessionFolderName(kNow) + "-2");
  EXPECT_DOUBLE_EQ(ProjectData::decode(readFile(first.sessionURL / "project.json")).backgroundPadding, 0.1);
  EXPECT_DOUBLE_EQ(ProjectData::decode(readFile(second.sessionURL / "project.json")).backgroundPadding, 0.2);
  EXPECT_EQ(readFile(first.sessionURL / "recording" / "channel-2-display-0.mp4"), movieBytes());
  EXPECT_EQ(readFile(second.sessionURL / "recording" / "channel-2-display-0.mp4"), Movies::get().second);

  // A recording made meanwhile under the next name is not touched either.
  fs::create_directories(working / (sessionFolderName(kNow) + "-3"));
  EXPECT_EQ(import().sessionURL.filename(), sessionFolderName(kNow) + "-4");
  EXPECT_TRUE(fs::is_empty(working / (sessionFolderName(kNow) + "-3")));
}

TEST_F(ImporterTest, TemporaryFoldersOfKilledImportsGoButNotThoseOfRunningOnes) {
  makeBundle();
  writeFile(working / ".import-stale1" / "recording" / "a.mp4", "left by a killed import");
  writeFile(working / ".import-held01" / "recording" / "a.mp4", "another import is writing");
  writeFile(working / ".hidden-other" / "keep", "not an import's");
  const int held = ::open((working / ".import-held01").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  import();
  EXPECT_FALSE(fs::exists(working / ".import-stale1"));
  EXPECT_TRUE(fs::exists(working / ".import-held01" / "recording" / "a.mp4"));
  EXPECT_TRUE(fs::exists(working / ".hidden-other" / "keep"));
  ::close(held);
  EXPECT_EQ(screenstudio::removeLeftoverImports(working), 1);
  EXPECT_FALSE(fs::exists(working / ".import-held01"));
}

// The format's own example names the screen movie channel-1-display-0.mp4: it comes over
// under the name the editor reads, and a file of the editor's names that holds no video is
// left out, so that the editor never opens it in its place.
TEST_F(ImporterTest, TheScreenMovieOfAnotherChannelComesOverUnderTheEditorsName) {
  struct Case {
    const char* movie;
    const char* asNamed;
  };
  for (const Case& c : {Case{"channel-1-display-0.mp4", "channel-2-display-0.mp4"},
                        Case{"channel-7-display-0.mov", "channel-2-display-0.mov"}}) {
    SCOPED_TRACE(c.movie);
    fs::remove_all(dir.path());
    makeBundle(projectJson(R"({"backgroundPaddingRatio": 10})"), c.movie);
    writeFile(bundle / "recording" / "channel-2-display-0.mov", "a text, not a movie");
    writeFile(bundle / "recording" / "channel-3-microphone-0.m4a", "sound");

    const ImportReport report = import();
    const fs::path copy = report.sessionURL / "recording";
    EXPECT_EQ(entriesUnder(copy), (std::set<std::string>{c.asNamed, "channel-3-microphone-0.m4a"}));
    EXPECT_EQ(readFile(copy / c.asNamed), movieBytes());
    EXPECT_EQ(report.imported,
              (std::vector<std::string>{std::string("Screen recording (recording/") + c.movie + ", kept as " +
                                            c.asNamed + ", the name Korvane reads)",
                                        "Background padding"}));
    EXPECT_EQ(report.skipped,
              (std::vector<ImportReport::Skipped>{
                  {"channel-2-display-0.mov",
                   std::string("Holds no video that Korvane can read; the screen recording is ") + c.movie +
                       "."}}));
  }
}

// Many timed items: what fits comes over with a report line, and the package opens in the
// editor (its project file is within what the reader takes).
TEST_F(ImporterTest, AProjectWithTensOfThousandsOfMasksImportsWhatTheEditorOpens) {
  std::string masks;
  for (int i = 0; i < 12000; ++i)
    masks += std::string(i ? "," : "") + R"({"type": "sensitive-data", "startTime": )" + std::to_string(i) +
             R"(, "endTime": 100000, "bounds": [{"x": 10, "y": 10, "width": 100, "height": 50}]})";
  makeBundle(projectJson("{}", R"([{"masks": [)" + masks + "]}]"));
  const ImportReport report = import();
  const ProjectData data = readProjectFile(report.sessionURL / "project.json");
  EXPECT_EQ(data.annotations.size(), screenstudio::kMaxImportedPerKind);
  ASSERT_EQ(report.partial.size(), 1u);
  EXPECT_EQ(report.partial[0].feature, "Masks");
}

// The copy reaches the disk with a sync of the file system before the rename, not with a
// flush of every file: a bundle of many small files in a few folders takes a handful.
TEST_F(ImporterTest, ManySmallFilesAreNotFlushedOneByOne) {
  makeBundle();
  for (int folder = 0; folder < 3; ++folder)
    for (int i = 0; i < 200; ++i)
      writeFile(bundle / "recording" / ("cursors-" + std::to_string(folder)) / (std::to_string(i) + ".png"),
                "small");
  diskFlushes = 0;
  const ImportReport report = import();
  EXPECT_EQ(entriesUnder(report.sessionURL / "recording").size(), 1u + 3u + 600u);
  EXPECT_GE(diskFlushes.load(), 1) << "nothing reached the disk";
  EXPECT_LE(diskFlushes.load(), 8);
}

}  // namespace
}  // namespace korvane
