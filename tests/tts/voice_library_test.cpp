#include "tts/voice_library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

#include "model/json_io.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using test::writeText;

// Writes the five tensor files (zero bytes of their sizes) and metadata.json with `version`.
void fakeEncoding(const fs::path& folder, int version) {
  for (std::size_t i = 0; i < VoiceLibrary::conditioningFileNames.size(); ++i)
    writeText(folder / VoiceLibrary::conditioningFileNames[i],
              std::string(VoiceLibrary::conditioningFileBytes[i], '\0'));
  writeText(folder / "metadata.json", "{\"pipelineVersion\":" + std::to_string(version) + "}");
}

TEST(VoiceLibrary, AddsVoicesAndKeepsThemInTheIndex) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  writeText(dir / "Interview take 2.m4a", "not really an m4a");
  ASSERT_TRUE(test::writeWav(dir / "ten.wav", 44100, 1, std::vector<std::int16_t>(441000, 0)));

  VoiceLibrary library(root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_FALSE(fs::exists(library.indexURL())) << "nothing is written before the first voice";
  EXPECT_TRUE(library.voices().empty());

  const auto interview = library.add("", dir / "Interview take 2.m4a");
  EXPECT_EQ(interview.name, "Interview take 2");
  EXPECT_EQ(interview.sourceFileName, "Interview take 2.m4a");
  EXPECT_TRUE(VoiceLibrary::isValidVoiceId(interview.id));
  EXPECT_EQ(textOf(root / interview.id / "reference.wav"), "not really an m4a");
  EXPECT_FALSE(interview.sampleRate);
  EXPECT_FALSE(interview.durationSeconds);

  const auto ten = library.add(" ", dir / "ten.wav");
  EXPECT_EQ(ten.name, " ");
  EXPECT_EQ(ten.sampleRate, 44100.0);
  EXPECT_EQ(ten.durationSeconds, 10.0);
  const auto again = library.add("Again", dir / "ten.wav");
  EXPECT_NE(again.id, ten.id);

  // index.json: an array in the order of adding, each object's keys sorted, absent values left out.
  const korvane::json::Json index = korvane::json::readFile(library.indexURL());
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[0]["id"], interview.id);
  EXPECT_FALSE(index[0].contains("sampleRate"));
  EXPECT_EQ(index[1]["sampleRate"], 44100);
  const std::string text = textOf(library.indexURL());
  EXPECT_EQ(text, korvane::json::dump(index, 2) + "\n") << "indented, keys sorted";
  EXPECT_TRUE(std::regex_search(text, std::regex(R"("createdAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")")));

  // Reopened, the library reads the same voices back.
  VoiceLibrary reopened(root);
  EXPECT_EQ(reopened.voices(), library.voices());
  EXPECT_FALSE(reopened.takeRecoveryNote());
}

