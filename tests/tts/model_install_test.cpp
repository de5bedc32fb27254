#include <QProcess>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "fixture/tts_fixture.h"
#include "support/pump_until.h"
#include "support/temp_dir.h"
#include "tts/model_set.h"
#include "tts/model_store.h"

namespace korvane::tts {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kRepo = "velmora/speech-test";
constexpr const char* kRevision = "main";

using test::readText;
using test::writeText;

std::vector<fs::path> temporaryFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".tmp") found.push_back(it->path());
  }
  return found;
}

struct InstallResult {
  JobOutcome<void> outcome;
  std::vector<InstallProgress> reports;
};

// A model set served over HTTPS from 127.0.0.1 by tests/tts/https_model_server.py, with a
// certificate made for the test; the store trusts it through the source's CA file.
class ModelInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::SetOptions options;
    options.compiled = false;
    options.includeOptional = false;
    const fs::path files = served();
    fixture::writeModelSet(files, options);
    // A copy under another path, for the redirect.
    fs::copy(files, dir_ / "server" / "mirror", fs::copy_options::recursive);
    for (const auto& item : fs::recursive_directory_iterator(files)) {
      if (item.is_regular_file()) paths_.push_back(fs::relative(item.path(), files).generic_string());
    }
    std::sort(paths_.begin(), paths_.end());
    writeManifest();
    writeRules(json::object());

    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              path("key.pem"), "-out", path("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(120000));
    ASSERT_EQ(openssl.exitCode(), 0) << "openssl could not make the test certificate";
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                  {KORVANE_HTTPS_MODEL_SERVER, path("server"), path("cert.pem"), path("key.pem"),
                   path("port"), path("rules.json"), path("requests.log")});
    ASSERT_TRUE(server_.waitForStarted());
    ASSERT_TRUE(test::pumpUntil(
        [&] { return fs::exists(dir_ / "port") || server_.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(fs::exists(dir_ / "port")) << "the test server did not start";
    source_.baseUrl = "https://127.0.0.1:" + readText(dir_ / "port");  // the closing "/" is added
    source_.caFile = dir_ / "cert.pem";
  }

  void TearDown() override {
    writeText(dir_ / "release", "");
    server_.terminate();
    if (!server_.waitForFinished(30000)) server_.kill();
    server_.waitForFinished();
  }

  QString path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  fs::path served() const { return dir_ / "server" / kRepo / "resolve" / kRevision; }
  fs::path models() const { return dir_ / "Models"; }
  fs::path resources() const { return dir_ / "resources"; }

  // The manifest of the served files, in name order; `edit` may change an entry.
  void writeManifest(const std::function<void(json&)>& edit = {}) {
    json files = json::array();
    std::int64_t total = 0;
    for (const std::string& file : paths_) {
      const fs::path local = served() / file;
      files.push_back({{"path", file}, {"size", fs::file_size(local)}, {"sha256", fileSha256(local)}});
      total += static_cast<std::int64_t>(fs::file_size(local));
    }
    json manifest = {{"schemaVersion", 1},
                     {"repo", kRepo},
                     {"revision", kRevision},
                     {"totalBytes", total},
                     {"files", files}};
    if (edit) edit(manifest);
    writeText(resources() / "model_manifest.json", manifest.dump(1));
    store_ = std::make_unique<ModelStore>(ModelStore::Locations{resources(), models()});
    ASSERT_TRUE(store_->manifest());
  }

  void writeRules(const json& rules) { writeText(dir_ / "rules.json", rules.dump()); }

  std::string url(const std::string& file) const {
    return source_.baseUrl + "/" + kRepo + "/resolve/" + kRevision + "/" + file;
  }

  // The requests the server saw since the last call: path (below the revision) → Range header.
  std::vector<std::pair<std::string, std::string>> takeRequests() {
    std::vector<std::pair<std::string, std::string>> requests;
    std::ifstream log(dir_ / "requests.log");
    const std::string prefix = std::string(kRepo) + "/resolve/" + kRevision + "/";
    std::string line;
    int index = 0;
    while (std::getline(log, line)) {
      if (index++ < requestsSeen_) continue;
      const json request = json::parse(line);
      std::string file = request["path"];
      if (file.starts_with(prefix)) file = file.substr(prefix.size());
      requests.emplace_back(file, request["range"].is_null() ? "" : request["range"].get<std::string>());
    }
    requestsSeen_ = index;
    return requests;
  }

  JobHandle start(InstallResult& result, bool& done) {
    return store_->install(
        source_, [&](const InstallProgress& progress) { result.reports.push_back(progress); },
        [&](const JobOutcome<void>& outcome) {
          result.outcome = outcome;
          done = true;
        });
  }

  InstallResult install() {
    InstallResult result;
    bool done = false;
    start(result, done);
    EXPECT_TRUE(store_->isInstalling());
    EXPECT_TRUE(test::pumpUntil([&] { return done; }));
    EXPECT_FALSE(store_->isInstalling());
    return result;
  }

  test::TempDir dir_;
  std::vector<std::string> paths_;
  std::unique_ptr<ModelStore> store_;
  ModelSource source_;
  QProcess server_;
  int requestsSeen_ = 0;
};

TEST_F(ModelInstall, InstallsEverythingThenARepeatFetchesNothing) {
  const std::string redirected = "metadata.json";
  writeRules({{std::string(kRepo) + "/resolve/" + kRevision + "/" + redirected,
               {{"redirect", "/mirror/" + redirected}}}});
  const InstallResult first = install();
  ASSERT_TRUE(first.outcome.succeeded()) << first.outcome.error;

  // Every file fetched once, in manifest order, with no Range.
  std::vector<std::pair<std::string, std::string>> expected;
  for (const std::string& file : paths_) expected.emplace_back(file, "");
  std::vector<std::pair<std::string, std::string>> requests = takeRequests();
  std::erase_if(requests, [](const auto& r) { return r.first.starts_with("mirror/"); });
  EXPECT_EQ(requests, expected);

  // Reports: bytes never go back; each file ends at the sum of the sizes so far; then one
  // "Compiling …" per package in name order, at the total.
  const std::int64_t total = store_->manifest()->totalBytes;
  std::int64_t sum = 0;
  std::int64_t last = 0;
  std::vector<std::string> compiling;
  std::map<std::string, std::int64_t> finalBytes;
  for (const InstallProgress& report : first.reports) {
    EXPECT_EQ(report.totalBytes, total);
    EXPECT_GE(report.bytesDownloaded, last);
    last = report.bytesDownloaded;
    if (report.currentFilePath.starts_with("Compiling ")) {
      EXPECT_EQ(report.bytesDownloaded, total);
      compiling.push_back(report.currentFilePath);
    } else {
      EXPECT_TRUE(compiling.empty()) << "a download report after compiling began";
      finalBytes[report.currentFilePath] = report.bytesDownloaded;
    }
  }
  for (const Manifest::Entry& entry : store_->manifest()->files) {
    sum += entry.size;
    EXPECT_EQ(finalBytes[entry.path], sum) << entry.path;
  }
  std::vector<std::string> packages;
  for (const std::string& name : fixture::requiredModelNames())
    packages.push_back("Compiling " + name + ".mlpackage\u2026");
  std::sort(packages.begin(), packages.end());
  EXPECT_EQ(compiling, packages);

  // In place: compiled models without their packages, verified files, nothing temporary; and the
  // engine's model set loads from the store.
  EXPECT_TRUE(store_->isInstalled());
  for (const std::string& name : fixture::requiredModelNames()) {
    EXPECT_TRUE(fs::is_regular_file(models() / (name + ".mlmodelc") / "model.pt")) << name;
    EXPECT_FALSE(fs::exists(models() / (name + ".mlpackage"))) << name;
  }
  EXPECT_EQ(readText(models() / "tokenizer.json"), readText(served() / "tokenizer.json"));
  EXPECT_TRUE(temporaryFiles(models()).empty());
  EXPECT_TRUE(ModelSet::load(storeLookup(*store_)).mel2Wav);

  // A repeat: every entry reported in place, in order, nothing fetched or compiled.
  const InstallResult again = install();
  ASSERT_TRUE(again.outcome.succeeded()) << again.outcome.error;
  EXPECT_TRUE(takeRequests().empty());
  ASSERT_EQ(again.reports.size(), paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    EXPECT_EQ(again.reports[i], (InstallProgress{total, total, paths_[i]}));
  }
}

TEST_F(ModelInstall, ServerFailuresEndWithTheirTextAndLeaveNoTemporaryFile) {
  const std::string file = "metadata.json";  // the first plain file after the packages' files
  const std::string served = std::string(kRepo) + "/resolve/" + kRevision + "/" + file;
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(this->served() / file));
  const std::string longBody(120, 'x');
  struct Case {
    std::string what;
    json rule;
    std::function<void(json&)> manifest;
    std::string text;
  };
  auto entry = [&](json& manifest) -> json& {
    for (json& e : manifest["files"]) {
      if (e["path"] == file) return e;
    }
    throw std::logic_error("no entry");
  };
  const std::vector<Case> cases = {
      {"404 with a body",
       {{"status", 404}, {"body", "  Entry not found\n"}},
       {},
       "HTTP 404 for " + url(file) + " (Entry not found)"},
      {"404 with white space", {{"status", 404}, {"body", " \n\t "}}, {}, "HTTP 404 for " + url(file)},
      {"500 with a long body",
       {{"status", 500}, {"body", longBody}},
       {},
       "HTTP 500 for " + url(file) + " (" + longBody.substr(0, 80) + ")"},
      // The server sends its body in Latin-1: "café" arrives as the bytes c a f E9.
      {"a body that is not UTF-8", {{"status", 403}, {"body", "caf\u00e9"}}, {}, "HTTP 403 for " + url(file)},
      {"one byte short",
       {{"short", size - 1}},
       {},
       "Size mismatch on " + file + ": expected " + std::to_string(size) + " bytes, got " +
           std::to_string(size - 1) + ". The download may be corrupted; please retry."},
      {"a wrong digest", json::object(), [&](json& m) { entry(m)["sha256"] = std::string(64, 'a'); },
       "Checksum mismatch on " + file + ". The file is corrupt; please retry."},
      {"a digest in upper case", json::object(),
       [&](json& m) {
         std::string digest = entry(m)["sha256"];
         std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) { return std::toupper(c); });
         entry(m)["sha256"] = digest;
       },
       "Checksum mismatch on " + file + ". The file is corrupt; please retry."},
      {"a file larger than announced", json::object(), [&](json& m) { entry(m)["size"] = size - 10; },
       "Size mismatch on " + file + ": expected " + std::to_string(size - 10) + " bytes, got " +
           std::to_string(size) + ". The download may be corrupted; please retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(models());
    writeRules({{served, c.rule}});
    writeManifest(c.manifest);
    const InstallResult result = install();
    EXPECT_TRUE(result.outcome.failed());
    EXPECT_EQ(result.outcome.error, c.text);
    EXPECT_TRUE(temporaryFiles(models()).empty());
    EXPECT_FALSE(fs::exists(models() / file));
    EXPECT_TRUE(fs::exists(models() / "flow_encoder.mlpackage" / "model.pt")) << "earlier entries stay";
    EXPECT_FALSE(store_->isInstalled());
  }
}

