#include "tts/model_store.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void writeFile(const fs::path& file, std::size_t size, char fill = 'x') {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(size, fill);
}

json manifestJson(const json& files) {
  return {{"schemaVersion", 1},
          {"repo", "velmora/speech"},
          {"revision", "main"},
          {"totalBytes", 1000},
          {"files", files}};
}

// A package of two files and two plain files.
json standardFiles() {
  return json::array({
      {{"path", "a.mlpackage/model.pt"}, {"size", 10}, {"sha256", std::string(64, '0')}},
      {{"path", "a.mlpackage/weights/w.bin"}, {"size", 20}, {"sha256", std::string(64, '1')}},
      {{"path", "tokenizer.json"}, {"size", 5}, {"sha256", std::string(64, '2')}},
      {{"path", "sub/x.bin"}, {"size", 7}, {"sha256", std::string(64, '3')}},
  });
}

// Warnings logged while a store is made.
class WarningLog {
 public:
  WarningLog() {
    lines().clear();
    previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      lines().push_back(text.toStdString());
    });
  }
  ~WarningLog() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> collected;
    return collected;
  }

 private:
  QtMessageHandler previous_;
};

class Store : public ::testing::Test {
 protected:
  fs::path resources() const { return dir_ / "resources"; }
  fs::path models() const { return dir_ / "Models"; }
  void writeManifest(const std::string& text) {
    fs::create_directories(resources());
    std::ofstream(resources() / "model_manifest.json") << text;
  }
  std::unique_ptr<ModelStore> makeStore() {
    return std::make_unique<ModelStore>(ModelStore::Locations{resources(), models()});
  }

  test::TempDir dir_;
};

TEST_F(Store, ManifestDecodesStrictlyAndRefusesPathsThatLeaveTheFolder) {
  writeManifest(manifestJson(standardFiles()).dump());
  const auto store = makeStore();
  ASSERT_TRUE(store->manifest());
  EXPECT_EQ(store->manifest()->repo, "velmora/speech");
  EXPECT_EQ(store->manifest()->totalBytes, 1000);
  ASSERT_EQ(store->manifest()->files.size(), 4u);
  EXPECT_EQ(store->manifest()->files[1],
            (Manifest::Entry{"a.mlpackage/weights/w.bin", 20, std::string(64, '1')}));

  auto withFile = [](const json& entry) { return manifestJson(json::array({entry})); };
  const json good = {{"path", "f.bin"}, {"size", 1}, {"sha256", "ab"}};
  std::vector<json> bad = {
      json::array(),
      [&] {
        json m = withFile(good);
        m.erase("revision");
        return m;
      }(),
      [&] {
        json m = withFile(good);
        m["totalBytes"] = "1000";
        return m;
      }(),
      [&] {
        json e = good;
        e["size"] = "1";
        return withFile(e);
      }(),
      [&] {
        json e = good;
        e.erase("sha256");
        return withFile(e);
      }(),
      [&] {
        json m = withFile(good);
        m["repo"] = "../elsewhere";
        return m;
      }(),
  };
  for (const char* path : {"/etc/passwd", "../f.bin", "a/../../f.bin", "a//f.bin", "a/./f.bin", "",
                           "a\\f.bin", "a/", "line\nbreak"}) {
    json e = good;
    e["path"] = path;
    bad.push_back(withFile(e));
  }
  for (const json& manifest : bad) {
    writeManifest(manifest.dump());
    const WarningLog log;
    const auto refused = makeStore();
    EXPECT_FALSE(refused->manifest()) << manifest.dump();
    ASSERT_EQ(WarningLog::lines().size(), 1u) << manifest.dump();
    EXPECT_EQ(WarningLog::lines()[0].rfind("[ModelStore] failed to decode model_manifest.json: ", 0), 0u)
        << WarningLog::lines()[0];
    EXPECT_FALSE(refused->isInstalled());
  }

  fs::remove(resources() / "model_manifest.json");
  const WarningLog log;
  EXPECT_FALSE(makeStore()->manifest());
  EXPECT_TRUE(WarningLog::lines().empty()) << "a missing manifest is not logged";
}

// The manifest is read as the package readers read their files: a pipe is never waited on,
// a link never followed; text that is not JSON is refused like any other bad manifest.
TEST_F(Store, AManifestThatIsNoFileOrNoJSONIsRefusedAndSaidSo) {
  const std::string good = manifestJson(standardFiles()).dump();
  const fs::path file = resources() / "model_manifest.json";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
      {"a link to a good manifest elsewhere",
       [&] {
         std::ofstream(dir_ / "elsewhere.json") << good;
         fs::create_symlink(dir_ / "elsewhere.json", file);
       }},
      {"empty", [&] { std::ofstream(file) << ""; }},
      {"not JSON", [&] { std::ofstream(file) << "{\"schemaVersion\": "; }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::create_directories(resources());
    fs::remove(file);
    make();
    const WarningLog log;
    EXPECT_FALSE(makeStore()->manifest());
    ASSERT_EQ(WarningLog::lines().size(), 1u);
    EXPECT_EQ(WarningLog::lines()[0].rfind("[ModelStore] failed to decode model_manifest.json: ", 0), 0u);
  }
  EXPECT_THROW(Manifest::decode("{"), std::runtime_error);
}

