// bench_import_shapes [--in DIR]: reads files as large as their readers take (16 MB) and of the
// shapes that cost most to read, each in a process of its own that prints its CPU time and peak
// memory, beside a reference run the same way: nlohmann::json::parse of the same file alone.
//  - A Screen Studio bundle's project.json, imported: empty scenes, one mask of many rectangles,
//    many slices, many small masks, and a list nested as deep as the text goes under a key no
//    record lists.
//  - A recording's metadata.json, as the editor reads it when it opens the recording and as the
//    import reads it inside a bundle: many recorders (display ones, and empty ones), one
//    recorder's many sessions, a configuration of many keys, a list nested as deep as the text
//    goes, and a long list of numbers under a key no record lists.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/screen_studio_importer.h"
#include "model/json_io.h"
#include "model/recording_metadata.h"
#include "support/media_fixtures.h"
#include "support/process_figures.h"

namespace fs = std::filesystem;
using korvane::bench::cpuSeconds;
using korvane::bench::loadAverage;
using korvane::bench::peakMB;
using korvane::bench::runSelf;

namespace {

// `head`, then item(0), item(1), … as many as fit with `tail` in the readers' 16 MB; sets `count`.
std::string filled(const std::string& head, const std::function<std::string(std::size_t)>& item,
                   const std::string& tail, std::size_t& count) {
  const std::size_t limit = korvane::json::kMaxDocumentBytes - tail.size();
  std::string out = head;
  out.reserve(korvane::json::kMaxDocumentBytes);
  for (count = 0;; ++count) {
    const std::string next = item(count);
    if (out.size() + next.size() > limit) break;
    out += next;
  }
  if (count > 0 && out.back() == ',') out.pop_back();
  out += tail;
  return out;
}

std::string filled(const std::string& head, const std::string& item, const std::string& tail,
                   std::size_t& count) {
  return filled(
      head, [&](std::size_t) { return item; }, tail, count);
}

struct Shape {
  const char* name = "";
  const char* file = "project.json";  // in the bundle
  std::string text;
  std::size_t count = 0;
};

// The index-th shape; nothing past the last.
std::optional<Shape> shape(int index) {
  static_assert(korvane::kMaxRecordingMetadataBytes == korvane::json::kMaxDocumentBytes);
  const std::string body = R"({"json":{"config":{},"scenes":[)";
  Shape s;
  switch (index) {
    case 0:
      s.name = "empty scenes";
      s.text = filled(body, "{},", "]}}", s.count);
      return s;
    case 1:
      s.name = "one mask's rectangles";
      s.text = filled(body + R"({"masks":[{"type":"highlight","startTime":0,"endTime":1,"bounds":[)",
                      R"({"x":1,"y":2,"width":3,"height":4},)", "]}]}]}}", s.count);
      return s;
    case 2:
      s.name = "slices";
      s.text = filled(body + R"({"slices":[)", R"({"timeScale":1,"volume":1},)", "]}]}}", s.count);
      return s;
    case 3:
      s.name = "small masks";
      s.text = filled(
          body + R"({"masks":[)",
          R"({"type":"highlight","startTime":0,"endTime":1,"bounds":[{"x":1,"y":2,"width":3,"height":4}]},)",
          "]}]}}", s.count);
      return s;
    case 4:
      s.name = "nested lists under a key no record lists";
      s.text = filled(R"({"json":{"config":{},"scenes":[],"more":)", "[", "", s.count);
      return s;
    default:
      break;
  }
  s.file = "recording/metadata.json";
  const std::string display = R"({"id":"channel-2-display","type":"display",)";
  switch (index) {
    case 5:
      s.name = "display recorders";
      s.text =
          filled(R"({"recorders":[)",
                 display + R"("sessions":[{"bounds":{"x":0,"y":0,"width":1,"height":1}}]},)", "]}", s.count);
      return s;
    case 6:
      s.name = "empty recorders";
      s.text = filled(R"({"recorders":[)", "{},", "]}", s.count);
      return s;
    case 7:
      s.name = "one recorder's sessions";
      s.text =
          filled(R"({"recorders":[)" + display + R"("sessions":[)", R"({"durationMs":1},)", "]}]}", s.count);
      return s;
    case 8:
      s.name = "a configuration of many keys";
      s.text = filled(R"({"recorders":[)" + display + R"("configuration":{)",
                      [](std::size_t i) { return "\"k" + std::to_string(i) + "\":{},"; }, "}}]}", s.count);
      return s;
    case 9:
      s.name = "nested lists";
      s.text = filled(R"({"recorders":[],"more":)", "[", "", s.count);
      return s;
    case 10:
      s.name = "numbers under a key no record lists";
      s.text = filled(R"({"sessions":[{"unixStartMs":1,"samples":[)", "0,", "]}]}", s.count);
      return s;
    default:
      return std::nullopt;
  }
}

// The child's work: "import BUNDLE WORKING", "editor FILE -" or "parse FILE -"; prints its figures
// and outcome.
int child(std::string_view what, const char* first, const char* second) {
  std::string outcome;
  const char* label = "import:";
  if (what == "parse") {
    label = "reference, json::parse:";
    const std::string text = korvane::json::readRegularFile(first);
    try {
      const nlohmann::json tree = nlohmann::json::parse(text);
      outcome = "parsed";
    } catch (const std::exception&) {
      outcome = "not JSON";
    }
  } else if (what == "editor") {
    // All the editor reads of the file when it opens the recording.
    label = "editor:";
    const korvane::RecordingMetadataSummary summary = korvane::readRecordingMetadata(first);
    outcome = summary.captureArea ? "a captured area" : "no captured area";
  } else {
    try {
      const korvane::ImportReport report =
          korvane::screenstudio::importBundle(first, second, std::time(nullptr));
      outcome =
          "imported, " + std::to_string(report.imported.size() + report.partial.size()) + " report lines";
    } catch (const std::exception& error) {
      outcome = "refused: " + std::string(error.what()).substr(0, 60) + "…";
    }
  }
  std::printf("  %-24s %6.2f s CPU, %7.1f MB peak  (%s)\n", label, cpuSeconds(), peakMB(), outcome.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--child") return child(argv[2], argv[3], argv[4]);
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--in") {
      base = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--in DIR]\n", argv[0]);
      return 2;
    }
  }
  const fs::path root = base / ("korvane-bench-import-shapes-" + std::to_string(::getpid()));
  const fs::path bundle = root / "Shape.screenstudio";
  fs::create_directories(bundle / "recording");
  korvane::test::MovieSpec spec;
  spec.frames = 10;
  if (const std::string error =
          korvane::test::writeIndexedMovie(bundle / "recording" / "channel-2-display-0.mp4", spec);
      !error.empty()) {
    std::fprintf(stderr, "cannot write the screen movie: %s\n", error.c_str());
    return 1;
  }
  const std::string project = R"({"json":{"config":{},"scenes":[]}})";
  std::printf("load average %s\n", loadAverage().c_str());
  int status = 0;
  const std::string self = "bench_import_shapes";
  auto run = [&](std::vector<std::string> arguments, const char* what) {
    arguments.insert(arguments.begin(), {self, "--child"});
    if (runSelf(arguments)) return;
    std::printf("  %s crashed\n", what);
    status = 1;
  };
  for (int index = 0;; ++index) {
    std::optional<Shape> made = shape(index);
    if (!made) break;
    const fs::path file = bundle / made->file;
    {
      std::ofstream(bundle / "project.json", std::ios::binary | std::ios::trunc) << project;
      std::error_code ignored;
      fs::remove(bundle / "recording" / "metadata.json", ignored);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << made->text;
    }
    std::printf("%s: %s, %zu items, %.1f MB\n", made->file, made->name, made->count,
                static_cast<double>(made->text.size()) / (1 << 20));
    made.reset();
    run({"import", bundle.string(), (root / "Working").string()}, "the import");
    if (file.filename() == "metadata.json") run({"editor", file.string(), "-"}, "the editor's reading");
    run({"parse", file.string(), "-"}, "the reference");
    std::error_code ignored;
    fs::remove_all(root / "Working", ignored);
  }
  std::printf("load average %s\n", loadAverage().c_str());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
