#pragma once

// The stand-in model set (fixture/tts_fixture.h) as the engine loads it, for the tests of the
// synthesis stages: written once per test program and loaded once; variants on their own copies.

#include <filesystem>
#include <functional>
#include <memory>

#include "fixture/tts_fixture.h"
#include "support/temp_dir.h"
#include "tts/model_set.h"

namespace korvane::tts::test_models {

namespace fs = std::filesystem;

// Finds models and files in one folder, as an install lays them out.
inline ModelLookup folderLookup(fs::path folder) {
  return [folder](std::string_view name) -> std::optional<fs::path> {
    std::error_code ec;
    const fs::path item = folder / std::string(name);
    if (item.extension() == ".mlpackage") {
      fs::path compiled = item;
      compiled.replace_extension(".mlmodelc");
      if (fs::exists(compiled, ec)) return compiled;
    }
    if (fs::exists(item, ec)) return item;
    return std::nullopt;
  };
}

// The standard set's folder.
inline const fs::path& standardFolder() {
  static const test::TempDir folder;
  static const bool written = (fixture::writeModelSet(folder / "set"), true);
  (void)written;
  static const fs::path set = folder / "set";
  return set;
}

inline const ModelSet& standard() {
  static const ModelSet set = ModelSet::load(folderLookup(standardFolder()));
  return set;
}

// A copy of the standard set in `folder`, changed by `edit`, loaded.
inline ModelSet variant(const fs::path& folder, const std::function<void(const fs::path&)>& edit) {
  fs::copy(standardFolder(), folder, fs::copy_options::recursive);
  edit(folder);
  return ModelSet::load(folderLookup(folder));
}

// Replaces one model of a set's folder.
inline void replaceModel(const fs::path& folder, const std::string& name,
                         const fixture::ModelOptions& options) {
  fixture::writeModel(name, folder / (name + ".mlmodelc") / "model.pt", options);
}

}  // namespace korvane::tts::test_models
