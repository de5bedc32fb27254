// bench_import [--files N] [--folders F] [--in DIR]: imports a Screen Studio bundle holding a
// small screen movie and N small files spread over F folders (default 100000 over 100), made
// in DIR (default: the temporary folder), into a working folder beside it, and prints the
// import's time. The bundle is made and flushed to disk before the clock starts.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "import/screen_studio_importer.h"
#include "support/media_fixtures.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  int files = 100000;
  int folders = 100;
  fs::path base = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--files") {
      files = std::atoi(argv[i + 1]);
    } else if (option == "--folders") {
      folders = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--in") {
      base = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--folders F] [--in DIR]\n", argv[0]);
      return 2;
    }
  }
  const fs::path root = base / ("korvane-bench-import-" + std::to_string(::getpid()));
  const fs::path bundle = root / "Many.screenstudio";
  const fs::path recording = bundle / "recording";
  fs::create_directories(recording);
  std::ofstream(bundle / "project.json") << R"({"json": {"config": {}, "scenes": []}})";
  korvane::test::MovieSpec spec;
  spec.frames = 10;
  if (const std::string error = korvane::test::writeIndexedMovie(recording / "channel-2-display-0.mp4", spec);
      !error.empty()) {
    std::fprintf(stderr, "cannot write the screen movie: %s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < files; ++i) {
    const fs::path folder = recording / ("cursors-" + std::to_string(i % folders));
    if (i < folders) fs::create_directories(folder);
    std::ofstream(folder / (std::to_string(i) + ".png")) << "a small file of " << i;
  }
  ::sync();

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  try {
    const korvane::ImportReport report =
        korvane::screenstudio::importBundle(bundle, root / "Working", std::time(nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("import of %d small files in %d folders: %.2f s\n", files, folders, seconds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the import failed: %s\n", error.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
