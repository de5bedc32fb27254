#include "modules/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace korvane::modules {

namespace fs = std::filesystem;

namespace {

std::mutex& loadedLock() {
  static std::mutex lock;
  return lock;
}

// The interfaces of the modules loaded so far, by name; guarded by loadedLock().
std::map<std::string, const void*>& loaded() {
  static std::map<std::string, const void*> modules;
  return modules;
}

fs::path programFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

std::string packageWords(const std::string& packages) {
  return packages.find(' ') == std::string::npos ? "the package " + packages : "the packages " + packages;
}

// The text of a dlopen failure: the library that could not be found, with the packages that
// hold the module's libraries, or the loader's own words.
std::string openFailure(const ModuleSpec& spec, const fs::path& file, const std::string& reason) {
  const std::string prefix = file.string() + ": ";
  std::string detail = reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
  static const std::string cannotOpen = ": cannot open shared object file";
  const std::size_t at = detail.find(cannotOpen);
  if (at != std::string::npos && at > 0) {
    return spec.feature + " cannot be used: the library " + detail.substr(0, at) + " is missing (install " +
           packageWords(spec.packages) + ").";
  }
  return spec.feature + " cannot be used: " + fileName(spec.name) + " could not be loaded (" + detail +
         "; install " + packageWords(spec.packages) + ").";
}

}  // namespace

const char* korvaneVersion() {
  return KORVANE_VERSION;
}

std::string fileName(const std::string& name) {
  return "korvane-" + name + ".so";
}

std::vector<std::string> searchFolders() {
  if (const char* folder = std::getenv("KORVANE_MODULE_DIR"); folder && *folder) return {folder};
  std::vector<std::string> folders;
  const fs::path program = programFolder();
  if (!program.empty()) folders.push_back((program.parent_path() / "lib" / "korvane").string());
  folders.push_back(KORVANE_BUILD_MODULE_DIR);
  return folders;
}

LoadedModule load(const ModuleSpec& spec) {
  std::lock_guard hold(loadedLock());
  if (const auto found = loaded().find(spec.name); found != loaded().end()) return {found->second, {}};

  const std::vector<std::string> folders = searchFolders();
  fs::path file;
  for (const std::string& folder : folders) {
    std::error_code error;
    if (fs::is_regular_file(fs::path(folder) / fileName(spec.name), error)) {
      file = fs::path(folder) / fileName(spec.name);
      break;
    }
  }
  if (file.empty()) {
    return {nullptr, spec.feature + " cannot be used: its module " + fileName(spec.name) + " is not in " +
                         folders.front() + " (reinstall the package korvane)."};
  }

  // RTLD_LOCAL: a module's libraries stay out of the way of the program's and the other
  // modules'; RTLD_NOW: a missing symbol fails here, not at its first call.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    return {nullptr, openFailure(spec, file, reason ? reason : "unknown error")};
  }
  using Entry = const ModuleEntry* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, "korvane_module_entry"));
  const ModuleEntry* module = entry ? entry() : nullptr;
  std::string failure;
  if (!module || !module->name || spec.name != module->name || !module->interface) {
    failure =
        spec.feature + " cannot be used: " + file.string() + " is not Korvane's " + spec.name + " module.";
  } else if (!module->korvaneVersion || std::string(module->korvaneVersion) != korvaneVersion()) {
    failure = spec.feature + " cannot be used: " + file.string() + " belongs to Korvane " +
              (module->korvaneVersion ? module->korvaneVersion : "of another version") + ", not " +
              korvaneVersion() + " (reinstall the package korvane).";
  } else if (module->interfaceVersion != spec.interfaceVersion) {
    failure = spec.feature + " cannot be used: " + file.string() + " has interface " +
              std::to_string(module->interfaceVersion) + ", not " + std::to_string(spec.interfaceVersion) +
              ": it comes from another build of Korvane (reinstall the package korvane).";
  }
  if (!failure.empty()) {
    dlclose(handle);
    return {nullptr, failure};
  }
  // The handle stays open until the process ends: the interface lives in it.
  loaded().emplace(spec.name, module->interface);
  return {module->interface, {}};
}

}  // namespace korvane::modules