TEST(VoiceLibrary, EncodedInvalidatedRemoved) {
  test::TempDir dir;
  writeText(dir / "a.wav", "x");
  VoiceLibrary library(dir / "Voices");
  const auto voice = library.add("A", dir / "a.wav");
  const fs::path folder = *library.folderOf(voice.id);

  EXPECT_FALSE(library.isEncoded(voice));
  library.invalidateEncoding(voice.id);  // never encoded: nothing to do, nothing thrown
  fakeEncoding(folder, 6);
  EXPECT_TRUE(library.isEncoded(voice));
  fakeEncoding(folder, 5);
  EXPECT_FALSE(library.isEncoded(voice)) << "another pipeline version";
  fakeEncoding(folder, 6);
  fs::remove(folder / "flow_prompt_feat.bin");
  EXPECT_FALSE(library.isEncoded(voice));
  fakeEncoding(folder, 6);
  writeText(folder / "metadata.json", "{");
  EXPECT_FALSE(library.isEncoded(voice));
  // Damaged tensor files count as not encoded, so the voice is encoded again.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> damaged = {
      {"another size", [](const fs::path& file) { fs::resize_file(file, 100); }},
      {"a pipe",
       [](const fs::path& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       }},
      {"a link to a file of the right size elsewhere",
       [&](const fs::path& file) {
         fs::rename(file, dir / "elsewhere.bin");
         fs::create_symlink(dir / "elsewhere.bin", file);
       }},
      {"a link to /dev/zero",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink("/dev/zero", file);
       }},
  };
  for (const auto& [what, damage] : damaged) {
    SCOPED_TRACE(what);
    fakeEncoding(folder, 6);
    ASSERT_TRUE(library.isEncoded(voice));
    fs::remove(dir / "elsewhere.bin");
    damage(folder / "flow_speaker_embedding.bin");
    EXPECT_FALSE(library.isEncoded(voice));
    fs::remove(folder / "flow_speaker_embedding.bin");
  }
  fakeEncoding(folder, 6);
  writeText(folder / "metadata.json", "{");

  library.writeVoicePipelineVersion(voice.id);
  EXPECT_EQ(textOf(folder / "metadata.json"), "{\"pipelineVersion\":6}");
  EXPECT_TRUE(library.isEncoded(voice));
  library.invalidateEncoding(voice.id);
  EXPECT_FALSE(library.isEncoded(voice));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "only reference.wav stays";

  // An unknown id: the list stays, the index is written again.
  fs::remove(library.indexURL());
  library.remove("00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(library.voices().size(), 1u);
  EXPECT_TRUE(fs::exists(library.indexURL()));

  library.remove(voice.id);
  EXPECT_TRUE(library.voices().empty());
  EXPECT_FALSE(fs::exists(folder));
}

TEST(VoiceLibrary, IdsNameNoOtherFolder) {
  struct Case {
    const char* id;
    bool valid;
  };
  for (const Case c : {Case{"0F8A1B2C-3D4E-4F50-8A6B-7C8D9E0F1A2B", true}, Case{"_inline-0F8A1B2C", true},
                       Case{"0f8a1b2c-3d4e-4f50-8a6b-7c8d9e0f1a2b", false}, Case{"_inline-0f8a1b2c", false},
                       Case{"_inline-0F8A1B2", false}, Case{"../../home", false}, Case{"", false},
                       Case{"0F8A1B2C-3D4E-4F50-8A6B-7C8D9E0F1A2/", false}})
    EXPECT_EQ(VoiceLibrary::isValidVoiceId(c.id), c.valid) << c.id;

  test::TempDir dir;
  fs::create_directories(dir / "precious");
  writeText(dir / "precious" / "speaker_emb.bin", "keep");
  writeText(dir / "precious" / "metadata.json", "keep");
  VoiceLibrary library(dir / "Voices");
  EXPECT_THROW(library.remove("../precious"), std::invalid_argument);
  library.invalidateEncoding("../precious");
  EXPECT_THROW(library.writeVoicePipelineVersion("../precious"), std::invalid_argument);
  EXPECT_FALSE(library.folderOf("../precious"));
  EXPECT_FALSE(library.isEncoded("../precious"));
  EXPECT_EQ(textOf(dir / "precious" / "speaker_emb.bin"), "keep");
  EXPECT_EQ(textOf(dir / "precious" / "metadata.json"), "keep");

  // An index naming a folder outside does not load.
  writeText(library.indexURL(),
            R"([{"id":"../precious","name":"x","sourceFileName":"x","createdAt":"2024-01-02T03:04:05Z"}])");
  EXPECT_TRUE(VoiceLibrary(dir / "Voices").voices().empty());
}