TEST_F(Store, IsInstalledComparesSizesAndWantsEveryPackageCompiled) {
  writeManifest(manifestJson(standardFiles()).dump());
  const auto store = makeStore();
  auto plainFiles = [&](std::size_t tokenizerSize = 5) {
    writeFile(models() / "tokenizer.json", tokenizerSize);
    writeFile(models() / "sub/x.bin", 7);
  };
  auto packageFiles = [&] {
    writeFile(models() / "a.mlpackage/model.pt", 10);
    writeFile(models() / "a.mlpackage/weights/w.bin", 20);
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"nothing", [] {}, false},
      {"compiled package, plain files, no raw package files",
       [&] {
         plainFiles();
         fs::create_directories(models() / "a.mlmodelc");
       },
       true},
      {"raw package files but not compiled",
       [&] {
         plainFiles();
         packageFiles();
       },
       false},
      {"a plain file one byte short",
       [&] {
         plainFiles(4);
         fs::create_directories(models() / "a.mlmodelc");
       },
       false},
      {"right size, wrong content (nothing is hashed)",
       [&] {
         writeFile(models() / "tokenizer.json", 5, 'z');
         writeFile(models() / "sub/x.bin", 7, 'z');
         fs::create_directories(models() / "a.mlmodelc");
       },
       true},
      {"a folder where a plain file belongs",
       [&] {
         fs::create_directories(models() / "tokenizer.json");
         writeFile(models() / "sub/x.bin", 7);
         fs::create_directories(models() / "a.mlmodelc");
       },
       false},
      {"only the verification file",
       [&] {
         writeFile(models() / "tokenizer.json.tmp", 5);
         writeFile(models() / "sub/x.bin", 7);
         fs::create_directories(models() / "a.mlmodelc");
       },
       false},
  };
  for (const Case& c : cases) {
    fs::remove_all(models());
    c.arrange();
    EXPECT_EQ(store->isInstalled(), c.installed) << c.what;
  }

  writeManifest(manifestJson(json::array()).dump());
  EXPECT_TRUE(makeStore()->isInstalled()) << "an empty file list";

  fs::remove(resources() / "model_manifest.json");
  fs::remove_all(models());
  EXPECT_FALSE(makeStore()->isInstalled()) << "no manifest";
  fs::create_directories(resources() / "t3_tfmr.mlmodelc");
  writeFile(resources() / "tokenizer.json", 3);
  EXPECT_TRUE(makeStore()->isInstalled()) << "models shipped with the application";
}

TEST_F(Store, LookupPrefersInstalledModelsAndShippedFiles) {
  const auto store = makeStore();
  fs::create_directories(models() / "t3_tfmr.mlmodelc");
  fs::create_directories(resources() / "t3_tfmr.mlmodelc");
  fs::create_directories(resources() / "mel2wav.mlmodelc");
  fs::create_directories(models() / "mel2wav.mlpackage");
  fs::create_directories(models() / "flow_encoder.mlpackage");
  writeFile(models() / "tokenizer.json", 1);
  writeFile(resources() / "tokenizer.json", 1);
  writeFile(models() / "metadata.json", 1);
  writeFile(models() / "plain", 1);
  writeFile(resources() / "shipped", 1);
  struct Case {
    std::string name;
    std::optional<fs::path> answer;
  };
  const std::vector<Case> cases = {
      {"t3_tfmr.mlpackage", models() / "t3_tfmr.mlmodelc"},     // installed compiled beats shipped
      {"mel2wav.mlpackage", resources() / "mel2wav.mlmodelc"},  // shipped compiled beats installed package
      {"flow_encoder.mlpackage", models() / "flow_encoder.mlpackage"},
      {"campplus.mlpackage", std::nullopt},
      {"tokenizer.json", resources() / "tokenizer.json"},  // a shipped file beats the installed one
      {"metadata.json", models() / "metadata.json"},
      {"plain", models() / "plain"},
      {"shipped", std::nullopt},  // without an extension only the Models folder counts
      {"../Models/plain", std::nullopt},
      {"sub/x.bin", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(store->url(c.name), c.answer) << c.name;
}

TEST_F(Store, InstalledBytesAndDelete) {
  const auto store = makeStore();
  EXPECT_EQ(store->installedBytes(), 0);
  EXPECT_NO_THROW(store->deleteModels());

  writeFile(models() / "tokenizer.json", 5);
  writeFile(models() / ".hidden", 3);
  writeFile(models() / "a.mlmodelc/model.pt", 100);
  writeFile(models() / "sub/x.bin.tmp", 11);
  fs::create_symlink(models() / "a.mlmodelc/model.pt", models() / "link");
  EXPECT_EQ(store->installedBytes(), 5 + 3 + 100 + 11);

  store->deleteModels();
  EXPECT_FALSE(fs::exists(models()));
  EXPECT_EQ(store->installedBytes(), 0);
}

}  // namespace
}  // namespace korvane::tts
