#include "editor/background_favorites.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include "editor/editor_internal.h"
#include "editor/editor_state.h"
#include "model/json_io.h"
#include "model/uuid.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

void favoritesLog(const std::string& line) {
  editorLog("BgFavorites: " + line);
}

const char* kindText(BackgroundFavorite::Kind kind) {
  switch (kind) {
    case BackgroundFavorite::Kind::color:
      return "color";
    case BackgroundFavorite::Kind::gradient:
      return "gradient";
    case BackgroundFavorite::Kind::image:
      break;
  }
  return "image";
}

// "2025-01-31T14:05:09Z" and back; nothing for any other form.
std::string dateText(std::chrono::sys_seconds date) {
  const auto day = std::chrono::floor<std::chrono::days>(date);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss<std::chrono::seconds> time(date - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                int(time.seconds().count()));
  return text;
}

std::optional<std::chrono::sys_seconds> parseDate(const std::string& text) {
  int y, mo, d, h, mi, s;
  char tail = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 7 ||
      tail != 'Z')
    return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(unsigned(mo)),
                                        std::chrono::day(unsigned(d))};
  if (!day.ok() || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  return std::chrono::sys_days(day) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(s);
}

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

BackgroundFavoritesStore::BackgroundFavoritesStore(fs::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {
  std::error_code ignored;
  fs::create_directories(folder_, ignored);
  load();
}

fs::path BackgroundFavoritesStore::standardFolder() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
         "Velmora" / "favorites";
}

BackgroundFavoritesStore& BackgroundFavoritesStore::shared() {
  static BackgroundFavoritesStore* store = new BackgroundFavoritesStore(standardFolder());
  return *store;
}

std::string BackgroundFavoritesStore::encode(const std::vector<BackgroundFavorite>& favorites) {
  json::Json list = json::Json::array();
  for (const BackgroundFavorite& f : favorites) {
    json::Json o = json::Json::object();
    o["id"] = f.id;
    o["kind"] = kindText(f.kind);
    o["dateAdded"] = dateText(f.dateAdded);
    if (f.colorHex) o["colorHex"] = *f.colorHex;
    if (f.gradientColor1Hex) o["gradientColor1Hex"] = *f.gradientColor1Hex;
    if (f.gradientColor2Hex) o["gradientColor2Hex"] = *f.gradientColor2Hex;
    if (f.imageFilename) o["imageFilename"] = *f.imageFilename;
    list.push_back(std::move(o));
  }
  return list.dump(2) + "\n";
}

std::vector<BackgroundFavorite> BackgroundFavoritesStore::decode(std::string_view text) {
  const json::Json list = json::parse(text);
  if (!list.is_array()) throw json::DecodeError("", "expected a list of favorites");
  std::vector<BackgroundFavorite> favorites;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = json::indexPath("", i);
    const json::Json& o = list[i];
    if (!o.is_object()) throw json::DecodeError(at, "expected an object");
    auto text = [&](const char* key, bool required) -> std::optional<std::string> {
      const auto found = o.find(key);
      if (found == o.end() || found->is_null()) {
        if (required) throw json::DecodeError(json::childPath(at, key), "missing");
        return std::nullopt;
      }
      if (!found->is_string()) throw json::DecodeError(json::childPath(at, key), "expected a string");
      return found->get<std::string>();
    };
    BackgroundFavorite f;
    f.id = *text("id", true);
    const std::string kind = *text("kind", true);
    if (kind == "color")
      f.kind = BackgroundFavorite::Kind::color;
    else if (kind == "gradient")
      f.kind = BackgroundFavorite::Kind::gradient;
    else if (kind == "image")
      f.kind = BackgroundFavorite::Kind::image;
    else
      throw json::DecodeError(json::childPath(at, "kind"), "\"" + kind + "\" is no kind of favorite");
    const std::optional<std::chrono::sys_seconds> date = parseDate(*text("dateAdded", true));
    if (!date)
      throw json::DecodeError(json::childPath(at, "dateAdded"), "expected a date like 2025-01-31T14:05:09Z");
    f.dateAdded = *date;
    f.colorHex = text("colorHex", false);
    f.gradientColor1Hex = text("gradientColor1Hex", false);
    f.gradientColor2Hex = text("gradientColor2Hex", false);
    f.imageFilename = text("imageFilename", false);
    favorites.push_back(std::move(f));
  }
  return favorites;
}

void BackgroundFavoritesStore::load() {
  const fs::path path = file();
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return;
  try {
    favorites_ = decode(json::readRegularFile(path));
    return;
  } catch (const std::exception& problem) {
    favoritesLog(std::string("Failed to load background favorites: ") + problem.what());
    favorites_.clear();
  }
  // Kept aside, so that the next change does not overwrite what the user may still want back.
  const fs::path aside = folder_ / ("backgrounds-unreadable-" + fileNameDate() + ".json");
  fs::path target = aside;
  for (int n = 2; pathExists(target); ++n)
    target = folder_ / (aside.stem().string() + " (" + std::to_string(n) + ").json");
  fs::rename(path, target, error);
  if (error) {
    keepFile_ = true;
    favoritesLog("Could not keep the unreadable favorites file aside (" + error.message() +
                 "); it is left as it is and not written");
    loadProblem_ = "Your background favorites could not be read. The file \"" + path.string() +
                   "\" is left as it is, and favorites saved now are kept only until Korvane quits.";
    return;
  }
  loadProblem_ = "Your background favorites could not be read. The file was kept as \"" +
                 target.filename().string() + "\" in \"" + folder_.string() +
                 "\", and a new list was started.";
}

