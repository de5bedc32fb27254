// Damaged and extreme projects (values a project.json can hold, files a user
// can drop in) against the movie, GIF and Final Cut Pro XML exports and the
// editor. Each export ends within a bounded time, finished or refused with
// its message; the destination then holds either the complete new file or
// the untouched earlier one, and nothing else is left beside it; and the
// editor plays what the export writes.

#include <QImage>

#include <functional>

#include "editor/editor_fixture.h"
#include "export/export_audio_source.h"
#include "export/fcpxml_exporter.h"
#include "export/gif_exporter.h"
#include "export/render_step_renderer.h"
#include "export_fixture.h"
#include "model/project_data.h"
#include "render/annotation_overlay.h"
#include "render/output_timeline.h"
#include "support/small_disk.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEarlier = "earlier export";
constexpr int kRecordedFrames = 60;  // the recording: 2 s at 30 fps
const std::string kNothing =
    "Export failed: The edited recording is shorter than one frame, so there is nothing to export";

enum class Format { movie, gif, xml };
constexpr Format kFormats[] = {Format::movie, Format::gif, Format::xml};

const char* nameOf(Format format) {
  switch (format) {
    case Format::movie:
      return "movie.mp4";
    case Format::gif:
      return "animation.gif";
    case Format::xml:
    default:
      return "timeline.fcpxml";
  }
}

// How an export ended, and the exporter's run state afterwards (XML has none).
struct Ended {
  ex::ExportOutcome outcome;
  ex::ExportRunState run;
  std::string description() const { return outcome.error ? outcome.error->description() : ""; }
};

// Runs one export of `state` to `destination` off the main thread, as the
// export sheet does, and waits for its outcome; `whileRunning` sees the
// run state as it changes and may cancel.
Ended exportAs(Format format, const std::shared_ptr<const render::RenderState>& state,
               const fs::path& destination,
               const std::function<void(const ex::ExportRunState&, JobHandle&)>& whileRunning = {}) {
  std::optional<ex::ExportOutcome> outcome;
  const auto done = [&](ex::ExportOutcome o) { outcome = std::move(o); };
  JobHandle job;
  std::function<ex::ExportRunState()> runState;
  if (format == Format::movie) {
    ex::ExportEngine::Parts parts;
    parts.renderer = ex::renderStepRenderer();
    parts.audio = ex::exportAudioMix();
    parts.workers = 2;
    auto engine = ex::ExportEngine::create(state, parts);
    job = engine->start(nullptr, settingsFor(destination), done);
    runState = [engine] { return engine->runState(); };
  } else if (format == Format::gif) {
    ex::GifSettings settings;
    settings.outputURL = destination;
    settings.width = 160;
    settings.height = 90;
    settings.frameRate = 15;
    auto exporter = ex::GifExporter::create(state);
    job = exporter->start(nullptr, settings, done);
    runState = [exporter] { return exporter->runState(); };
  } else {
    ex::FCPXMLSettings settings;
    settings.outputURL = destination;
    settings.frameRate = 30;
    const std::optional<ex::ExportError> error = ex::FCPXMLExporter(state, "Odd").exportDocument(settings);
    return {error ? ex::ExportOutcome::failure(*error)
                  : ex::ExportOutcome{ex::ExportOutcome::Kind::completed, {}},
            {}};
  }
  const bool ended = pumpUntil([&] {
    if (whileRunning && !outcome) whileRunning(runState(), job);
    return outcome.has_value();
  });
  EXPECT_TRUE(ended) << "the export did not end";
  if (!ended) {
    job.cancel();
    pumpUntil([&] { return outcome.has_value(); });
  }
  return {outcome.value_or(ex::ExportOutcome::failure(ex::ExportError::writeFailed("no outcome"))),
          runState()};
}

