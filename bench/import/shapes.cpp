// bench_import_shapes [--in DIR]: imports Screen Studio bundles whose project.json is as large
// as the reader takes (16 MB) and of the shapes that cost most to read: empty scenes, one mask
// of many rectangles, many slices, many small masks, and a list nested as deep as the text goes
// under a key no record lists. Each import runs in a process of its own, which prints its CPU
// time and peak memory beside a reference run the same way: nlohmann::json::parse of the same
// file alone, without the import.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/screen_studio_importer.h"
#include "model/json_io.h"
#include "support/media_fixtures.h"
#include "support/process_figures.h"

extern char** environ;

namespace fs = std::filesystem;
using korvane::bench::cpuSeconds;
using korvane::bench::peakMB;
using korvane::bench::runSelf;

namespace {

// `head`, then `item` as many times as fit with `tail` in the reader's 16 MB; sets `count`.
std::string filled(const std::string& head, const std::string& item, const std::string& tail,
                   std::size_t& count) {
  const std::size_t room = korvane::json::kMaxDocumentBytes - head.size() - tail.size();
  count = room / item.size();
  std::string out = head;
  out.reserve(korvane::json::kMaxDocumentBytes);
  for (std::size_t i = 0; i < count; ++i) out += item;
  if (count > 0 && item.back() == ',') out.pop_back();
  out += tail;
  return out;
}

struct Shape {
  const char* name = "";
  std::string text;
  std::size_t count = 0;
};

// The index-th shape; nothing past the last.
std::optional<Shape> shape(int index) {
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
      return std::nullopt;
  }
}

// The child's work: "import BUNDLE WORKING" or "parse FILE -"; prints its figures and outcome.
int child(std::string_view what, const char* first, const char* second) {
  std::string outcome;
  if (what == "parse") {
    const std::string text = korvane::json::readRegularFile(first);
    try {
      const nlohmann::json tree = nlohmann::json::parse(text);
      outcome = "parsed";
    } catch (const std::exception&) {
      outcome = "not JSON";
    }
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
  std::printf("  %-24s %6.2f s CPU, %7.1f MB peak  (%s)\n",
              what == "parse" ? "reference, json::parse:" : "import:", cpuSeconds(), peakMB(),
              outcome.c_str());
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
  int status = 0;
  for (int index = 0;; ++index) {
    std::size_t bytes = 0;
    std::string name;
    std::size_t count = 0;
    {
      std::optional<Shape> made = shape(index);
      if (!made) break;
      std::ofstream out(bundle / "project.json", std::ios::binary | std::ios::trunc);
      out << made->text;
      bytes = made->text.size();
      name = made->name;
      count = made->count;
    }
    std::printf("%s: %zu items, %.1f MB\n", name.c_str(), count, static_cast<double>(bytes) / (1 << 20));
    const std::string self = "bench_import_shapes";
    if (!runSelf({self, "--child", "import", bundle.string(), (root / "Working").string()})) {
      std::printf("  the import crashed\n");
      status = 1;
    }
    if (!runSelf({self, "--child", "parse", (bundle / "project.json").string(), "-"})) {
      std::printf("  the reference crashed\n");
      status = 1;
    }
    std::error_code ignored;
    fs::remove_all(root / "Working", ignored);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
