// bench_voices [--in DIR]: opens a voice library of one voice whose index.json is damaged and as
// large as the reader takes (16 MB): all "[", all "{", names by the hundred thousand that match no
// voice, and a list of empty records. Each opening runs in a process of its own and prints its CPU
// time and peak memory, beside two references run the same way: reading the file alone, and
// nlohmann::json::parse of it (where the opening used to start).

#include <QtGlobal>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/json_io.h"
#include "support/process_figures.h"
#include "tts/voice_library.h"

extern char** environ;

namespace fs = std::filesystem;
using korvane::bench::cpuSeconds;
using korvane::bench::peakMB;
using korvane::bench::runSelf;

namespace {

constexpr const char* kVoiceId = "0A1B2C3D-0000-4000-8000-000000000001";

// The index-th damaged index, with its name; nothing past the last.
std::optional<std::pair<const char*, std::string>> damage(int index) {
  const std::size_t most = korvane::json::kMaxDocumentBytes - 100;
  std::string text;
  switch (index) {
    case 0:
      return std::pair{"16 MB of [", std::string(most, '[')};
    case 1:
      return std::pair{"16 MB of {", std::string(most, '{')};
    case 2:
      text = "[";
      while (text.size() < most) text += R"({"name": "Ghost"},)";
      return std::pair{"names that match no voice, cut short", text};
    case 3:
      text = "[";
      while (text.size() < most) text += "{},";
      text += "{}]";
      return std::pair{"a list of empty records", text};
    default:
      return std::nullopt;
  }
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The child's work on the library at `root`: "open", "read" or "parse"; prints its figures.
int child(std::string_view what, const fs::path& root) {
  std::string outcome;
  // The process's own start, measured before the work.
  const double startCpu = cpuSeconds();
  const double startPeak = peakMB();
  if (what == "open") {
    qInstallMessageHandler(quiet);
    korvane::tts::VoiceLibrary library(root);
    outcome = std::to_string(library.voices().size()) + " voice(s) listed";
  } else if (what == "read") {
    outcome = std::to_string(korvane::json::readRegularFile(root / "index.json").size()) + " bytes";
  } else {
    const std::string text = korvane::json::readRegularFile(root / "index.json");
    try {
      const nlohmann::json tree = nlohmann::json::parse(text);
      outcome = tree.is_discarded() ? "not JSON" : "parsed";
    } catch (const std::exception&) {
      outcome = "not JSON";
    }
  }
  const char* label = what == "open"   ? "opening (rebuild):"
                      : what == "read" ? "reference, read alone:"
                                       : "reference, json::parse:";
  std::printf("  %-25s %6.2f s CPU, %7.1f MB peak (process start: %.2f s, %.1f MB)  %s\n", label,
              cpuSeconds(), peakMB(), startCpu, startPeak, outcome.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--child") return child(argv[2], argv[3]);
  fs::path base = fs::temp_directory_path();
  if (argc == 3 && std::string_view(argv[1]) == "--in") {
    base = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--in DIR]\n", argv[0]);
    return 2;
  }
  const fs::path root = base / ("korvane-bench-voices-" + std::to_string(::getpid()));
  int status = 0;
  for (int index = 0;; ++index) {
    std::string name;
    {
      auto made = damage(index);
      if (!made) break;
      name = made->first;
      std::error_code ignored;
      fs::remove_all(root, ignored);
      fs::create_directories(root / kVoiceId);
      std::ofstream(root / kVoiceId / "reference.wav") << "not audio";
      std::ofstream(root / "index.json", std::ios::binary) << made->second;
      std::printf("%s: %.1f MB\n", name.c_str(), static_cast<double>(made->second.size()) / (1 << 20));
    }
    for (const char* what : {"open", "read", "parse"}) {
      if (!runSelf({"bench_voices", "--child", what, root.string()})) {
        std::printf("  %s crashed\n", what);
        status = 1;
      }
      if (std::string_view(what) == "open") {
        // The opening renamed the damaged index; the references read it again.
        for (const auto& entry : fs::directory_iterator(root))
          if (entry.path().filename().string().starts_with("index.json.bad-"))
            fs::rename(entry.path(), root / "index.json");
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