// The value of an XPath expression over a file, as xmllint prints it.
std::string xpath(const fs::path& file, const std::string& expression) {
  std::string value = capture("xmllint --xpath \"" + expression + "\" '" + file.string() + "' 2>&1");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The length of a movie's pictures in seconds, from the file.
double movieSeconds(const fs::path& movie) {
  auto info = media::probe(movie);
  EXPECT_TRUE(info.ok());
  if (!info.ok() || !info->firstVideoTrack() || !info->firstVideoTrack()->duration) return -1;
  return info->firstVideoTrack()->duration->seconds();
}

// The colour in the middle of the movie's picture at `seconds`.
QColor middleAt(const fs::path& movie, double seconds) {
  auto reader = media::VideoReader::open(movie);
  EXPECT_TRUE(reader.ok());
  if (!reader.ok()) return {};
  media::VideoFrame frame;
  QColor colour;
  for (;;) {
    auto more = reader->read(frame);
    if (!more || !*more) break;
    const std::uint8_t* p = frame.row(frame.height / 2) + (frame.width / 2) * 4;
    colour = QColor(p[2], p[1], p[0]);
    if (frame.time.seconds() >= seconds) break;
  }
  return colour;
}

// A recording package holding a 2 s screen movie and the project file that
// `arrange` fills (it gets the package's folder), opened in the editor.
// A 2 s screen movie of noise, which no encoder makes small.
void writeNoiseMovie(const fs::path& path) {
  media::WriterSettings settings;
  media::VideoEncoding video;
  video.width = 160;
  video.height = 90;
  video.preset = "ultrafast";
  settings.video = video;
  auto writer = media::MovieWriter::create(path, settings);
  ASSERT_TRUE(writer.ok());
  media::VideoFrame frame;
  frame.allocate(160, 90);
  std::uint32_t seed = 1;
  for (int i = 0; i < kRecordedFrames; ++i) {
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 160 * 4; ++x)
        frame.row(y)[x] = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(writer->appendVideo(media::ImageView::of(frame), {i * 20, 600}).ok());
  }
  ASSERT_TRUE(writer->finish().ok());
}

class OddProject {
 public:
  explicit OddProject(const std::function<void(ProjectData&, const fs::path& folder)>& arrange,
                      bool noise = false) {
    session_ = dir_ / "recording-2026-01-05_10-00-00";
    fs::create_directories(session_ / "recording");
    MovieSpec screen;
    screen.frames = kRecordedFrames;
    if (noise)
      writeNoiseMovie(session_ / "recording" / "channel-2-display-0.mp4");
    else
      EXPECT_EQ(writeIndexedMovie(session_ / "recording" / "channel-2-display-0.mp4", screen), "");
    writeText(session_ / "recording" / "metadata.json",
              R"({"sessions": [{"unixStartMs": 1738332309000, "processTimeStartMs": 1000,)"
              R"( "processTimeEndMs": 3000}]})");
    ProjectData data;
    arrange(data, session_);
    writeProjectFile(session_ / "project.json", data);
    opened_ = openEditor(session_);
  }
  EditorState& editor() { return *opened_->state; }
  const fs::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  fs::path session_;
  std::unique_ptr<OpenedEditor> opened_;
};

TrimRegionData trimData(double start, double end) {
  return {start, end};
}

AnnotationData textData(double start, double end) {
  AnnotationModel a(EditorAnnotationType::text, start, end, LayerParent::canvas, 0.1, 0.1, 0.3, 0.1);
  a.text = "Title";
  return AnnotationData::fromModel(a);
}

struct ProjectCase {
  std::string name;
  std::function<void(ProjectData&, const fs::path& folder)> arrange;
  std::vector<std::string> logLines;  // the editor says what it made of the file
  bool refused = false;               // every format: kNothing, the earlier file kept
  // What the editor and the finished files show.
  std::function<void(EditorState&, const std::map<Format, fs::path>&)> check;
};