// A voice folder that is a link (to a folder that looks like a voice, elsewhere) is never
// followed: not listed, whether the index names it or the list is rebuilt; neither encoded
// nor re-encoded through it; its target's files stay.
TEST(VoiceLibrary, AVoiceFolderThatIsALinkIsNeverFollowed) {
  test::TempDir dir;
  const std::string id = "0F8A1B2C-3D4E-4F50-8A6B-7C8D9E0F1A2B";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  writeText(elsewhere / "reference.wav", "keep");
  fakeEncoding(elsewhere, 6);
  const std::string record =
      R"({"id":")" + id + R"(","name":"Linked","sourceFileName":"x.wav","createdAt":"2024-01-02T03:04:05Z"})";
  for (const bool indexNamesIt : {true, false}) {
    SCOPED_TRACE(indexNamesIt ? "named in the index" : "found while rebuilding the list");
    const fs::path root = dir / (indexNamesIt ? "VoicesA" : "VoicesB");
    fs::create_directories(root);
    fs::create_symlink(elsewhere, root / id);
    writeText(root / "index.json", indexNamesIt ? "[" + record + "]" : "not an index");

    VoiceLibrary library(root);
    EXPECT_TRUE(library.voices().empty());
    EXPECT_FALSE(library.voice(id));
    EXPECT_FALSE(library.folderOf(id));
    EXPECT_FALSE(library.isEncoded(id));
    library.invalidateEncoding(id);
    EXPECT_THROW(library.writeVoicePipelineVersion(id), std::invalid_argument);
    for (const char* name : VoiceLibrary::conditioningFileNames)
      EXPECT_TRUE(fs::exists(elsewhere / name)) << name;
    EXPECT_EQ(textOf(elsewhere / "metadata.json"), "{\"pipelineVersion\":6}");
    EXPECT_EQ(textOf(elsewhere / "reference.wav"), "keep");
  }
}

TEST(VoiceLibrary, ADamagedIndexIsKeptAsideAndRebuilt) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  writeText(dir / "a.wav", "a");
  ASSERT_TRUE(test::writeWav(dir / "b.wav", 16000, 1, std::vector<std::int16_t>(8000, 0)));
  std::string a, b;
  {
    VoiceLibrary library(root);
    a = library.add("Alice", dir / "a.wav").id;
    b = library.add("Bob", dir / "b.wav").id;
  }
  fs::create_directories(root / "_inline-0A1B2C3D");  // a crashed one-off encoding

  // Bob's record lost its date: the file no longer decodes as a whole.
  korvane::json::Json index = korvane::json::readFile(root / "index.json");
  index[1].erase("createdAt");
  const std::string damaged = korvane::json::dump(index, 2);
  writeText(root / "index.json", damaged);

  VoiceLibrary library(root);
  EXPECT_FALSE(fs::exists(root / "_inline-0A1B2C3D"));
  const auto voices = library.voices();
  ASSERT_EQ(voices.size(), 2u);
  EXPECT_EQ(voices[0].id, a);
  EXPECT_EQ(voices[0].name, "Alice") << "a record that still decodes keeps its name";
  EXPECT_EQ(voices[1].id, b);
  EXPECT_EQ(voices[1].name, "Bob") << "what can be read of a record that does not decode is kept";
  EXPECT_EQ(voices[1].sampleRate, 16000.0);
  EXPECT_EQ(voices[1].durationSeconds, 0.5);

  const auto note = library.takeRecoveryNote();
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("index.json.bad-"), std::string::npos) << *note;
  EXPECT_FALSE(library.takeRecoveryNote()) << "told once";
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().filename().string().starts_with("index.json.bad-")) {
      ++kept;
      EXPECT_EQ(textOf(entry.path()), damaged);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(VoiceLibrary(root).voices(), voices) << "the rebuilt list was saved";

  // Not JSON at all: every folder comes back under a made-up name.
  writeText(root / "index.json", "\x01garbage");
  EXPECT_EQ(VoiceLibrary(root).voices().size(), 2u);
}

