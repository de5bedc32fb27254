#pragma once

// The loader of Korvane's modules: the engines that bring large libraries of their own (the
// speech engine, the person segmentation, speech recognition, LiveKit's client, the iPhone and
// iPad listing) are shared modules opened with dlopen the first time their feature is used,
// so that a start of the program maps none of those libraries.
//
// A module is the file "korvane-<name>.so" with one entry point, korvane_module_entry(), that
// hands back a ModuleEntry: the module's name, the Korvane version it was built with, the
// version of its interface and the interface object itself. A module is looked for in the
// folder named by the environment variable KORVANE_MODULE_DIR when it is set (and nowhere
// else), else in lib/korvane beside the program's bin folder (an installed Korvane), else in
// the build folder's lib/korvane (a program run from the build).
//
// A module that loads is kept until the process ends. One that fails is tried again the next
// time it is asked for (its package may have been installed in between), and the failure is a
// text for the user that names the feature and what is missing: the module file itself
// (reinstall Korvane), a library it needs (with the Debian package that holds it), or a module
// of another Korvane version.

#include <string>
#include <vector>

namespace korvane::modules {

struct ModuleEntry {
  const char* name;            // "speech"
  const char* korvaneVersion;  // the version of Korvane it was built with, "0.1.0"
  int interfaceVersion;        // of the interface object
  const void* interface;       // the module's interface; lives as long as the module
};

// The one entry point of a module, defined once in the module:
//   KORVANE_MODULE_ENTRY { static const ModuleEntry entry{...}; return &entry; }
#define KORVANE_MODULE_ENTRY                                                               \
  extern "C" __attribute__((visibility("default"))) const ::korvane::modules::ModuleEntry* \
  korvane_module_entry()

// The Korvane version that the loader and every module are built with.
const char* korvaneVersion();

// What the program knows of one module before it loads it.
struct ModuleSpec {
  std::string name;     // the file is "korvane-" + name + ".so"
  std::string feature;  // the feature in the failure texts: "The speech engine"
  // The Debian packages of the libraries the module needs, as the texts name them.
  std::string packages;
  int interfaceVersion = 0;  // the version of the interface the program expects
};

// A module's interface object, or why it could not be loaded.
struct LoadedModule {
  const void* interface = nullptr;
  std::string error;  // empty when loaded

  explicit operator bool() const { return interface != nullptr; }
  template <class Interface>
  const Interface& as() const {
    return *static_cast<const Interface*>(interface);
  }
};

// Loads a module (once; later calls hand back the same interface). Safe on any thread.
LoadedModule load(const ModuleSpec& spec);

// The file name of a module: "korvane-speech.so".
std::string fileName(const std::string& name);

// The folders a module is looked for in, in order.
std::vector<std::string> searchFolders();

}  // namespace korvane::modules