TEST(OddProjects, EachExportFinishesOrIsRefusedAndTheEditorAgrees) {
  const std::vector<ProjectCase> cases = {
      {"a speed far below the offered ones",
       [](ProjectData& d, const fs::path&) {
         d.speedRegions = {{0.5, 1.0, 1e-300}};
       },
       {"EditorState: speedRegions[0] has the speed 1e-300, outside the offered 0.25 to 4; played at 0.25"},
       false,
       [](EditorState& editor, const std::map<Format, fs::path>& out) {
         EXPECT_EQ(editor.speedAt(0.75), 0.25);
         // 1.5 s as recorded and 0.5 s played four times as long.
         EXPECT_NEAR(movieSeconds(out.at(Format::movie)), 3.5, 1.0 / 30);
         EXPECT_EQ(xpath(out.at(Format::xml), "substring-before(//marker[1]/@note, ',')"),
                   "Speed region: 0.25x");
       }},
      {"a speed far above the offered ones",
       [](ProjectData& d, const fs::path&) {
         d.speedRegions = {{0.5, 1.0, 1e308}};
       },
       {"EditorState: speedRegions[0] has the speed 1e+308, outside the offered 0.25 to 4; played at 4"},
       false,
       [](EditorState& editor, const std::map<Format, fs::path>& out) {
         EXPECT_EQ(editor.speedAt(0.75), 4.0);
         EXPECT_NEAR(movieSeconds(out.at(Format::movie)), 1.625, 1.0 / 30);
         EXPECT_EQ(xpath(out.at(Format::xml), "substring-before(//marker[1]/@note, ',')"),
                   "Speed region: 4.0x");
       }},
      {"a trim over the whole recording",
       [](ProjectData& d, const fs::path&) { d.trimRegions = {trimData(0.0, 2.0)}; },
       {},
       true,
       {}},
      {"a trim beyond both ends",
       [](ProjectData& d, const fs::path&) { d.trimRegions = {trimData(-1.0, 5.0)}; },
       {},
       true,
       {}},
      {"trims that leave less than a frame",
       [](ProjectData& d, const fs::path&) {
         d.trimRegions = {trimData(0.0, 1.0), trimData(1.01, 2.0)};
       },
       {},
       true,
       {}},
      {"inverted and empty regions",
       [](ProjectData& d, const fs::path&) {
         d.trimRegions = {trimData(1.5, 0.5)};
         d.speedRegions = {{1.0, 1.0, 2.0}};
         d.cameraPositions = {{1.2, 0.2, 0.5, 0.5, 1.0, 1.0, "square"}};
         d.micGainRegions = {{1.0, 1.0, 0.5}};
         d.annotations = {textData(1.8, 0.3), textData(1.0, 1.0)};
       },
       {"EditorState: trimRegions[0] skipped: a trim region that ends before it starts (1.5 to 0.5 s)",
        "EditorState: speedRegions[0] skipped: an empty speed region (1 to 1 s)",
        "EditorState: cameraPositions[0] skipped: a camera position that ends before it starts (1.2 to 0.2 "
        "s)",
        "EditorState: micGainRegions[0] skipped: an empty gain region (1 to 1 s)",
        "EditorState: annotations[0] skipped: an annotation that ends before it starts (1.8 to 0.3 s)",
        "EditorState: annotations[1] skipped: an empty annotation (1 to 1 s)"},
       false,
       [](EditorState& editor, const std::map<Format, fs::path>& out) {
         EXPECT_TRUE(editor.trimRegions().empty());
         EXPECT_TRUE(editor.speedRegions().empty());
         EXPECT_TRUE(editor.cameraPositions().empty());
         EXPECT_TRUE(editor.micGainRegions().empty());
         EXPECT_TRUE(editor.annotations().empty());
         EXPECT_NEAR(movieSeconds(out.at(Format::movie)), 2.0, 1.0 / 30);
         EXPECT_EQ(xpath(out.at(Format::xml), "count(//title)"), "0");
       }},
      {"titles reaching past the recording",
       [](ProjectData& d, const fs::path&) {
         d.annotations = {textData(1.5, 9.0), textData(-1.0, 0.5)};
       },
       {},
       false,
       [](EditorState&, const std::map<Format, fs::path>& out) {
         // Within the sequence, each as long as it shows.
         const fs::path& xml = out.at(Format::xml);
         EXPECT_EQ(xpath(xml, "string(//title[1]/@offset)"), "45/30s");
         EXPECT_EQ(xpath(xml, "string(//title[1]/@duration)"), "15/30s");
         EXPECT_EQ(xpath(xml, "string(//title[2]/@offset)"), "0/30s");
         EXPECT_EQ(xpath(xml, "string(//title[2]/@duration)"), "15/30s");
       }},
      {"a picture reached through a symbolic link",
       [](ProjectData& d, const fs::path& folder) {
         QImage red(16, 16, QImage::Format_RGB32);
         red.fill(Qt::red);
         ASSERT_TRUE(red.save(QString::fromStdString((folder / "red.png").string())));
         fs::create_symlink(folder / "red.png", folder / "linked.png");
         AnnotationModel picture(EditorAnnotationType::image, 0.0, 2.0, LayerParent::canvas, 0.0, 0.0, 1.0,
                                 1.0);
         picture.imagePath = (folder / "linked.png").string();
         picture.imageFitMode = ImageFitMode::stretch;
         d.annotations = {AnnotationData::fromModel(picture)};
       },
       {},
       false,
       [](EditorState& editor, const std::map<Format, fs::path>& out) {
         ASSERT_EQ(editor.annotations().size(), 1u);
         // The editor reads it by the export's rule, and the export draws it.
         EXPECT_FALSE(render::readAnnotationPicture(editor.annotations()[0].imagePath).isNull());
         const QColor middle = middleAt(out.at(Format::movie), 1.0);
         EXPECT_GT(middle.red(), 200) << middle.name().toStdString();
         EXPECT_LT(middle.green(), 60) << middle.name().toStdString();
       }},
  };

  for (const ProjectCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    OddProject project(c.arrange);
    for (const std::string& line : c.logLines) EXPECT_TRUE(log.contains(line)) << line;
    const std::shared_ptr<const render::RenderState> snapshot = project.editor().makeRenderState();

    std::map<Format, fs::path> written;
    for (const Format format : kFormats) {
      SCOPED_TRACE(nameOf(format));
      // Each in a folder of its own, over an earlier file.
      const fs::path out =
          project.folder() / ("out-" + std::to_string(static_cast<int>(format))) / nameOf(format);
      writeFile(out, kEarlier);
      const Ended ended = exportAs(format, snapshot, out);
      if (c.refused) {
        ASSERT_TRUE(ended.outcome.failed());
        EXPECT_EQ(ended.description(), kNothing);
        EXPECT_EQ(ended.run, ex::ExportRunState{}) << "refused before it began";
        EXPECT_EQ(readFile(out), kEarlier);
      } else {
        ASSERT_TRUE(ended.outcome.completed()) << ended.description();
        EXPECT_NE(readFile(out), kEarlier);
        written[format] = out;
      }
      EXPECT_EQ(folderEntries(out.parent_path()), std::vector<std::string>{nameOf(format)});
    }
    if (c.check) c.check(project.editor(), written);
  }
}

