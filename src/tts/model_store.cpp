#include "tts/model_store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <set>

#include "tts/engine_file.h"

namespace korvane::tts {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

const json& member(const json& object, const char* key, const char* where) {
  const auto found = object.find(key);
  if (found == object.end()) throw std::runtime_error(std::string(where) + " has no \"" + key + "\"");
  return *found;
}

std::int64_t integer(const json& object, const char* key, const char* where) {
  const json& value = member(object, key, where);
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    throw std::runtime_error(std::string(where) + ": \"" + key + "\" is not an integer");
  }
  return value.get<std::int64_t>();
}

std::string string(const json& object, const char* key, const char* where) {
  const json& value = member(object, key, where);
  if (!value.is_string()) throw std::runtime_error(std::string(where) + ": \"" + key + "\" is not a string");
  return value.get<std::string>();
}

// A path that stays below the folder it is joined to: relative, "/"-separated, no empty, "." or
// ".." component, no backslash or control character.
void checkRelativePath(const std::string& path, const std::string& what) {
  const std::string quoted = what + " \"" + path + "\"";
  if (path.empty()) throw std::runtime_error(what + " is empty");
  if (path.front() == '/') throw std::runtime_error(quoted + " is absolute");
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string component =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component.empty()) throw std::runtime_error(quoted + " has an empty component");
    if (component == "." || component == "..")
      throw std::runtime_error(quoted + " has a \"" + component + "\" component");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (unsigned char c : path) {
    if (c == '\\' || c < 0x20 || c == 0x7f)
      throw std::runtime_error(quoted + " has a backslash or control character");
  }
}

std::optional<std::int64_t> regularFileSize(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

Manifest Manifest::decode(std::string_view text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    throw std::runtime_error(std::string("the manifest is not JSON: ") + error.what());
  }
  if (!document.is_object()) throw std::runtime_error("the manifest is not a JSON object");
  Manifest manifest;
  manifest.schemaVersion = integer(document, "schemaVersion", "the manifest");
  manifest.repo = string(document, "repo", "the manifest");
  manifest.revision = string(document, "revision", "the manifest");
  manifest.totalBytes = integer(document, "totalBytes", "the manifest");
  const json& files = member(document, "files", "the manifest");
  if (!files.is_array()) throw std::runtime_error("the manifest: \"files\" is not an array");
  checkRelativePath(manifest.repo, "repo");
  checkRelativePath(manifest.revision, "revision");
  for (const json& file : files) {
    if (!file.is_object()) throw std::runtime_error("a manifest entry is not an object");
    Entry entry;
    entry.path = string(file, "path", "a manifest entry");
    entry.size = integer(file, "size", "a manifest entry");
    entry.sha256 = string(file, "sha256", "a manifest entry");
    checkRelativePath(entry.path, "path");
    if (entry.size < 0) throw std::runtime_error("path \"" + entry.path + "\" has a negative size");
    manifest.files.push_back(std::move(entry));
  }
  return manifest;
}

std::string topLevelName(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view component =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!component.empty()) return std::string(component);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

bool isModelPackage(std::string_view name) {
  return name.ends_with(".mlpackage");
}

std::string compiledName(std::string_view packageName) {
  const std::size_t dot = packageName.rfind('.');
  return std::string(dot == std::string_view::npos ? packageName : packageName.substr(0, dot)) + ".mlmodelc";
}

InstallError InstallError::sizeMismatch(const std::string& file, std::int64_t expected, std::int64_t actual) {
  return InstallError(Kind::sizeMismatch,
                      "Size mismatch on " + file + ": expected " + std::to_string(expected) + " bytes, got " +
                          std::to_string(actual) + ". The download may be corrupted; please retry.",
                      file);
}

InstallError InstallError::checksumMismatch(const std::string& file) {
  return InstallError(Kind::checksumMismatch,
                      "Checksum mismatch on " + file + ". The file is corrupt; please retry.", file);
}

InstallError InstallError::underlying(const std::string& description) {
  return InstallError(Kind::underlying, description);
}

InstallError InstallError::manifestMissing() {
  // No set is published for Korvane to fetch, so reinstalling Korvane brings no manifest either.
  return InstallError(Kind::manifestMissing,
                      std::string("There is no speech model set to download: the list of its files "
                                  "(model_manifest.json) is not in Korvane's resource folder. ") +
                          kModelsNotIncludedText);
}