// A list cut short in the middle of a record: the records before the cut come back whole, the one
// it falls in with what it holds up to the cut (its name), and the voices after it under made-up
// names, which the note lists; a name read whose voice folder is gone is named in the note too.
TEST(VoiceLibrary, ARebuiltListKeepsTheNamesItCanReadAndSaysWhichWereLost) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  ASSERT_TRUE(test::writeWav(dir / "v.wav", 16000, 1, std::vector<std::int16_t>(8000, 0)));
  std::vector<std::string> ids;
  {
    VoiceLibrary library(root);
    for (const char* name : {"Alice", "Bob", "Carol", "Dave", "Erin"})
      ids.push_back(library.add(name, dir / "v.wav").id);
  }
  fs::remove_all(root / ids[1]);  // Bob's recording is gone
  const std::string whole = korvane::json::dump(korvane::json::readFile(root / "index.json"), 2);
  const std::size_t carol = whole.find("\"name\": \"Carol\"");
  ASSERT_NE(carol, std::string::npos) << whole;
  ASSERT_LT(whole.find("\"id\": \"" + ids[2]), carol) << "the id comes before the name in the record";
  writeText(root / "index.json", whole.substr(0, carol + std::string("\"name\": \"Carol\"").size() + 3));

  VoiceLibrary library(root);
  const auto voices = library.voices();
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& v : voices) listed.emplace_back(v.id, v.name);
  const std::string dave = "Voice " + ids[3].substr(0, 8);
  const std::string erin = "Voice " + ids[4].substr(0, 8);
  ASSERT_EQ(voices.size(), 4u);
  EXPECT_EQ(listed[0], std::make_pair(ids[0], std::string("Alice")));
  EXPECT_EQ(listed[1], std::make_pair(ids[2], std::string("Carol")));
  EXPECT_EQ(voices[1].sourceFileName, "reference.wav") << "cut off before it: the folder's";
  EXPECT_EQ(voices[1].durationSeconds, 0.5) << "read again from the reference";
  EXPECT_EQ(std::set<std::string>({listed[2].second, listed[3].second}), std::set<std::string>({dave, erin}));

  const auto note = library.takeRecoveryNote();
  ASSERT_TRUE(note);
  const std::string first = std::min(dave, erin), second = std::max(dave, erin);
  EXPECT_NE(
      note->find("The names of 2 voices were lost; they are listed as “" + first + "” and “" + second + "”."),
      std::string::npos)
      << *note;
  EXPECT_NE(note->find("match no voice folder: “Bob”."), std::string::npos) << *note;
  EXPECT_EQ(note->find("Alice"), std::string::npos) << *note;
  EXPECT_EQ(note->find("Carol"), std::string::npos) << *note;
  EXPECT_EQ(VoiceLibrary(root).voices(), voices) << "the rebuilt list was saved";

  // Nothing readable at all: every folder under a made-up name, each listed in the note.
  writeText(root / "index.json", "\x01garbage");
  VoiceLibrary unreadable(root);
  for (const auto& v : unreadable.voices()) EXPECT_EQ(v.name, "Voice " + v.id.substr(0, 8));
  const auto again = unreadable.takeRecoveryNote();
  ASSERT_TRUE(again);
  EXPECT_NE(again->find("The names of 4 voices were lost"), std::string::npos) << *again;
}

// Damaged lists as long and as deep as the file can be: each rebuild ends, finds the voice folder,
// keeps the name it can read, and says what it read in a note of bounded length.
TEST(VoiceLibrary, HugeAndDeepDamageIsRebuiltWithinBounds) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  writeText(dir / "v.wav", "v");
  std::string id;
  {
    VoiceLibrary library(root);
    id = library.add("Alice", dir / "v.wav").id;
  }
  const std::string alice = R"({"id": ")" + id + R"(", "name": "Alice"})";
  const std::string placeholder = "Voice " + id.substr(0, 8);
  const std::size_t most = korvane::json::kMaxDocumentBytes;
  std::string ghosts = "[";
  while (ghosts.size() + 200 < most) ghosts += R"({"name": "Ghost"},)";
  std::string empties = "[";
  while (empties.size() + 200 < most) empties += "{},";
  empties += alice + "]";
  struct Case {
    const char* what;
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {"16 MB of [", std::string(most - 1, '['), placeholder},
      {"16 MB of {", std::string(most - 1, '{'), placeholder},
      {"a record after a member nested 100000 deep",
       R"([{"x": )" + std::string(100000, '[') + std::string(100000, ']') + "}, " + alice + R"(, {"name)",
       "Alice"},
      {"names by the hundred thousand that match no folder, then the record", ghosts + alice, "Alice"},
      {"a list of empty records, then the record", empties, "Alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeText(root / "index.json", c.text);
    VoiceLibrary library(root);
    const auto voices = library.voices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(voices[0].id, id);
    EXPECT_EQ(voices[0].name, c.name);
    const auto note = library.takeRecoveryNote();
    ASSERT_TRUE(note);
    EXPECT_LT(note->size(), 1000u) << *note;
    if (c.text == ghosts + alice) {
      EXPECT_NE(note->find("match no voice folder: “Ghost”, “Ghost”"), std::string::npos) << *note;
      EXPECT_NE(note->find(" more."), std::string::npos) << *note;
    }
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path().filename().string().starts_with("index.json.bad-")) fs::remove(entry.path());
  }
}