std::optional<std::string> BackgroundFavoritesStore::takeLoadProblem() {
  return std::exchange(loadProblem_, std::nullopt);
}

void BackgroundFavoritesStore::persist() {
  if (keepFile_) return;
  try {
    std::error_code ignored;
    fs::create_directories(folder_, ignored);
    json::writeFileAtomically(file(), encode(favorites_));
  } catch (const std::exception& error) {
    favoritesLog(std::string("Failed to persist background favorites: ") + error.what());
  }
}

std::optional<std::string> BackgroundFavoritesStore::copyImage(const fs::path& source,
                                                               const std::string& id) {
  std::string extension = source.extension().string();
  if (extension.size() <= 1) extension = ".png";
  const std::string name = id + extension;
  const fs::path destination = imagesFolder() / name;
  std::error_code error;
  fs::create_directories(imagesFolder(), error);
  std::error_code absent;  // set when nothing is there yet
  if (fs::exists(fs::symlink_status(destination, absent)))
    fs::remove(destination, error);
  else
    error.clear();
  if (!error) fs::copy_file(source, destination, error);
  if (error) {
    favoritesLog("Failed to copy favorite image: " + error.message() + " (" + source.string() + ")");
    return std::nullopt;
  }
  return name;
}

bool BackgroundFavoritesStore::saveCurrent(const EditorState& state) {
  BackgroundFavorite f;
  f.id = Uuid::generate().toString();
  const std::string& type = state.backgroundType();
  if (type == "color") {
    f.kind = BackgroundFavorite::Kind::color;
    f.colorHex = state.backgroundColor().hexString();
  } else if (type == "gradient") {
    f.kind = BackgroundFavorite::Kind::gradient;
    f.gradientColor1Hex = state.gradientColor1().hexString();
    f.gradientColor2Hex = state.gradientColor2().hexString();
  } else {
    if (!state.customWallpaperPath()) {
      favoritesLog("Skipping favorite: image type but no customWallpaperPath (built-in preset).");
      return false;
    }
    f.kind = BackgroundFavorite::Kind::image;
    f.imageFilename = copyImage(*state.customWallpaperPath(), f.id);
    if (!f.imageFilename) return false;
  }
  f.dateAdded = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  favorites_.push_back(std::move(f));
  persist();
  emit changed();
  return true;
}

std::optional<fs::path> BackgroundFavoritesStore::imagePath(const BackgroundFavorite& favorite) const {
  if (!favorite.imageFilename || !isPlainName(*favorite.imageFilename)) return std::nullopt;
  return imagesFolder() / *favorite.imageFilename;
}

void BackgroundFavoritesStore::apply(const BackgroundFavorite& f, EditorState& state) const {
  {
    EditScope scope = state.beginEdit("Apply Favorite");
    switch (f.kind) {
      case BackgroundFavorite::Kind::color:
        if (f.colorHex) {
          state.setBackgroundType("color");
          state.setBackgroundColor(Color::fromHex(*f.colorHex));
        }
        break;
      case BackgroundFavorite::Kind::gradient:
        if (f.gradientColor1Hex && f.gradientColor2Hex) {
          state.setBackgroundType("gradient");
          state.setGradientColor1(Color::fromHex(*f.gradientColor1Hex));
          state.setGradientColor2(Color::fromHex(*f.gradientColor2Hex));
        }
        break;
      case BackgroundFavorite::Kind::image:
        if (const std::optional<fs::path> picture = imagePath(f)) {
          state.setBackgroundType("image");
          state.setCustomWallpaperPath(picture->string());
        }
        break;
    }
  }
  state.setHasUnsavedChanges(true);
}

void BackgroundFavoritesStore::remove(const std::string& id) {
  const auto found = std::find_if(favorites_.begin(), favorites_.end(),
                                  [&](const BackgroundFavorite& f) { return f.id == id; });
  if (found != favorites_.end()) {
    // Only a regular file of the images folder itself goes: a name that leads elsewhere, a link
    // or a folder is left alone.
    if (const std::optional<fs::path> picture = imagePath(*found)) {
      std::error_code error;
      const fs::file_status status = fs::symlink_status(*picture, error);
      if (!error && fs::is_regular_file(status) &&
          fs::equivalent(picture->parent_path(), imagesFolder(), error) && !error)
        fs::remove(*picture, error);
    }
  }
  std::erase_if(favorites_, [&](const BackgroundFavorite& f) { return f.id == id; });
  persist();
  emit changed();
}

}  // namespace korvane