// An export that would run long (a quarter speed over the whole recording)
// ends when cancelled, with its earlier file and nothing else left.
TEST(OddProjects, CancelEndsAnyExportAndKeepsTheEarlierFile) {
  OddProject project([](ProjectData& d, const fs::path&) { d.speedRegions = {{0.0, 2.0, 1e-300}}; });
  const std::shared_ptr<const render::RenderState> snapshot = project.editor().makeRenderState();
  for (const Format format : {Format::movie, Format::gif}) {
    SCOPED_TRACE(nameOf(format));
    const fs::path out =
        project.folder() / ("out-" + std::to_string(static_cast<int>(format))) / nameOf(format);
    writeFile(out, kEarlier);
    bool asked = false;
    const Ended ended = exportAs(format, snapshot, out, [&](const ex::ExportRunState& run, JobHandle& job) {
      // Once frames are being made.
      if (!asked && run.progress > 0.0) {
        asked = true;
        job.cancel();
      }
    });
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ended.outcome.cancelled()) << ended.description();
    EXPECT_EQ(ended.run.statusMessage, "Cancelled");
    EXPECT_EQ(readFile(out), kEarlier);
    EXPECT_EQ(folderEntries(out.parent_path()), std::vector<std::string>{nameOf(format)});
  }
}

