// The files a project names inside its package (imported music copies, the
// webcam filter's copies, pictures of image annotations) outlive the edits
// and closings while the project or any kept version names them, come back
// with a restored version, and go once nothing names them; a version whose
// file is missing restores the rest and says what was left out.

#include <QImage>

#include <gtest/gtest.h>

#include "editor/package_files.h"
#include "editor/webcam_filter_processor.h"
#include "editor_fixture.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"
#include "render/render_state.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::pumpUntil;

// Writes a real movie as the filtered copy.
class MovieProcessor : public WebcamFilterProcessor {
 public:
  std::optional<std::string> process(const fs::path&, const fs::path& output, CameraFilter,
                                     const std::optional<std::string>&,
                                     const std::function<void(double)>& progress, std::stop_token) override {
    test::MovieSpec spec;
    spec.frameRate = 10;
    spec.frames = 10;
    const std::string error = test::writeIndexedMovie(output, spec);
    if (!error.empty()) return error;
    progress(1.0);
    ++runs;
    return std::nullopt;
  }
  std::atomic<int> runs = 0;
};

class PackageFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    test::writeMovie(dir_ / "recording" / "channel-4-webcam-0.mp4", 1.0);
    test::writeAudio(sources_ / "Song.m4a", 1.0);
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::red);
    fs::create_directories(dir_ / "pictures");
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "pictures" / "logo.png").string())));
    open();
  }

  void open() {
    opened_.reset();
    opened_ = test::openEditor(dir_.path(), [this](EditorServices& s) {
      s.webcamFilterProcessor = processor_;
      s.chooseImageFile = [this](const std::string&) {
        return std::optional<fs::path>(dir_ / "pictures" / "logo.png");
      };
    });
    state().clock().setDuration(10);
    state().setHasUnsavedChanges(false);
  }
  void close() { opened_.reset(); }
  EditorState& state() { return *opened_->state; }

  bool waitForFilter() {
    return pumpUntil(
        [&] { return state().webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing; });
  }
  fs::path importSong(double at) {
    bool finished = false;
    std::optional<Uuid> id;
    state().importBackgroundMusic(sources_ / "Song.m4a", at, [&](std::optional<Uuid> result) {
      finished = true;
      id = result;
    });
    EXPECT_TRUE(pumpUntil([&] { return finished; }));
    EXPECT_TRUE(id);
    for (const BGMusicRegionModel& r : state().musicRegions())
      if (id && r.id == *id) return r.fileURL;
    return {};
  }
  fs::path webcam() const { return dir_ / "recording" / "channel-4-webcam-0.mp4"; }

  test::TempDir dir_;
  test::TempDir sources_;
  std::shared_ptr<MovieProcessor> processor_ = std::make_shared<MovieProcessor>();
  std::unique_ptr<test::OpenedEditor> opened_;
};

// One kind of file a project names.
struct NamedFileCase {
  const char* name;
  // Makes the project name a file and answers it.
  std::function<fs::path(PackageFilesTest&)> apply;
  // Makes the project stop naming it.
  std::function<void(EditorState&)> change;
  // True when the state names the file and it plays or draws.
  std::function<bool(EditorState&, const fs::path&)> inUse;
  bool editorsOwn;  // deleted once nothing names it
};

class NamedFilesTest : public PackageFilesTest, public ::testing::WithParamInterface<NamedFileCase> {};

