// The gate over the real model store: the models are fetched over HTTPS from a local test server
// (tests/tts/https_model_server.py), a failure shows the store's text, and a download asked for
// right after a cancel starts once the cancelled one has let go of its file, and completes.

#include <QProcess>

#include <nlohmann/json.hpp>

#include <fstream>

#include "fixture/tts_fixture.h"
#include "narration_fixture.h"

namespace korvane::test {
namespace {

using nlohmann::json;
using Gate = NarrationDialog::GateState;

constexpr const char* kRepo = "velmora/speech-test";

class ModelServer {
 public:
  ModelServer() {
    tts::fixture::SetOptions options;
    options.compiled = false;
    options.includeOptional = false;
    tts::fixture::writeModelSet(served(), options);
    json files = json::array();
    std::int64_t total = 0;
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(served()))
      if (item.is_regular_file()) paths.push_back(fs::relative(item.path(), served()).generic_string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& file : paths) {
      const auto size = static_cast<std::int64_t>(fs::file_size(served() / file));
      files.push_back({{"path", file}, {"size", size}, {"sha256", tts::fileSha256(served() / file)}});
      total += size;
    }
    first_ = paths.front();
    writeText(dir_ / "resources" / "model_manifest.json", json({{"schemaVersion", 1},
                                                                {"repo", kRepo},
                                                                {"revision", "main"},
                                                                {"totalBytes", total},
                                                                {"files", files}})
                                                              .dump());
    setRules(json::object());

    QProcess openssl;
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              path("key.pem"), "-out", path("cert.pem")});
    EXPECT_TRUE(openssl.waitForFinished(120000) && openssl.exitCode() == 0) << "no test certificate";
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
                  {KORVANE_HTTPS_MODEL_SERVER, path("server"), path("cert.pem"), path("key.pem"),
                   path("port"), path("rules.json"), path("requests.log")});
    EXPECT_TRUE(server_.waitForStarted());
    EXPECT_TRUE(
        pumpUntil([&] { return fs::exists(dir_ / "port") || server_.state() == QProcess::NotRunning; }));
    source.baseUrl = "https://127.0.0.1:" + readText(dir_ / "port");
    source.caFile = dir_ / "cert.pem";
  }
  ~ModelServer() {
    writeText(dir_ / "release", "");
    server_.terminate();
    if (!server_.waitForFinished(30000)) server_.kill();
    server_.waitForFinished();
  }

  tts::ModelStore::Locations locations() const { return {dir_ / "resources", dir_ / "Models"}; }
  // A rule for the first file of the set (none: no rule).
  void setFirstFileRule(const json& rule) {
    setRules(rule.is_null() ? json::object() : json{{std::string(kRepo) + "/resolve/main/" + first_, rule}});
  }
  fs::path releaseFile() const { return dir_ / "release"; }
  std::string firstUrl() const { return source.baseUrl + "/" + kRepo + "/resolve/main/" + first_; }

  tts::ModelSource source;

 private:
  fs::path served() const { return dir_ / "server" / kRepo / "resolve" / "main"; }
  QString path(const char* name) const { return QString::fromStdString((dir_ / name).string()); }
  void setRules(const json& rules) { writeText(dir_ / "rules.json", rules.dump()); }

  TempDir dir_;
  QProcess server_;
  std::string first_;
};

TEST(SpeechModelDownload, ThroughTheModelStore) {
  ModelServer server;
  tts::ModelStore store(server.locations());
  NarrationProject project;
  project.models = nullptr;
  ui::NarrationServices services = project.services();
  services.models = std::make_shared<ui::StoreSpeechModels>(store, server.source);
  NarrationDialog dialog(project.state(), services);
  dialog.show();
  ASSERT_TRUE(pumpUntil([&] { return dialog.gateState() == Gate::needsDownload; }));

  // A file the server does not have: the store's text.
  server.setFirstFileRule({{"status", 404}, {"body", "Not Found"}});
  part<QPushButton>(dialog, "downloadModelButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return dialog.gateState() == Gate::failed; }));
  EXPECT_EQ(dialog.failureText(), "HTTP 404 for " + server.firstUrl() + " (Not Found)");

  // Retry; the first file stalls after 10 bytes, and the user cancels.
  server.setFirstFileRule({{"hold_after", 10}, {"release", server.releaseFile().string()}});
  part<QPushButton>(dialog, "retryButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return dialog.downloadProgress().bytesDownloaded >= 10; }));
  part<QPushButton>(dialog, "cancelDownloadButton")->click();
  EXPECT_EQ(dialog.gateState(), Gate::needsDownload);

  // Asked again at once, while the cancelled install is still letting go: it is not refused.
  server.setFirstFileRule(nullptr);
  part<QPushButton>(dialog, "downloadModelButton")->click();
  EXPECT_EQ(dialog.gateState(), Gate::downloading);
  ASSERT_TRUE(pumpUntil([&] { return dialog.gateState() != Gate::downloading; }, 300000));
  EXPECT_EQ(dialog.gateState(), Gate::ready) << dialog.failureText();
  EXPECT_EQ(dialog.page(), NarrationDialog::Page::form);
  EXPECT_TRUE(store.isInstalled());
  EXPECT_FALSE(store.isInstalling());
}

}  // namespace
}  // namespace korvane::test