TEST_F(ModelInstall, ADroppedConnectionResumesWithARange) {
  const std::string file = "default_flow_prompt_feat.bin";
  writeRules({{std::string(kRepo) + "/resolve/" + kRevision + "/" + file, {{"drop_after", 1000}}}});
  const InstallResult broken = install();
  ASSERT_TRUE(broken.outcome.failed());
  EXPECT_NE(broken.outcome.error.find("The download of " + file + " failed: "), std::string::npos)
      << broken.outcome.error;
  EXPECT_EQ(fs::file_size(models() / (file + ".tmp")), 1000u) << "the part received stays for a resume";
  EXPECT_FALSE(fs::exists(models() / file));
  takeRequests();

  writeRules(json::object());
  const InstallResult resumed = install();
  ASSERT_TRUE(resumed.outcome.succeeded()) << resumed.outcome.error;
  const auto requests = takeRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), (std::pair<std::string, std::string>{file, "bytes=1000-"}));
  EXPECT_EQ(fileSha256(models() / file), fileSha256(served() / file));
  EXPECT_TRUE(store_->isInstalled());
}

TEST_F(ModelInstall, CancelKeepsVerifiedFilesAndTheNextInstallGoesOn) {
  const std::string file = "tokenizer.json";  // near the end of the list
  writeRules({{std::string(kRepo) + "/resolve/" + kRevision + "/" + file,
               {{"hold_after", 100}, {"release", (dir_ / "release").string()}}}});
  InstallResult result;
  bool done = false;
  JobHandle job = start(result, done);

  // A second install and a deletion are refused while this one runs.
  try {
    bool otherDone = false;
    InstallResult other;
    start(other, otherDone);
    ADD_FAILURE() << "a second install started";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.kind(), InstallError::Kind::installRunning);
  }
  EXPECT_THROW(store_->deleteModels(), InstallError);

  ASSERT_TRUE(test::pumpUntil([&] {
    return std::any_of(result.reports.begin(), result.reports.end(),
                       [&](const InstallProgress& p) { return p.currentFilePath == file; });
  }));
  job.cancel();
  ASSERT_TRUE(test::pumpUntil([&] { return done; }));
  writeText(dir_ / "release", "");
  EXPECT_TRUE(result.outcome.cancelled());
  EXPECT_FALSE(store_->isInstalling());
  EXPECT_FALSE(fs::exists(models() / file));
  const std::size_t verified =
      static_cast<std::size_t>(std::find(paths_.begin(), paths_.end(), file) - paths_.begin());
  for (std::size_t i = 0; i < verified; ++i) EXPECT_TRUE(fs::exists(models() / paths_[i])) << paths_[i];
  takeRequests();

  writeRules(json::object());
  const InstallResult next = install();
  ASSERT_TRUE(next.outcome.succeeded()) << next.outcome.error;
  const auto requests = takeRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().first, file) << "verified files are not fetched again";
  EXPECT_TRUE(requests.front().second.starts_with("bytes=")) << "the part received is kept";
  EXPECT_EQ(requests.size(), paths_.size() - verified);
  EXPECT_TRUE(store_->isInstalled());
  store_->deleteModels();
  EXPECT_FALSE(fs::exists(models()));
}

TEST_F(ModelInstall, RefusedWithoutAManifestOrOverPlainHttp) {
  auto without = std::make_unique<ModelStore>(ModelStore::Locations{dir_ / "nothing", models()});
  std::swap(store_, without);
  InstallResult missing = install();
  // Reinstalling Korvane would not help: it includes no model set. The text says where Help tells more.
  EXPECT_EQ(missing.outcome.error,
            "There is no speech model set to download: the list of its files (model_manifest.json) is not "
            "in Korvane's resource folder. Korvane does not include narration's speech models; Help \u25B8 "
            "Korvane Help tells, under \"What Korvane does not do\", what a model set holds and how one is "
            "installed.");
  std::swap(store_, without);

  source_.baseUrl.replace(0, 5, "http");
  const InstallResult plain = install();
  EXPECT_TRUE(plain.outcome.failed());
  EXPECT_NE(plain.outcome.error.find("https://"), std::string::npos) << plain.outcome.error;
  EXPECT_TRUE(takeRequests().empty());
}

}  // namespace
}  // namespace korvane::tts