TEST_P(NamedFilesTest, KeptWhileAnyVersionNamesItAndGoneOnceNothingDoes) {
  const NamedFileCase& c = GetParam();
  const fs::path file = c.apply(*this);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(c.inUse(state(), file));
  ASSERT_TRUE(state().saveProject());
  c.change(state());
  ASSERT_FALSE(c.inUse(state(), file));
  ASSERT_TRUE(state().saveProject());
  const std::vector<EditorState::Version> versions = state().listVersions();
  ASSERT_EQ(versions.size(), 2u);

  close();
  EXPECT_TRUE(fs::exists(file)) << "the older version names it";
  open();
  const EditorState::RestoreResult restored = state().restoreVersion(versions[1].url);
  EXPECT_TRUE(restored.complete()) << restored.explanation();
  ASSERT_TRUE(waitForFilter());
  EXPECT_TRUE(c.inUse(state(), file)) << "the restored version plays or draws it again";

  // Changed, saved and closed again; then the history keeps only the newest.
  c.change(state());
  ASSERT_TRUE(state().saveProject());
  close();
  open();
  EXPECT_TRUE(fs::exists(file));
  state().pruneHistory(1);
  EXPECT_EQ(fs::exists(file), !c.editorsOwn) << "nothing names it any more";
  close();
  EXPECT_EQ(fs::exists(file), !c.editorsOwn);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NamedFilesTest,
    ::testing::Values(NamedFileCase{"music", [](PackageFilesTest& t) { return t.importSong(1.0); },
                                    [](EditorState& s) { s.removeMusicRegion(s.musicRegions().at(0).id); },
                                    [](EditorState& s, const fs::path& file) {
                                      return s.musicRegions().size() == 1 &&
                                             s.musicRegions()[0].fileURL == file &&
                                             s.musicRegionPlayers().contains(s.musicRegions()[0].id) &&
                                             media::AudioDecoder::open(file, {48000, 2}).ok();
                                    },
                                    true},
                      NamedFileCase{
                          "filter",
                          [](PackageFilesTest& t) {
                            t.state().edit([&] { t.state().setWebcamFilter(CameraFilter::blackAndWhite); });
                            EXPECT_TRUE(t.waitForFilter());
                            return WebcamFilterProcessor::processedFileURL(t.webcam(),
                                                                           CameraFilter::blackAndWhite, {});
                          },
                          [](EditorState& s) { s.edit([&] { s.setWebcamFilter(CameraFilter::none); }); },
                          [](EditorState& s, const fs::path& file) {
                            const auto info = media::probe(file);
                            return s.effectiveWebcamURL() == file && info.ok() && info->firstVideoTrack();
                          },
                          true},
                      NamedFileCase{"picture",
                                    [](PackageFilesTest& t) {
                                      EXPECT_TRUE(t.state().addImageAnnotationFromPicker());
                                      return fs::path(t.state().annotations().at(0).imagePath);
                                    },
                                    [](EditorState& s) { s.removeAnnotation(s.annotations().at(0).id); },
                                    [](EditorState& s, const fs::path& file) {
                                      return s.annotations().size() == 1 &&
                                             s.annotations()[0].imagePath == file.string() &&
                                             !QImage(QString::fromStdString(file.string())).isNull();
                                    },
                                    false}),
    [](const ::testing::TestParamInfo<NamedFileCase>& info) { return std::string(info.param.name); });

TEST_F(PackageFilesTest, UnnamedCopiesGoWhenTheEditorClosesNamedOnesStay) {
  // Two filters tried, the last one saved: the first was named only by undo steps.
  for (CameraFilter filter : {CameraFilter::blurBackground, CameraFilter::blackAndWhite}) {
    state().edit([&] { state().setWebcamFilter(filter); });
    ASSERT_TRUE(waitForFilter());
  }
  const fs::path blur = WebcamFilterProcessor::processedFileURL(webcam(), CameraFilter::blurBackground, {});
  const fs::path gray = WebcamFilterProcessor::processedFileURL(webcam(), CameraFilter::blackAndWhite, {});
  ASSERT_TRUE(fs::exists(blur));
  ASSERT_TRUE(fs::exists(gray));
  ASSERT_TRUE(state().saveProject());
  // A stray copy from an earlier session that nothing names, and files that are not ours.
  const fs::path stray = dir_ / "bgmusic-0000ABCD.m4a";
  fs::copy_file(sources_ / "Song.m4a", stray);
  const fs::path mine = dir_ / "recording" / "channel-4-webcam-0.notes.mp4";
  test::writeText(mine, "not a copy");
  const fs::path partial = dir_ / "recording" / "channel-4-webcam-0.blurBackground.partial-1234abcd.mp4";
  test::writeText(partial, "being written");
  EXPECT_TRUE(fs::exists(blur)) << "undo can still bring the blur back";

  close();
  EXPECT_FALSE(fs::exists(blur));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(gray)) << "the saved project shows it";
  EXPECT_TRUE(fs::exists(webcam()));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(partial));
}

