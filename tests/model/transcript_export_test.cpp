#include "model/transcript_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/temp_dir.h"

namespace korvane {
namespace {

using namespace transcript_export;

TranscriptData withSegments(std::vector<TranscriptSegment> segments) {
  TranscriptData t;
  t.words = {{"unused", 0, 1, 1}};
  t.segments = std::move(segments);
  return t;
}

TranscriptData example() {
  return withSegments(
      {{"Hello there.", 0, 900, {0, 1}, std::nullopt}, {"So we begin ", 1500, 6600, {2, 3, 4}, "A"}});
}

TEST(TranscriptExport, Timestamps) {
  struct Case {
    double ms;
    const char* srt;
  } cases[] = {
      {0, "00:00:00,000"},
      {900, "00:00:00,900"},
      {6600, "00:00:06,600"},
      {3723004.9, "01:02:03,004"},
      {-250, "00:00:00,000"},
      {360000000, "100:00:00,000"},
      {999.9, "00:00:00,999"},
      {1234.99, "00:00:01,234"},
      {3600000, "01:00:00,000"},
      {std::nan(""), "00:00:00,000"},
      {-std::numeric_limits<double>::infinity(), "00:00:00,000"},
      {std::numeric_limits<double>::infinity(), "277777777777:46:40,000"},
      {1e300, "277777777777:46:40,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(srtTimestamp(c.ms), c.srt) << c.ms;
  // WebVTT writes the same with a full stop.
  EXPECT_EQ(renderVTT(withSegments({{"x", 1234.99, 3723004.9, {}, {}}})),
            "WEBVTT\n\n00:00:01.234 --> 01:02:03.004\nx\n\n");
}

TEST(TranscriptExport, TheWorkedExampleByteForByte) {
  EXPECT_EQ(renderTXT(example()), "Hello there.\nSo we begin");
  EXPECT_EQ(renderSRT(example()),
            "1\n00:00:00,000 --> 00:00:00,900\nHello there.\n\n"
            "2\n00:00:01,500 --> 00:00:06,600\nSo we begin\n\n");
  EXPECT_EQ(renderVTT(example()),
            "WEBVTT\n\n"
            "00:00:00.000 --> 00:00:00.900\nHello there.\n\n"
            "00:00:01.500 --> 00:00:06.600\nSo we begin\n\n");
}

TEST(TranscriptExport, EmptyAndBlankSegments) {
  const TranscriptData none = withSegments({});
  EXPECT_EQ(renderTXT(none), "");
  EXPECT_EQ(renderSRT(none), "");
  EXPECT_EQ(renderVTT(none), "WEBVTT\n\n");

  // A blank text (empty, or white space of any kind) is no caption: no format has it, and the
  // SRT numbers count the captions only. A start after its end is written as stored.
  const TranscriptData blank = withSegments({{" \n\t\u00a0\u3000", 1000, 2000, {}, {}},
                                             {"\u2028 last \u2029", 6000, 5000, {}, {}},
                                             {"", 7000, 8000, {}, {}},
                                             {"end", 8000, 9000, {}, {}}});
  EXPECT_EQ(renderTXT(blank), "last\nend");
  EXPECT_EQ(renderSRT(blank),
            "1\n00:00:06,000 --> 00:00:05,000\nlast\n\n"
            "2\n00:00:08,000 --> 00:00:09,000\nend\n\n");
  EXPECT_EQ(renderVTT(blank),
            "WEBVTT\n\n00:00:06.000 --> 00:00:05.000\nlast\n\n00:00:08.000 --> 00:00:09.000\nend\n\n");
  const TranscriptData allBlank = withSegments({{"  ", 0, 1000, {}, {}}});
  EXPECT_EQ(renderSRT(allBlank), "");
  EXPECT_EQ(renderVTT(allBlank), "WEBVTT\n\n");
}

TEST(TranscriptExport, InnerLinesStayButNeverEndACueEarly) {
  // An inner line break stays in every format; a blank line (or one of spaces) inside a
  // cue would end it, so SRT and WebVTT leave it out; carriage returns become line feeds.
  const TranscriptData t = withSegments({{"one\r\n\r\n  \ntwo\rthree", 0, 1000, {}, {}}});
  EXPECT_EQ(renderTXT(t), "one\n\n  \ntwo\nthree");
  EXPECT_EQ(renderSRT(t), "1\n00:00:00,000 --> 00:00:01,000\none\ntwo\nthree\n\n");
  EXPECT_EQ(renderVTT(t), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\none\ntwo\nthree\n\n");
}

TEST(TranscriptExport, WebVTTEscapesMarkup) {
  const TranscriptData t = withSegments({{"a <b>bold</b> & x --> y", 0, 1000, {}, {}}});
  EXPECT_EQ(renderVTT(t),
            "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na &lt;b&gt;bold&lt;/b&gt; &amp; x --&gt; y\n\n");
  // SubRip and plain text keep the text as it is.
  EXPECT_EQ(renderTXT(t), "a <b>bold</b> & x --> y");
}

TEST(TranscriptExport, TheExtensionChoosesTheFormat) {
  struct Case {
    const char* chosen;
    const char* file;
    Format format;
  } cases[] = {
      {"/d/transcript.srt", "/d/transcript.srt", Format::srt},
      {"/d/transcript.SRT", "/d/transcript.SRT", Format::srt},
      {"/d/t.VtT", "/d/t.VtT", Format::vtt},
      {"/d/transcript", "/d/transcript.txt", Format::text},
      {"/d/transcript.md", "/d/transcript.txt", Format::text},
      {"/d/transcript.TXT", "/d/transcript.txt", Format::text},
  };
  for (const Case& c : cases) {
    const Target target = targetFor(c.chosen);
    EXPECT_EQ(target.file, c.file) << c.chosen;
    EXPECT_EQ(target.format, c.format) << c.chosen;
  }
}

TEST(TranscriptExport, WritingReplacesTheFileOrFailsNamingIt) {
  test::TempDir dir;
  const auto file = dir / "out.srt";
  {
    std::FILE* old = std::fopen(file.c_str(), "w");
    std::fputs("an older and much longer file than the export\n", old);
    std::fclose(old);
  }
  writeExport(file, example(), Format::srt);
  std::FILE* in = std::fopen(file.c_str(), "r");
  std::string read(4096, '\0');
  read.resize(std::fread(read.data(), 1, read.size(), in));
  std::fclose(in);
  EXPECT_EQ(read, renderSRT(example()));

  try {
    writeExport(dir / "missing" / "out.txt", example(), Format::text);
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("out.txt"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace korvane
