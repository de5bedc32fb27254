#pragma once

// The speech models' store: which files make up the model set (from the manifest shipped with
// the application), where they live once installed, whether they are complete, how much space
// they take, and removing them. Installing them is model_install.cpp's.
//
// The Models folder holds, once installed, every plain file at its manifest path and, for every
// model package "<name>.mlpackage", its compiled folder "<name>.mlmodelc" (the package is removed
// once compiled). Copies shipped with the application (the resource folder) serve too: an
// installed compiled model is preferred to a shipped one, a shipped plain file to an installed one.
//
// One store per process (shared()), made and used on the main thread; its queries (manifest(),
// isInstalled(), url(), installedBytes()) only read the file system and the unchanging manifest,
// so the speech engine may ask them from its worker thread too.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"

namespace korvane::tts {

// What narration's model page and the settings' storage page say of the model set, which
// Korvane does not include: the README's section of that name tells what a set holds and how
// one is installed.
inline constexpr const char* kModelsNotIncludedText =
    "Korvane does not include narration's speech models; Help \u25B8 Korvane Help tells, under \"What "
    "Korvane does not do\", what a model set holds and how one is installed.";

// model_manifest.json: every file of the model set, in fetching order.
struct Manifest {
  struct Entry {
    std::string path;  // relative to the Models folder and to the repository revision, "/"-separated
    std::int64_t size = 0;
    std::string sha256;  // 64 lowercase hexadecimal digits; compared as an exact string
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  std::int64_t schemaVersion = 0;
  std::string repo;
  std::string revision;
  std::int64_t totalBytes = 0;  // the denominator of install progress
  std::vector<Entry> files;

  // Decodes the JSON text. Every key is required and of its type; unknown keys are ignored. Paths
  // must be relative, without empty, "." or ".." components or backslashes, and repo and revision
  // likewise; anything else throws std::runtime_error saying what is wrong.
  static Manifest decode(std::string_view json);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The first non-empty "/"-separated component of a path ("" when there is none).
std::string topLevelName(std::string_view path);
// Whether a top-level name is a model package (ends with ".mlpackage").
bool isModelPackage(std::string_view topLevelName);
// The compiled folder's name of a package: "t3_tfmr.mlpackage" → "t3_tfmr.mlmodelc".
std::string compiledName(std::string_view packageName);

// One install report.
struct InstallProgress {
  std::int64_t bytesDownloaded = 0;
  std::int64_t totalBytes = 0;
  std::string currentFilePath;  // an entry's path, or "Compiling <package>…"
  friend bool operator==(const InstallProgress&, const InstallProgress&) = default;
};

// Why an install (or a deletion) failed; what() is the text the user sees.
class InstallError : public std::runtime_error {
 public:
  enum class Kind {
    sizeMismatch,
    checksumMismatch,
    underlying,  // another error, with its own text
    manifestMissing,
    installRunning,         // a second install while one runs
    deleteWhileInstalling,  // deleting the models while they are being installed
  };

  static InstallError sizeMismatch(const std::string& file, std::int64_t expected, std::int64_t actual);
  static InstallError checksumMismatch(const std::string& file);
  static InstallError underlying(const std::string& description);
  static InstallError manifestMissing();
  static InstallError installRunning();
  static InstallError deleteWhileInstalling();

  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }

 private:
  InstallError(Kind kind, const std::string& description, std::string file = {})
      : std::runtime_error(description), kind_(kind), file_(std::move(file)) {}
  Kind kind_;
  std::string file_;
};

// Where the models are downloaded from: files are fetched from baseUrl + repo + "/resolve/" +
// revision + "/" + path, over HTTPS only (redirects too), with certificate verification always on.
struct ModelSource {
  std::string baseUrl;           // "https://host/" (a closing "/" is added when missing)
  std::filesystem::path caFile;  // certificates to trust instead of the system's (tests); empty: the system's
};

// The SHA-256 digest of a file as 64 lowercase hexadecimal digits, read in 1 MiB blocks. Throws
// std::filesystem::filesystem_error when the file cannot be read.
std::string fileSha256(const std::filesystem::path& file);

class ModelStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY isInstallingChanged)

