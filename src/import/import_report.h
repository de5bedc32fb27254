#pragma once

// What an import of another application's project brought over: the features carried over
// faithfully, those carried over only approximately (with a note saying how), those left
// behind, and the items of the bundle that were not copied (links, pipes, devices).

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

struct ImportReport {
  struct Partial {
    std::string feature;
    std::string note;
    friend bool operator==(const Partial&, const Partial&) = default;
  };
  // An item of the bundle's recording folder left where it was.
  struct Skipped {
    std::string item;    // its path inside the recording folder
    std::string reason;  // a sentence
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };

  std::filesystem::path sessionURL;  // the new package folder
  std::vector<std::string> imported;
  std::vector<Partial> partial;
  std::vector<std::string> unsupported;
  std::vector<Skipped> skipped;

  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

}  // namespace korvane