// Every format treats its destination by one rule with one set of messages.
TEST(ExportDestinations, OneRuleForTheMovieTheGifAndTheXml) {
  OddProject project([](ProjectData&, const fs::path&) {});
  const std::shared_ptr<const render::RenderState> snapshot = project.editor().makeRenderState();
  ReadOnlyFolder readOnly;

  struct Case {
    std::string name;
    // Makes what lies at the destination; returns the destination.
    std::function<fs::path(const fs::path& folder, Format)> arrange;
    // The error's description, "" when the export finishes; a message
    // ending in "…" is a start.
    std::function<std::string(const fs::path& destination)> expected;
    // What must hold afterwards.
    std::function<void(const fs::path& folder, const fs::path& destination)> check;
  };
  const auto cannotWrite = [](const fs::path& d, const char* reason) {
    return "Export failed: Cannot write \"" + d.string() + "\": " + reason;
  };
  const std::vector<Case> cases = {
      {"an earlier file",
       [](const fs::path& folder, Format f) {
         writeFile(folder / nameOf(f), kEarlier);
         return folder / nameOf(f);
       },
       [](const fs::path&) { return std::string(); },
       [](const fs::path&, const fs::path& d) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d)));
         EXPECT_NE(readFile(d), kEarlier);
       }},
      {"a symbolic link to a file: the link is replaced, the file kept",
       [](const fs::path& folder, Format f) {
         writeFile(folder / "elsewhere" / "linked", "linked file");
         fs::create_symlink(folder / "elsewhere" / "linked", folder / nameOf(f));
         return folder / nameOf(f);
       },
       [](const fs::path&) { return std::string(); },
       [](const fs::path& folder, const fs::path& d) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d)));
         EXPECT_NE(readFile(d), "linked file");
         EXPECT_EQ(readFile(folder / "elsewhere" / "linked"), "linked file");
       }},
      {"a symbolic link to a folder",
       [](const fs::path& folder, Format f) {
         writeFile(folder / "elsewhere" / "inside.txt", "keep me");
         fs::create_symlink(folder / "elsewhere", folder / nameOf(f));
         return folder / nameOf(f);
       },
       [](const fs::path&) { return std::string(); },
       [](const fs::path& folder, const fs::path& d) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d)));
         EXPECT_EQ(readFile(folder / "elsewhere" / "inside.txt"), "keep me");
       }},
      {"a dangling symbolic link",
       [](const fs::path& folder, Format f) {
         fs::create_directories(folder);
         fs::create_symlink(folder / "nowhere", folder / nameOf(f));
         return folder / nameOf(f);
       },
       [](const fs::path&) { return std::string(); },
       [](const fs::path& folder, const fs::path& d) {
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d)));
         EXPECT_FALSE(fs::exists(folder / "nowhere"));
       }},
      {"a folder",
       [](const fs::path& folder, Format f) {
         writeFile(folder / nameOf(f) / "inside.txt", "keep me");
         return folder / nameOf(f);
       },
       [](const fs::path& d) { return "Export failed: The destination \"" + d.string() + "\" is a folder"; },
       [](const fs::path&, const fs::path& d) { EXPECT_EQ(readFile(d / "inside.txt"), "keep me"); }},
      {"a folder that does not exist",
       [](const fs::path& folder, Format f) {
         fs::create_directories(folder);
         return folder / "missing" / nameOf(f);
       },
       [&](const fs::path& d) { return cannotWrite(d, "No such file or directory"); },
       [](const fs::path&, const fs::path& d) { EXPECT_FALSE(fs::exists(d.parent_path())); }},
      {"a folder that cannot be written", [&](const fs::path&, Format f) { return readOnly / nameOf(f); },
       [&](const fs::path& d) {
         return cannotWrite(d, ::geteuid() == 0 ? "Read-only file system" : "Permission denied");
       },
       [](const fs::path&, const fs::path& d) { EXPECT_FALSE(fs::exists(d)); }},
  };

  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "a folder that cannot be written" && !readOnly.available()) {
      std::printf("no read-only folder can be made here: skipped \"%s\"\n", c.name.c_str());
      continue;
    }
    for (const Format format : kFormats) {
      SCOPED_TRACE(nameOf(format));
      const fs::path folder = project.folder() / ("round-" + std::to_string(++round));
      const fs::path destination = c.arrange(folder, format);
      const Ended ended = exportAs(format, snapshot, destination);
      const std::string expected = c.expected(destination);
      if (expected.empty()) {
        EXPECT_TRUE(ended.outcome.completed()) << ended.description();
      } else {
        ASSERT_TRUE(ended.outcome.failed());
        EXPECT_EQ(ended.description(), expected);
      }
      c.check(folder, destination);
      // No temporary file is left anywhere.
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(folder, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        EXPECT_EQ(it->path().filename().string().find(".export-"), std::string::npos) << it->path();
    }
  }
}