 public:
  struct Locations {
    // What ships with the application: model_manifest.json, and models or files built in.
    std::filesystem::path resourceDirectory;
    // The Models folder.
    std::filesystem::path installDirectory;
  };

  // The application's: resources from $KORVANE_SPEECH_RESOURCES, else share/korvane/speech beside
  // the program's folder, else the source tree's data/speech; Models under the data home's
  // Velmora/Korvane/Models (the folder the settings window's storage page shows).
  static Locations defaultLocations();

  // The process's store with the default locations. Main thread.
  static ModelStore& shared();

  // Reads the manifest once. A manifest that is missing leaves it absent; one that cannot be read
  // or decoded too, after the warning "[ModelStore] failed to decode model_manifest.json: …".
  explicit ModelStore(Locations locations, QObject* parent = nullptr);
  ~ModelStore() override;

  const std::optional<Manifest>& manifest() const { return manifest_; }
  const std::filesystem::path& installDirectory() const { return locations_.installDirectory; }
  const std::filesystem::path& resourceDirectory() const { return locations_.resourceDirectory; }

  // Whether narration can run with the models in place: true when the application ships the
  // models; else every plain file in place with its exact size and every package compiled.
  // Nothing is hashed.
  bool isInstalled() const;

  // Where a model ("<name>.mlpackage") or a file ("tokenizer.json") can be loaded from, or
  // nothing. A model: the installed compiled folder, else a shipped compiled folder, else the
  // installed package. A file: the shipped copy, else the installed one. A name that is no single
  // path component has no answer.
  std::optional<std::filesystem::path> url(std::string_view topLevelName) const;

  // Bytes of the regular files under the Models folder (leftovers included); 0 without it.
  std::int64_t installedBytes() const;

  // Removes the Models folder with everything in it; nothing there is no error. Refused with
  // InstallError::deleteWhileInstalling while an install runs; the file system's errors are
  // thrown as std::filesystem::filesystem_error.
  void deleteModels();

  bool isInstalling() const { return installing_.load(); }

  // The setting that names the model source's base address (QSettings of the application).
  static constexpr const char* kModelSourceSetting = "speechModelSourceURL";
  // The configured source: the setting, else the default hosting service.
  static ModelSource configuredSource();

  // Brings the Models folder to the installed state as a job on the thread pool: every manifest
  // file not already in place (by size) is fetched, checked against its size and SHA-256 and moved
  // into place, then every package is compiled, in ascending name order. A file downloads into
  // "<path>.tmp" beside its place and is renamed only once verified; an interrupted download
  // resumes there with a Range request; a size or digest mismatch, or an HTTP error, removes it.
  // Packages compile into a hidden folder renamed into place. Nothing partial is ever at a place
  // that counts as installed.
  //
  // `onProgress` gets every report in order, on the main thread; `onDone` the outcome: failed with
  // the text the user sees (an InstallError's, "HTTP <status> for <address> (<body>)", or the
  // network's), or cancelled after JobHandle::cancel() (the verified files stay, and the next
  // install goes on from there). Both are dropped once `context` (optional) is gone.
  // isInstalling() is true from this call until just before `onDone`. Refused with
  // InstallError::installRunning while an install runs. Main thread.
  using ProgressCallback = std::function<void(const InstallProgress&)>;
  using DoneCallback = std::function<void(const JobOutcome<void>&)>;
  JobHandle install(const ModelSource& source, ProgressCallback onProgress, DoneCallback onDone,
                    QObject* context = nullptr);

 signals:
  void isInstallingChanged(bool installing);

 private:
  void setInstalling(bool installing);
  bool hasBundledModels() const;

  Locations locations_;
  std::optional<Manifest> manifest_;
  std::atomic<bool> installing_{false};
};

}  // namespace korvane::tts
