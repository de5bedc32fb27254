#pragma once

// The user's cloned voices: Voices/index.json lists them, and each has a folder named by its id
// holding reference.wav (a byte copy of the chosen file), once encoded its five conditioning
// tensor files and metadata.json with the encoding's version.
//
// Links in the library are never followed: a voice folder that is a symbolic link is not
// listed, has no folder (folderOf), is never encoded and nothing is removed or written through it.
//
// Ids become folder names, so only canonical upper-case UUID text (and "_inline-" plus 8
// upper-case hexadecimal digits for the temporary folders of a one-off reference) is accepted;
// any other id names no folder.
//
// An index that cannot be read or decoded is kept aside as index.json.bad-<time> and the list is
// rebuilt from the voice folders (keeping what can still be read of the old records); the log
// and takeRecoveryNote() (for the user) say so once. A change whose index cannot be saved is rolled back.
//
// Safe to use from any thread: the list and the index file are kept under one lock. The
// application's library (shared()) is opened on a thread of its own, so that rebuilding a damaged
// index never holds up the caller; its calls that need the list wait until it is open. The calls
// on a voice's folder do not wait: the opening removes only "_inline-" folders that a crash left,
// never one whose id folderOf() has named (a one-off encoding may be writing it meanwhile).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane::tts {

class VoiceLibrary {
 public:
  struct Voice {
    std::string id;
    std::string name;
    std::string sourceFileName;
    std::chrono::sys_seconds createdAt{};
    std::optional<double> sampleRate;
    std::optional<double> durationSeconds;

    friend bool operator==(const Voice&, const Voice&) = default;
  };

  // The five tensor files of an encoded voice, in their fixed order.
  static constexpr std::array<const char*, 5> conditioningFileNames = {
      "speaker_emb.bin", "cond_prompt_tokens.bin", "flow_prompt_token.bin", "flow_prompt_feat.bin",
      "flow_speaker_embedding.bin"};
  // Their sizes in bytes: [1, 256] and [1, 314, 80] floats, [1, 150] and [1, 157] integers, [1, 192]
  // floats, four bytes each.
  static constexpr std::array<std::uintmax_t, 5> conditioningFileBytes = {1024, 600, 628, 100480, 768};
  static constexpr int kPipelineVersion = 6;
  static constexpr std::string_view kInlinePrefix = "_inline-";

  // The library under the user's data folder (XDG): <data>/Velmora/Korvane/Voices. Made on first use.
  static VoiceLibrary& shared();
  static std::filesystem::path defaultRoot();

  // Opens (and creates) the library at `root`: reads index.json, rebuilding a damaged one, and
  // removes temporary "_inline-" folders that a crash left (those of ids folderOf() has named
  // stay).
  explicit VoiceLibrary(std::filesystem::path root);
  // The same in the background: `start` is handed the opening to run on another thread (none: a
  // thread of the library's own, joined when it is destroyed). voices(), voice(), add(), remove()
  // and takeRecoveryNote() wait until it has run.
  using Starter = std::function<void(std::function<void()> open)>;
  VoiceLibrary(std::filesystem::path root, Starter start);
  ~VoiceLibrary();
  VoiceLibrary(const VoiceLibrary&) = delete;
  VoiceLibrary& operator=(const VoiceLibrary&) = delete;

  bool isOpen() const;
  // Calls `done` once the library is open: at once (on the caller's thread) when it is, else on
  // the thread that opens it, when it has.
  void whenOpen(std::function<void()> done);

  std::vector<Voice> voices() const;
  std::optional<Voice> voice(std::string_view id) const;
  const std::filesystem::path& rootURL() const { return root_; }
  std::filesystem::path indexURL() const { return root_ / "index.json"; }
  // rootURL/<id>, or nothing for an id that is not one of ours or whose folder is not a folder
  // of its own (a symbolic link, a file). A temporary "_inline-" folder named here is this run's:
  // the opening leaves it alone.
  std::optional<std::filesystem::path> folderOf(std::string_view id) const;

  // Copies `source` (a regular file) into a new voice's folder as reference.wav and lists it.
  // An empty name becomes the file's name without its extension. Throws std::runtime_error (and
  // leaves nothing behind) when the copy or the index cannot be written.
  Voice add(const std::string& name, const std::filesystem::path& source);
  // Unlists the voice and removes its folder. Throws when the index cannot be written (the
  // voice then stays, folder and all) or the id is not one of ours.
  void remove(std::string_view id);
  // Removes the tensor files and metadata.json, so the voice is encoded again; never fails.
  // A voice whose files are damaged (missing, a link, a pipe, of another size) counts as not
  // encoded, so the next generation encodes it again from its reference.
  void invalidateEncoding(std::string_view id);
  // All five tensor files are regular files of their sizes and metadata.json says version 6.
  bool isEncoded(const Voice& voice) const;
  bool isEncoded(std::string_view id) const;
  // Marks the folder as encoded (metadata.json with pipelineVersion 6, written atomically).
  void writeVoicePipelineVersion(std::string_view id);

  // The sentence telling that a damaged index was rebuilt at start; given once.
  std::optional<std::string> takeRecoveryNote();

  static bool isValidVoiceId(std::string_view id);
  static bool isInlineVoiceId(std::string_view id);

 private:
  void open();
  void load();
  void saveLocked() const;
  std::unique_lock<std::mutex> lockOpen() const;

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  std::atomic<bool> open_{false};  // set under mutex_ and whenOpenMutex_
  std::mutex whenOpenMutex_;
  std::vector<std::function<void()>> whenOpen_;
  std::thread opener_;
  std::vector<Voice> voices_;
  std::optional<std::string> recoveryNote_;
  // The "_inline-" ids folderOf() has named, under their own lock: the opening does not wait for
  // the list's, nor folderOf() for the opening.
  mutable std::mutex namedInlineMutex_;
  mutable std::set<std::string, std::less<>> namedInline_;
};

}  // namespace korvane::tts
