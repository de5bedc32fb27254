// The Final Cut Pro XML document: its notations, its structure as Final Cut
// Pro's document type requires it (checked with libxml2's xmllint and
// XPath), escaping, and how it is written.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "editor/editor_fixture.h"
#include "export/export_fixture.h"
#include "export/fcpxml_exporter.h"
#include "model/project_data.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ex::FCPXMLExporter;
using ex::FCPXMLSettings;
namespace fx = ex::fcpxml;

std::string quotedPath(const fs::path& p) {
  return std::string("'").append(p.string()).append("'");
}

// The value of an XPath expression over the file, as xmllint prints it.
std::string xpath(const fs::path& file, const std::string& expression) {
  std::string value = capture("xmllint --xpath \"" + expression + "\" " + quotedPath(file) + " 2>&1");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool wellFormed(const fs::path& file) {
  return run("xmllint --noout " + quotedPath(file));
}

FCPXMLSettings settingsAt(const fs::path& output, std::int64_t rate = 30) {
  FCPXMLSettings settings;
  settings.outputURL = output;
  settings.width = 1920;
  settings.height = 1080;
  settings.frameRate = rate;
  return settings;
}

TEST(FcpxmlNotation, TimesDecibelsAndLabels) {
  EXPECT_EQ(fx::timeValue(12.345, 30), "370/30s");
  EXPECT_EQ(fx::timeValue(0.0, 30), "0/30s");
  EXPECT_EQ(fx::timeValue(-1.5, 30), "-45/30s");
  EXPECT_EQ(fx::timeValue(std::nan(""), 30), "0/30s");
  EXPECT_EQ(fx::timeValue(1e300, 60), "9223372036854775807/60s");

  const std::pair<double, const char*> volumes[] = {{1.0, "0.00dB"}, {0.5, "-6.02dB"},  {0.3, "-10.46dB"},
                                                    {2.0, "6.02dB"}, {0.0, "-60.00dB"}, {-1.0, "-60.00dB"}};
  for (const auto& [volume, text] : volumes) EXPECT_EQ(fx::decibels(volume), text) << volume;

  const std::pair<double, const char*> gains[] = {{0.0, "Mute"},    {1.0, "0 dB"},    {1.005, "0 dB"},
                                                  {0.5, "-6.0 dB"}, {2.0, "+6.0 dB"}, {-0.5, "-60.0 dB"}};
  for (const auto& [gain, text] : gains) EXPECT_EQ(fx::gainLabel(gain), text) << gain;

  EXPECT_EQ(fx::speedLabel(2.0), "2x");
  EXPECT_EQ(fx::speedLabel(1.5), "1.5x");
  EXPECT_EQ(fx::shortestDecimal(2.0), "2.0");
  EXPECT_EQ(fx::shortestDecimal(0.25), "0.25");
  EXPECT_EQ(fx::shortestDecimal(0.1), "0.1");
}

TEST(FcpxmlNotation, CharactersXmlDoesNotAllowAreLeftOut) {
  EXPECT_EQ(fx::xmlText(std::string("a\x01"
                                    "b\x1F\tc\nd\re",
                                    10)),
            "ab\tc\nd\re");
  EXPECT_EQ(fx::xmlText("caf\xC3\xA9 \xF0\x9F\x8E\xAC"), "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
  // U+FFFE, a lone surrogate half, a stray continuation byte, an overlong "/".
  EXPECT_EQ(fx::xmlText("x\xEF\xBF\xBEy\xED\xA0\x80z\x80w\xC0\xAF"), "xyzw");
}

// A project with every media file and every kind of region.
struct FullProject {
  TempDir dir;
  std::shared_ptr<render::RenderState> state = std::make_shared<render::RenderState>();

  FullProject() {
    const fs::path package = dir / "Q&A demo.korvane" / "recording";
    state->media.video = package / "channel-2-display-0.mov";
    state->media.webcam = package / "channel-4-webcam-0.mov";
    state->media.microphone = package / "channel-3-microphone-0.m4a";
    state->media.systemAudio = package / "channel-1-system-audio-0.m4a";
    state->media.backgroundMusic = dir / "Q&A demo.korvane" / "bgmusic-1.m4a";
    state->duration = 12.345;
    state->audioMix.micVolume = 0.5;
    state->audioMix.systemAudioVolume = 2.0;
    state->audioMix.bgMusicVolume = 0.3;

    TimelineRegions& r = state->regions;
    ZoomRegionModel zoom;
    zoom.startTime = 1.5;
    zoom.endTime = 4.0;
    zoom.zoomScale = 2.0;
    zoom.focusX = 0.25;
    zoom.focusY = 0.75;
    r.zoomRegions = {zoom};
    TrimRegionModel trim;
    trim.startTime = 2.0;
    trim.endTime = 3.5;
    r.trimRegions = {trim};
    AnnotationModel title(EditorAnnotationType::text, 1.0, 3.0, LayerParent::canvas, 0.1, 0.1, 0.3, 0.1);
    title.text = "Hello \"world\" <&>";
    AnnotationModel arrow(EditorAnnotationType::arrow, 0.0, 1.0, LayerParent::canvas, 0.1, 0.1, 0.3, 0.1);
    r.annotations = {arrow, title};
    SpeedRegionModel fast;
    fast.startTime = 5.0;
    fast.endTime = 8.0;
    fast.speed = 1.5;
    SpeedRegionModel double_;
    double_.startTime = 9.0;
    double_.endTime = 10.0;
    double_.speed = 2.0;
    r.speedRegions = {fast, double_};
    CameraPositionModel camera;
    camera.startTime = 6.0;
    camera.endTime = 8.0;
    camera.positionX = 0.85;
    camera.positionY = 0.8;
    camera.opacity = 0.5;
    camera.size = 1.0;
    r.cameraPositions = {camera};
    AudioGainRegionModel mute;
    mute.startTime = 1.0;
    mute.endTime = 2.0;
    mute.gain = 0.0;
    AudioGainRegionModel half;
    half.startTime = 3.0;
    half.endTime = 4.0;
    half.gain = 0.5;
    r.micGainRegions = {mute, half};
    AudioGainRegionModel boost;
    boost.startTime = 2.0;
    boost.endTime = 3.0;
    boost.gain = 2.0;
    r.systemGainRegions = {boost};
  }
};

TEST(FcpxmlDocument, EveryMediaAndRegionKindFollowsTheDocumentTypeRules) {
  FullProject project;
  const fs::path out = project.dir / "out.fcpxml";
  ASSERT_FALSE(FCPXMLExporter(project.state, "Q&A <demo>").exportDocument(settingsAt(out)));
  ASSERT_TRUE(wellFormed(out)) << readFile(out);
  const std::string text = readFile(out);
  if (std::getenv("KORVANE_PRINT_FCPXML")) std::puts(text.c_str());

  // Resources: one format, five assets each naming its file in a media-rep,
  // none with a src of its own, and the one title effect.
  EXPECT_EQ(xpath(out, "string(/fcpxml/@version)"), "1.11");
  EXPECT_EQ(xpath(out, "count(/fcpxml/resources/format)"), "1");
  EXPECT_EQ(xpath(out, "string(//format/@name)"), "FFVideoFormat1920x1080p30");
  EXPECT_EQ(xpath(out, "string(//format/@frameDuration)"), "1/30s");
  EXPECT_EQ(xpath(out, "count(/fcpxml/resources/asset)"), "5");
  EXPECT_EQ(xpath(out, "count(//asset[count(media-rep[@kind='original-media' and @src])=1])"), "5");
  EXPECT_EQ(xpath(out, "count(//asset[@src])"), "0");
  EXPECT_EQ(xpath(out, "count(//asset[@duration='370/30s' and @start='0s'])"), "5");
  EXPECT_EQ(xpath(out, "count(//asset[@format])"), "2");  // the two movies
  EXPECT_EQ(xpath(out, "count(/fcpxml/resources/effect)"), "1");

  // The spine holds the screen clip alone; everything else is connected to it.
  EXPECT_EQ(xpath(out, "count(//spine/*)"), "1");
  EXPECT_EQ(xpath(out, "count(//spine/marker)"), "0");
  const std::string screen = "//spine/asset-clip[@ref='screen' and not(@lane)]";
  EXPECT_EQ(xpath(out, "count(" + screen + ")"), "1");
  const std::pair<const char*, const char*> lanes[] = {
      {"webcam", "1"}, {"mic", "-1"}, {"sysaudio", "-2"}, {"bgmusic", "-3"}};
  for (const auto& [ref, lane] : lanes)
    EXPECT_EQ(xpath(out, "count(" + screen + "/asset-clip[@ref='" + ref + "' and @lane='" + lane +
                             "' and @offset='0s' and @duration='370/30s'])"),
              "1")
        << ref;
  EXPECT_EQ(xpath(out, "string(" + screen + "/asset-clip[@ref='mic']/adjust-volume/@amount)"), "-6.02dB");
  EXPECT_EQ(xpath(out, "string(" + screen + "/asset-clip[@ref='sysaudio']/adjust-volume/@amount)"), "6.02dB");
  EXPECT_EQ(xpath(out, "string(" + screen + "/asset-clip[@ref='bgmusic']/adjust-volume/@amount)"),
            "-10.46dB");

  // Titles on lane 2 refer to the declared effect; only text annotations.
  EXPECT_EQ(xpath(out, "count(" + screen + "/title)"), "1");
  EXPECT_EQ(xpath(out, "count(//title[@ref = //effect/@id and @lane='2'])"), "1");
  EXPECT_EQ(xpath(out, "string(//title/@offset)"), "30/30s");
  EXPECT_EQ(xpath(out, "string(//title/@duration)"), "60/30s");
  EXPECT_EQ(xpath(out, "string(//title/text)"), "Hello \"world\" <&>");
  EXPECT_NE(text.find("name=\"Hello &quot;world&quot; &lt;&amp;&gt;\""), std::string::npos) << text;

  // Markers belong to the screen clip and follow its connected items, in
  // groups: speed, camera, microphone gain, system gain.
  EXPECT_EQ(xpath(out, "count(" + screen + "/marker)"), "6");
  EXPECT_EQ(
      xpath(out, "count(" + screen + "/marker[following-sibling::asset-clip or following-sibling::title])"),
      "0");
  const std::string marker = screen + "/marker";
  const std::tuple<int, const char*, const char*, const char*, const char*> markers[] = {
      {1, "150/30s", "1/30s", "Speed 1.5x", "Speed region: 1.5x, duration 3.0s"},
      {2, "270/30s", "1/30s", "Speed 2x", "Speed region: 2.0x, duration 1.0s"},
      {3, "180/30s", "60/30s", "Camera 1", "Cam pos 1: x=0.85 y=0.80 opacity=50% size=1x transition=2.0s"},
      {4, "30/30s", "1/30s", "Mic Gain: Mute", "Mic gain region 1"},
      {5, "90/30s", "1/30s", "Mic Gain: -6.0 dB", "Mic gain region 2"},
      {6, "60/30s", "1/30s", "Sys Gain: +6.0 dB", "System gain region 1"},
  };
  for (const auto& [i, start, duration, value, note] : markers) {
    const std::string m = marker + "[" + std::to_string(i) + "]";
    EXPECT_EQ(xpath(out, "string(" + m + "/@start)"), start) << i;
    EXPECT_EQ(xpath(out, "string(" + m + "/@duration)"), duration) << i;
    EXPECT_EQ(xpath(out, "string(" + m + "/@value)"), value) << i;
    EXPECT_EQ(xpath(out, "string(" + m + "/@note)"), note) << i;
  }

  // Zoom comments inside the screen clip, trim comments after it.
  EXPECT_EQ(xpath(out, "count(" + screen + "/comment())"), "2");
  EXPECT_NE(text.find("<!-- Zoom 2.0x from 45/30s to 120/30s focus(0.25,0.75) -->"), std::string::npos);
  EXPECT_EQ(xpath(out, "count(//spine/comment())"), "1");
  EXPECT_NE(text.find("<!-- Trim: 60/30s duration 45/30s -->"), std::string::npos);

  // Names and file locations are escaped and read back as they were.
  EXPECT_EQ(xpath(out, "string(//event/@name)"), "Q&A <demo>");
  EXPECT_NE(text.find("<project name=\"Q&amp;A &lt;demo&gt;\">"), std::string::npos);
  const std::string src = xpath(out, "string(//asset[@id='screen']/media-rep/@src)");
  EXPECT_EQ(src.rfind("file:///", 0), 0u) << src;
  EXPECT_NE(src.find("Q&A%20demo.korvane/recording/channel-2-display-0.mov"), std::string::npos) << src;
  EXPECT_EQ(text.back(), '>');
}

TEST(FcpxmlDocument, MusicRegionsAreConnectedClipsOnLanesOfTheirOwn) {
  TempDir dir;
  const fs::path out = dir / "music.fcpxml";
  auto state = snapshotOf(dir / "Demo.korvane" / "recording" / "screen.mov", 12.345);
  state->sessionDirectory = dir / "Demo.korvane";
  // Two regions play one file of the package (given relative to it), one
  // plays a file elsewhere whose length is unknown.
  const auto region = [](const fs::path& file, const std::string& name, double start, double end,
                         double clipStart, double volume, double fileDuration) {
    BGMusicRegionModel r;
    r.fileURL = file;
    r.fileName = name;
    r.startTime = start;
    r.endTime = end;
    r.clipStartTime = clipStart;
    r.volume = volume;
    r.fileDuration = fileDuration;
    return r;
  };
  state->regions.musicRegions = {
      region("music/song.m4a", "Song & Dance", 1.0, 4.0, 2.0, 0.5, 30.0),
      region(dir / "elsewhere" / "jingle.wav", "", 5.0, 6.5, 0.0, 1.0, 0.0),
      region("music/song.m4a", "Song & Dance", 8.0, 12.0, 10.0, 0.3, 30.0),
  };
  ASSERT_FALSE(FCPXMLExporter(state, "Demo").exportDocument(settingsAt(out)));
  ASSERT_TRUE(wellFormed(out)) << readFile(out);

  // One audio asset per file, lasting the file (or as far as it is read).
  EXPECT_EQ(xpath(out, "count(//asset[starts-with(@id, 'music')])"), "2");
  const std::string song = "//asset[@id='music1']";
  EXPECT_EQ(xpath(out, "string(" + song + "/@name)"), "Song & Dance");
  EXPECT_EQ(xpath(out, "string(" + song + "/@duration)"), "900/30s");
  EXPECT_EQ(xpath(out, "string(" + song + "/@hasAudio)") + xpath(out, "string(" + song + "/@hasVideo)"),
            "10");
  EXPECT_EQ(xpath(out, "count(" + song + "/@format)"), "0");
  const std::string songSrc = xpath(out, "string(" + song + "/media-rep/@src)");
  EXPECT_EQ(songSrc.rfind("file:///", 0), 0u) << songSrc;
  EXPECT_TRUE(songSrc.ends_with("/Demo.korvane/music/song.m4a")) << songSrc;
  EXPECT_EQ(xpath(out, "string(//asset[@id='music2']/@name)"), "jingle.wav");
  EXPECT_EQ(xpath(out, "string(//asset[@id='music2']/@duration)"), "45/30s");
  EXPECT_TRUE(xpath(out, "string(//asset[@id='music2']/media-rep/@src)").ends_with("/elsewhere/jingle.wav"));

  // Connected to the screen clip, each on a lane of its own below the
  // others, before the markers.
  const std::string screen = "//spine/asset-clip[@ref='screen']";
  EXPECT_EQ(xpath(out, "count(//spine/*)"), "1");
  EXPECT_EQ(xpath(out, "count(" + screen + "/asset-clip[starts-with(@ref, 'music')])"), "3");
  const std::tuple<const char*, const char*, const char*, const char*, const char*> clips[] = {
      {"music1", "30/30s", "60/30s", "90/30s", "-6.02dB"},
      {"music2", "150/30s", "0/30s", "45/30s", "0.00dB"},
      {"music1", "240/30s", "300/30s", "120/30s", "-10.46dB"},
  };
  int lane = -3;
  for (const auto& [ref, offset, start, duration, amount] : clips) {
    const std::string clip = screen + "/asset-clip[@lane='" + std::to_string(lane--) + "']";
    SCOPED_TRACE(clip);
    EXPECT_EQ(xpath(out, "string(" + clip + "/@ref)"), ref);
    EXPECT_EQ(xpath(out, "string(" + clip + "/@offset)"), offset);
    EXPECT_EQ(xpath(out, "string(" + clip + "/@start)"), start);
    EXPECT_EQ(xpath(out, "string(" + clip + "/@duration)"), duration);
    EXPECT_EQ(xpath(out, "string(" + clip + "/adjust-volume/@amount)"), amount);
    EXPECT_EQ(xpath(out, "count(" + clip + "/@format)"), "0");
  }
  // Every clip refers to a declared asset.
  EXPECT_EQ(xpath(out, "count(//asset-clip[not(@ref = //asset/@id)])"), "0");
}

// From the editor: a music region's file is one clip over the region's span, whether the region was
// imported in the open editor or loaded with the project (both leave its file in the single music
// field too); only a project without regions has the whole-length background-music clip.
TEST(FcpxmlDocument, FromTheEditorAMusicFileIsWholeLengthOnlyWithoutRegions) {
  TempDir sources;
  test::writeAudio(sources / "Song.m4a", 2.0);
  struct Case {
    const char* name;
    bool region;  // imported at 1 s, else named as the project's single music file
    bool reopen;
  };
  const Case cases[] = {{"a region imported in the open editor", true, false},
                        {"a region loaded with the project", true, true},
                        {"the single music file of a project without regions", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeMovie(dir / "recording" / "channel-2-display-0.mov", 4.0);
    if (!c.region) {
      fs::copy_file(sources / "Song.m4a", dir / "bgmusic-0000AAAA.m4a");
      ProjectData project;
      project.bgMusicFilename = "bgmusic-0000AAAA.m4a";
      writeProjectFile(dir / "project.json", project);
    }
    auto opened = test::openEditor(dir.path());
    if (c.region) {
      bool imported = false;
      opened->state->importBackgroundMusic(sources / "Song.m4a", 1.0,
                                           [&](std::optional<Uuid> id) { imported = id.has_value(); });
      ASSERT_TRUE(test::pumpUntil([&] { return imported; }));
    }
    if (c.reopen) {
      ASSERT_TRUE(opened->state->saveProject());
      opened.reset();
      opened = test::openEditor(dir.path());
    }
    ASSERT_EQ(opened->state->musicRegions().size(), c.region ? 1u : 0u);
    ASSERT_TRUE(opened->state->bgMusicURL()) << "the single music field names the file either way";

    const fs::path out = dir / "project.fcpxml";
    ASSERT_FALSE(FCPXMLExporter(opened->state->makeRenderState(), "Demo").exportDocument(settingsAt(out)));
    ASSERT_TRUE(wellFormed(out)) << readFile(out);
    const std::string screen = "//spine/asset-clip[@ref='screen']";
    EXPECT_EQ(xpath(out, "count(//asset[@id='bgmusic'])"), c.region ? "0" : "1");
    EXPECT_EQ(xpath(out, "count(//asset-clip[@ref='bgmusic'])"), c.region ? "0" : "1");
    EXPECT_EQ(xpath(out, "count(//asset-clip[starts-with(@ref, 'music')])"), c.region ? "1" : "0");
    const std::string music = screen + "/asset-clip[@lane='-3']";
    EXPECT_EQ(xpath(out, "string(" + music + "/@offset)"), c.region ? "30/30s" : "0s");
    EXPECT_EQ(xpath(out, "string(" + music + "/@duration)"),
              c.region ? "60/30s" : xpath(out, "string(//sequence/@duration)"));
  }
}

TEST(FcpxmlDocument, OnlyAScreenMovie) {
  TempDir dir;
  const fs::path out = dir / "only.fcpxml";
  auto state = snapshotOf(dir / "screen.mov", 2.0);
  ASSERT_FALSE(FCPXMLExporter(state, "Demo").exportDocument(settingsAt(out, 60)));
  ASSERT_TRUE(wellFormed(out));
  EXPECT_EQ(xpath(out, "count(//asset)"), "1");
  EXPECT_EQ(xpath(out, "count(//effect)"), "0");
  EXPECT_EQ(xpath(out, "string(//sequence/@duration)"), "120/60s");
  EXPECT_EQ(xpath(out, "count(//spine/asset-clip/node())"), "0");
  EXPECT_EQ(xpath(out, "string(//format/@name)"), "FFVideoFormat1920x1080p60");
}

TEST(FcpxmlDocument, AHiddenWebcamIsDeclaredButNotPlaced) {
  TempDir dir;
  const fs::path out = dir / "hidden.fcpxml";
  auto state = snapshotOf(dir / "screen.mov", 2.0);
  state->media.webcam = dir / "webcam.mov";
  state->webcam.showWebcam = false;
  ASSERT_FALSE(FCPXMLExporter(state, "Demo").exportDocument(settingsAt(out)));
  EXPECT_EQ(xpath(out, "count(//asset[@id='webcam'])"), "1");
  EXPECT_EQ(xpath(out, "count(//asset-clip[@ref='webcam'])"), "0");
}

TEST(FcpxmlDocument, ControlCharactersAndLineBreaksSurviveReading) {
  TempDir dir;
  const fs::path out = dir / "text.fcpxml";
  auto state = snapshotOf(dir / "screen.mov", 5.0);
  AnnotationModel title(EditorAnnotationType::text, 0.0, 1.0, LayerParent::canvas, 0.1, 0.1, 0.3, 0.1);
  title.text = std::string("first\x01 line\nsecond\x1B line");
  state->regions.annotations = {title};
  ASSERT_FALSE(FCPXMLExporter(state, std::string("Bell\x07 demo")).exportDocument(settingsAt(out)));
  ASSERT_TRUE(wellFormed(out)) << readFile(out);
  EXPECT_EQ(xpath(out, "string(//title/@name)"), "first line\nsecond line");
  EXPECT_EQ(xpath(out, "string(//title/text)"), "first line\nsecond line");
  EXPECT_EQ(xpath(out, "string(//project/@name)"), "Bell demo");
  EXPECT_NE(readFile(out).find("name=\"first line&#10;second line\""), std::string::npos) << readFile(out);
}

TEST(FcpxmlWriting, NoVideoWritesNothing) {
  TempDir dir;
  const fs::path out = dir / "none.fcpxml";
  auto state = std::make_shared<render::RenderState>();
  const std::optional<ex::ExportError> error = FCPXMLExporter(state, "Demo").exportDocument(settingsAt(out));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), "No video to export");
  EXPECT_FALSE(fs::exists(out));
}

TEST(FcpxmlWriting, AFailedWriteKeepsTheEarlierFile) {
  FullProject project;
  const fs::path out = project.dir / "kept.fcpxml";
  writeFile(out, "earlier");

  // The file system refuses to let the process write more than 64 bytes.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<ex::ExportError> error =
      FCPXMLExporter(project.state, "Demo").exportDocument(settingsAt(out));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, oldHandler);

  ASSERT_TRUE(error) << readFile(out).size();
  EXPECT_NE(error->description().find(out.string()), std::string::npos) << error->description();
  EXPECT_EQ(readFile(out), "earlier");
  for (const auto& entry : fs::directory_iterator(project.dir.path()))
    EXPECT_TRUE(entry.path() == out) << "left behind: " << entry.path();

  // A place that cannot be written (a folder in the file's place, a folder that is a file):
  // the error names the file.
  fs::create_directory(project.dir / "folder.fcpxml");
  writeFile(project.dir / "notAFolder", "x");
  for (const fs::path& refused : {project.dir / "folder.fcpxml", project.dir / "notAFolder" / "out.fcpxml"}) {
    const auto refusal = FCPXMLExporter(project.state, "Demo").exportDocument(settingsAt(refused));
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->description().find(refused.string()), std::string::npos) << refusal->description();
  }
  // A later export replaces the file.
  ASSERT_FALSE(FCPXMLExporter(project.state, "Demo").exportDocument(settingsAt(out)));
  EXPECT_TRUE(wellFormed(out));
}

}  // namespace
}  // namespace korvane::test
