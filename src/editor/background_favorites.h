#pragma once

// The user's background favourites, kept for the whole account outside every
// project: backgrounds.json in the favourites folder (GenericDataLocation
// "/Velmora/favorites"), with copies of the favourite pictures in its
// "images" folder. A favourite is a plain colour, a two-colour gradient or
// a picture; the built-in wallpapers are not kept (they are always there).
//
// The file is read once, when the store is made, and rewritten whole,
// atomically, at every change. A file that is there but cannot be read or
// decoded is never overwritten: it is kept aside under a name with the
// moment ("backgrounds-unreadable-2025-01-31T14-05-09Z.json") and the
// problem is told once (takeLoadProblem). Only a plain file name inside the
// images folder is ever opened or deleted as a favourite's picture.
//
// Main thread only.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class EditorState;

struct BackgroundFavorite {
  enum class Kind { color, gradient, image };

  std::string id;  // an upper-case UUID
  Kind kind = Kind::color;
  // Only the fields of the favourite's kind are set.
  std::optional<std::string> colorHex;
  std::optional<std::string> gradientColor1Hex;
  std::optional<std::string> gradientColor2Hex;
  std::optional<std::string> imageFilename;  // the stored copy's name in the images folder
  std::chrono::sys_seconds dateAdded{};

  friend bool operator==(const BackgroundFavorite&, const BackgroundFavorite&) = default;
};

class BackgroundFavoritesStore : public QObject {
  Q_OBJECT

 public:
  // The store of the favourites folder `folder`; loads its file.
  explicit BackgroundFavoritesStore(std::filesystem::path folder, QObject* parent = nullptr);
  // The user's store, made on first use.
  static BackgroundFavoritesStore& shared();
  static std::filesystem::path standardFolder();

  const std::vector<BackgroundFavorite>& favorites() const { return favorites_; }
  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "backgrounds.json"; }
  std::filesystem::path imagesFolder() const { return folder_ / "images"; }

  // Keeps the editor's background as a new favourite at the end of the list;
  // false when it is a built-in wallpaper or its picture could not be copied.
  bool saveCurrent(const EditorState& state);
  // Makes the favourite the editor's background, as one edit; the project is
  // marked changed.
  void apply(const BackgroundFavorite& favorite, EditorState& state) const;
  // Drops every favourite with the id, and the first one's picture.
  void remove(const std::string& id);

  // The stored picture of an image favourite; nothing when its name is not a
  // plain file name.
  std::optional<std::filesystem::path> imagePath(const BackgroundFavorite& favorite) const;

  // Why the file could not be used when it was read, for the user: given
  // once, nothing afterwards (and nothing when it was fine).
  std::optional<std::string> takeLoadProblem();

  // The file's text and back. decode throws json::DecodeError naming the key
  // for a file that is not a list of favourites.
  static std::string encode(const std::vector<BackgroundFavorite>& favorites);
  static std::vector<BackgroundFavorite> decode(std::string_view text);

 signals:
  void changed();

 private:
  void load();
  void persist();
  std::optional<std::string> copyImage(const std::filesystem::path& source, const std::string& id);

  std::filesystem::path folder_;
  std::vector<BackgroundFavorite> favorites_;
  std::optional<std::string> loadProblem_;
  // The unreadable file could not be kept aside: it is left as it is, unwritten.
  bool keepFile_ = false;
};

}  // namespace korvane
