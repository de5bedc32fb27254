// The voice library's index.json, read as the library opens: a damaged one is kept aside and
// the list rebuilt; whatever is listed names a voice folder inside the library.

#include <QtGlobal>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tts/voice_library.h"

namespace {

namespace fs = std::filesystem;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

fs::path libraryRoot() {
  const char* temporary = std::getenv("TMPDIR");
  return fs::path(temporary && *temporary ? temporary : "/tmp") /
         ("korvane-fuzz-voices-" + std::to_string(::getpid()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane::tts;
  static const fs::path root = [] {
    qInstallMessageHandler(quiet);
    return libraryRoot();
  }();
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::create_directories(root);
  std::ofstream(root / "index.json", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  VoiceLibrary library(root);
  for (const VoiceLibrary::Voice& voice : library.voices()) {
    const auto folder = library.folderOf(voice.id);
    if (!folder || folder->parent_path() != root) throw std::logic_error("a voice names a folder elsewhere");
    (void)library.isEncoded(voice);
  }
  (void)library.takeRecoveryNote();
  return 0;
}