// A copy let go while a snapshot (an export) still reads it goes when the snapshot does,
// unless it is named again before: then it stays for the project that names it.
TEST_F(PackageFilesTest, ACopyStillReadGoesAfterTheReaderUnlessNamedAgain) {
  const fs::path gray = WebcamFilterProcessor::processedFileURL(webcam(), CameraFilter::blackAndWhite, {});
  auto readByAnExport = [&] {
    EXPECT_TRUE(state().saveProject());
    state().edit([&] { state().setWebcamFilter(CameraFilter::blackAndWhite); });
    EXPECT_TRUE(waitForFilter());
    std::shared_ptr<const render::RenderState> snapshot = state().makeRenderState();
    EXPECT_EQ(snapshot->media.webcam, gray);
    // Closed without saving the filter: nothing names the copy any more.
    close();
    EXPECT_TRUE(fs::exists(gray)) << "removed while a snapshot reads it";
    open();
    return snapshot;
  };

  std::shared_ptr<const render::RenderState> snapshot = readByAnExport();
  snapshot.reset();
  EXPECT_FALSE(fs::exists(gray));

  snapshot = readByAnExport();
  const int runs = processor_->runs;
  state().edit([&] { state().setWebcamFilter(CameraFilter::blackAndWhite); });
  ASSERT_TRUE(waitForFilter());
  EXPECT_EQ(processor_->runs, runs) << "the copy still there is used";
  snapshot.reset();
  EXPECT_TRUE(fs::exists(gray));
  EXPECT_EQ(state().effectiveWebcamURL(), gray);
}

TEST_F(PackageFilesTest, AVersionWithMissingFilesRestoresTheRestAndSaysWhat) {
  const fs::path song = importSong(2.0);
  ASSERT_TRUE(state().addImageAnnotationFromPicker());
  state().edit([&] { state().setBackgroundPadding(0.12); });
  ASSERT_TRUE(state().saveProject());
  const fs::path version = state().listVersions().front().url;
  state().edit([&] {
    state().setBackgroundPadding(0.2);
    state().setMusicRegions({});
    state().setAnnotations({});
  });
  ASSERT_TRUE(state().saveProject());
  close();
  // Deleted by hand, or a package from a build that did not keep them.
  fs::remove(song);
  fs::remove(dir_ / "pictures" / "logo.png");
  open();
  const std::size_t steps = state().undoStack().undoCount();

  const EditorState::RestoreResult result = state().restoreVersion(version);
  EXPECT_TRUE(result.restored);
  EXPECT_FALSE(result.complete());
  EXPECT_EQ(result.missingFiles, (std::vector<std::string>{song.filename().string(), "logo.png"}));
  ASSERT_EQ(result.leftOut.size(), 2u);
  EXPECT_NE(result.leftOut[0].find("Song"), std::string::npos) << result.leftOut[0];
  EXPECT_NE(result.leftOut[1].find("image annotation"), std::string::npos) << result.leftOut[1];
  const std::string told = result.explanation();
  EXPECT_NE(told.find(song.filename().string()), std::string::npos) << told;
  EXPECT_NE(told.find("logo.png"), std::string::npos) << told;
  // The rest came back, as one step that Undo takes back.
  EXPECT_DOUBLE_EQ(state().backgroundPadding(), 0.12);
  EXPECT_TRUE(state().musicRegions().empty());
  EXPECT_EQ(state().annotations().size(), 1u);
  EXPECT_EQ(state().undoStack().undoCount(), steps + 1);
  ASSERT_TRUE(state().undo());
  EXPECT_DOUBLE_EQ(state().backgroundPadding(), 0.2);
  EXPECT_TRUE(state().annotations().empty());
}

}  // namespace
}  // namespace korvane