// A disk that fills up during the export: it stops at the first failed
// write, says so naming the file the user chose (not the hidden temporary
// one), and leaves the earlier file as it was.
TEST(ExportDestinations, AFullDiskEndsTheExportAtTheFirstFailedWrite) {
  OddProject project([](ProjectData& d, const fs::path&) { d.backgroundPadding = 0.0; }, true);
  const std::shared_ptr<const render::RenderState> snapshot = project.editor().makeRenderState();
  for (const Format format : kFormats) {
    SCOPED_TRACE(nameOf(format));
    // Room for the earlier file and a little more: the XML document needs
    // about 1 kB, the movie and the GIF of noise some 100 kB.
    SmallDisk disk(format == Format::xml ? 256 : 16 * 1024);
    const fs::path out = disk / nameOf(format);
    writeFile(out, kEarlier);
    std::vector<std::string> statuses;
    const Ended ended = exportAs(format, snapshot, out, [&](const ex::ExportRunState& run, JobHandle&) {
      if (statuses.empty() || statuses.back() != run.statusMessage) statuses.push_back(run.statusMessage);
    });
    ASSERT_TRUE(ended.outcome.failed());
    EXPECT_EQ(ended.description(), "Export failed: Cannot write \"" + out.string() + "\": " + disk.reason());
    if (format != Format::xml) {
      // Still making frames.
      const std::string& status = ended.run.statusMessage;
      EXPECT_TRUE(format == Format::movie
                      ? status.starts_with("Rendering frame")
                      : status.starts_with("GIF frame") || status == "Rendering GIF frames...")
          << status;
      EXPECT_LT(ended.run.progress, 0.9) << "it stopped well before the end";
    }
    EXPECT_EQ(readFile(out), kEarlier);
    EXPECT_EQ(folderEntries(disk.path()), std::vector<std::string>{nameOf(format)});
  }
}

// A sound file that fails while the export reads it ends the export with
// the write-failed error, and no file (the earlier one stays): the sound is
// never quietly left out.
TEST(OddProjects, ASoundFileThatFailsMidExportEndsItWithoutAFile) {
  OddProject project([](ProjectData& d, const fs::path& package) {
    writeAudio(package / "bgmusic-1234abcd.m4a", 2.0);
    MusicRegionData music;
    music.startTime = 0.5;
    music.endTime = 2.0;
    music.fileName = "bgmusic-1234abcd.m4a";
    music.fileBaseName = "Song";
    music.volume = 0.5;
    music.fileDuration = 2.0;
    d.musicRegions = {music};
  });
  ASSERT_EQ(project.editor().musicRegions().size(), 1u);
  const fs::path music = project.editor().musicRegions()[0].fileURL;
  const fs::path out = project.folder() / "out" / "movie.mp4";
  writeFile(out, kEarlier);

  ex::ExportEngine::Parts parts;
  parts.renderer = ex::renderStepRenderer();
  parts.workers = 2;
  // The file is cut in half once the export has looked at it, before it is read.
  parts.audio = [music](const ex::RenderSetup& setup) {
    auto audio = ex::exportAudioMix()(setup);
    fs::resize_file(music, fs::file_size(music) / 2);
    return audio;
  };
  auto engine = ex::ExportEngine::create(project.editor().makeRenderState(), parts);
  ::testing::internal::CaptureStdout();
  const ex::ExportOutcome outcome = engine->exportMovie(settingsFor(out));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.failed());
  EXPECT_EQ(outcome.error->kind, ex::ExportError::Kind::writeFailed);
  const std::string start =
      "Export failed: Mixing the audio failed: Cannot read \"" + music.string() + "\": ";
  EXPECT_TRUE(outcome.error->description().starts_with(start)) << outcome.error->description();
  EXPECT_EQ(readFile(out), kEarlier);
  EXPECT_EQ(folderEntries(out.parent_path()), std::vector<std::string>{"movie.mp4"});
}

}  // namespace
}  // namespace korvane::test
