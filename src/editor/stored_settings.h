#pragma once

// The converters named in the project file's settings table
// (KORVANE_PROJECT_SETTINGS in model/project_data.h): one per kind of stored
// value, each turning the stored value into the editor's and back.
//
//   load(stored, value, key): reads the stored value into the editor's value,
//     which holds the current value on entry; what cannot be used is logged
//     with the key.
//   save(value, stored): the stored form of the editor's value.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/editor_internal.h"
#include "editor/region_conversion.h"
#include "model/color.h"
#include "model/regions.h"

namespace korvane::stored {

// Stored as the editor keeps it.
struct AsIs {
  template <class T>
  static void load(const T& stored, T& value, std::string_view) {
    value = stored;
  }
  template <class T>
  static void save(const T& value, T& stored) {
    stored = value;
  }
};

// A colour stored as "#RRGGBB" or "#RRGGBBAA"; a text that is no colour reads
// as opaque black.
struct HexColor {
  static void load(const std::string& stored, Color& value, std::string_view) {
    value = Color::fromHex(stored);
  }
  static void save(const Color& value, std::string& stored) { stored = value.hexString(); }
};

// The table of raw texts of an enumeration stored as text.
template <class E>
struct RawTexts;
template <>
struct RawTexts<AspectRatioOption> {
  static constexpr const auto& table = kAspectRatioTexts;
};

// An enumeration stored as its raw text; a text that names none of its cases
// keeps the current value.
struct RawText {
  template <class E>
  static void load(const std::string& stored, E& value, std::string_view key) {
    if (const auto parsed = RawTexts<E>::table.fromRawValue(stored)) {
      value = *parsed;
    } else {
      editorLog("EditorState: " + std::string(key) + " \"" + stored + "\" names no option; kept \"" +
                std::string(RawTexts<E>::table.rawValue(value)) + "\"");
    }
  }
  template <class E>
  static void save(const E& value, std::string& stored) {
    stored = std::string(RawTexts<E>::table.rawValue(value));
  }
};

// A switch stored only while it is on; an absent key reads as off.
struct OnOrAbsent {
  static void load(const std::optional<bool>& stored, bool& value, std::string_view) {
    value = stored.value_or(false);
  }
  static void save(bool value, std::optional<bool>& stored) {
    stored = value ? std::optional<bool>(true) : std::nullopt;
  }
};

// A set of numbers stored as a list in ascending order.
struct SortedList {
  static void load(const std::vector<double>& stored, std::set<double>& value, std::string_view) {
    value = std::set<double>(stored.begin(), stored.end());
  }
  static void save(const std::set<double>& value, std::vector<double>& stored) {
    stored.assign(value.begin(), value.end());
  }
};

// A list of regions or overlays, each element through its record conversion
// (region_conversion.h). A record that cannot be used is skipped, and a
// record kept with something of it unknown is noted, each with a log line.
struct Records {
  template <class Data, class Model>
  static void load(const std::vector<Data>& stored, std::vector<Model>& value, std::string_view key) {
    std::vector<Model> models;
    models.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      std::string note;
      std::optional<Model> model = loadRecord(stored[i], note);
      if (!note.empty())
        editorLog("EditorState: " + std::string(key) + "[" + std::to_string(i) + "] " + note);
      if (model) models.push_back(std::move(*model));
    }
    value = std::move(models);
  }
  template <class Model, class Data>
  static void save(const std::vector<Model>& value, std::vector<Data>& stored) {
    stored = toDataList<Data>(value);
  }
};

}  // namespace korvane::stored