InstallError InstallError::installRunning() {
  return InstallError(Kind::installRunning,
                      "The speech models are being installed already. Wait until that installation ends.");
}

InstallError InstallError::deleteWhileInstalling() {
  return InstallError(Kind::deleteWhileInstalling,
                      "The speech models can't be deleted while they are being installed. Cancel the "
                      "installation or wait until it ends.");
}

ModelStore::Locations ModelStore::defaultLocations() {
  Locations locations;
  std::vector<fs::path> candidates;
  if (const char* folder = std::getenv("KORVANE_SPEECH_RESOURCES"); folder && *folder)
    candidates.emplace_back(folder);
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) candidates.push_back(program.parent_path().parent_path() / "share" / "korvane" / "speech");
  candidates.push_back(fs::path(KORVANE_SOURCE_DATA_DIR) / "speech");
  locations.resourceDirectory = candidates.front();
  for (const fs::path& folder : candidates) {
    if (fs::is_directory(folder, error)) {
      locations.resourceDirectory = folder;
      break;
    }
  }
  locations.installDirectory =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
      "Velmora" / "Korvane" / "Models";
  return locations;
}

ModelStore& ModelStore::shared() {
  static ModelStore* store = new ModelStore(defaultLocations());
  return *store;
}

ModelStore::ModelStore(Locations locations, QObject* parent)
    : QObject(parent), locations_(std::move(locations)) {
  const fs::path file = locations_.resourceDirectory / "model_manifest.json";
  std::error_code error;
  if (fs::symlink_status(file, error).type() == fs::file_type::not_found) return;
  try {
    manifest_ = Manifest::decode(readEngineFile(file));
  } catch (const std::exception& failure) {
    qWarning("[ModelStore] failed to decode model_manifest.json: %s", failure.what());
  }
}

ModelStore::~ModelStore() = default;

bool ModelStore::hasBundledModels() const {
  return present(locations_.resourceDirectory / "t3_tfmr.mlmodelc") &&
         present(locations_.resourceDirectory / "tokenizer.json");
}

bool ModelStore::isInstalled() const {
  if (hasBundledModels()) return true;
  if (!manifest_) return false;
  const fs::path& models = locations_.installDirectory;
  std::set<std::string> packages;
  std::set<std::string> compiled;
  for (const Manifest::Entry& entry : manifest_->files) {
    const std::string name = topLevelName(entry.path);
    if (name.empty() || !isModelPackage(name)) continue;
    packages.insert(name);
    if (!compiled.contains(name) && present(models / compiledName(name))) compiled.insert(name);
  }
  for (const Manifest::Entry& entry : manifest_->files) {
    if (compiled.contains(topLevelName(entry.path))) continue;
    if (regularFileSize(models / entry.path) != entry.size) return false;
  }
  return compiled.size() == packages.size();
}

std::optional<fs::path> ModelStore::url(std::string_view name) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  const fs::path& models = locations_.installDirectory;
  const fs::path& resources = locations_.resourceDirectory;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
  if (hasExtension && name.substr(dot + 1) == "mlpackage") {
    const std::string compiled = compiledName(name);
    if (present(models / compiled)) return models / compiled;
    if (present(resources / compiled)) return resources / compiled;
    if (present(models / name)) return models / name;
    return std::nullopt;
  }
  if (hasExtension && present(resources / name)) return resources / name;
  if (present(models / name)) return models / name;
  return std::nullopt;
}

std::int64_t ModelStore::installedBytes() const {
  std::error_code error;
  std::int64_t total = 0;
  fs::recursive_directory_iterator it(locations_.installDirectory, error);
  if (error) return 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entryError;
    // A link is not followed: what it points to is not the folder's.
    if (!fs::is_regular_file(it->symlink_status(entryError)) || entryError) continue;
    const std::uintmax_t size = it->file_size(entryError);
    if (!entryError) total += static_cast<std::int64_t>(size);
  }
  return total;
}

void ModelStore::deleteModels() {
  if (isInstalling()) throw InstallError::deleteWhileInstalling();
  std::error_code error;
  if (!fs::exists(fs::symlink_status(locations_.installDirectory, error))) return;
  fs::remove_all(locations_.installDirectory);
}

void ModelStore::setInstalling(bool installing) {
  if (installing_.exchange(installing) != installing) emit isInstallingChanged(installing);
}

}  // namespace korvane::tts