// Opened in the background, the library answers whether it is open at once, its list waits for
// the opening, and those waiting for it are told once it has run.
TEST(VoiceLibrary, OpenedInTheBackgroundItsListWaitsForTheOpening) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  writeText(dir / "v.wav", "v");
  std::string id;
  {
    VoiceLibrary library(root);
    id = library.add("Alice", dir / "v.wav").id;
  }
  writeText(root / "index.json", std::string(1 << 20, '['));
  std::function<void()> open;
  VoiceLibrary library(root, [&](std::function<void()> opening) { open = std::move(opening); });
  EXPECT_FALSE(library.isOpen());
  std::atomic<int> told{0};
  library.whenOpen([&] { ++told; });
  ASSERT_TRUE(open);
  std::vector<VoiceLibrary::Voice> listed;
  std::thread asker([&] { listed = library.voices(); });
  std::thread opener(open);
  opener.join();
  asker.join();
  EXPECT_TRUE(library.isOpen());
  EXPECT_EQ(told.load(), 1);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
  library.whenOpen([&] { ++told; });
  EXPECT_EQ(told.load(), 2) << "once open, at once";
}

// A one-off encoding may write its temporary folder before the background opening has run; the
// opening removes only what a crash left.
TEST(VoiceLibrary, AnInlineFolderWrittenBeforeTheOpeningRunsStays) {
  test::TempDir dir;
  const fs::path root = dir / "Voices";
  const std::string crashed = "_inline-0A1B2C3D";
  writeText(root / crashed / "speaker_emb.bin", "left by a crash");
  std::function<void()> open;
  VoiceLibrary library(root, [&](std::function<void()> opening) { open = std::move(opening); });
  ASSERT_TRUE(open);

  const std::string id = "_inline-4E5F6A7B";
  const std::optional<fs::path> folder = library.folderOf(id);
  ASSERT_TRUE(folder);
  fakeEncoding(*folder, 6);
  library.invalidateEncoding(id);
  fakeEncoding(*folder, 5);
  library.writeVoicePipelineVersion(id);
  ASSERT_TRUE(library.isEncoded(id));
  open();

  EXPECT_TRUE(library.isOpen());
  EXPECT_TRUE(library.isEncoded(id)) << "the folder being written keeps its files";
  EXPECT_FALSE(fs::exists(root / crashed));
}

TEST(VoiceLibrary, AChangeThatCannotBeSavedIsRolledBack) {
  test::TempDir dir;
  writeText(dir / "a.wav", "a");
  VoiceLibrary library(dir / "Voices");
  const auto kept = library.add("Kept", dir / "a.wav");

  // index.json cannot be replaced while a folder with something in it stands in its place.
  fs::remove(library.indexURL());
  fs::create_directories(library.indexURL() / "blocked");
  EXPECT_THROW(library.add("Lost", dir / "a.wav"), std::runtime_error);
  EXPECT_EQ(library.voices().size(), 1u);
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(library.rootURL()))
    folders += VoiceLibrary::isValidVoiceId(entry.path().filename().string()) ? 1 : 0;
  EXPECT_EQ(folders, 1) << "the new voice's folder is gone again";

  EXPECT_THROW(library.remove(kept.id), std::runtime_error);
  EXPECT_EQ(library.voices().size(), 1u);
  EXPECT_TRUE(fs::exists(library.rootURL() / kept.id / "reference.wav")) << "still usable";

  EXPECT_THROW(library.add("Pipe", "/dev/null"), std::runtime_error) << "only regular files are copied";
}

}  // namespace
}  // namespace korvane::tts
