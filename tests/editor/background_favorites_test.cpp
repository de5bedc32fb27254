// Background favourites: the file's form and round trip, saving each kind of
// background, applying as one undo step, removing with the picture's copy,
// and an unreadable file kept aside rather than overwritten.

#include "editor/background_favorites.h"

#include <gtest/gtest.h>

#include "editor/editor_fixture.h"
#include "model/json_io.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

class BackgroundFavoritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "Demo.korvane");
    editor = openEditor(dir / "Demo.korvane");
  }
  EditorState& state() { return *editor->state; }
  fs::path folder() { return dir / "favorites"; }

  TempDir dir;
  std::unique_ptr<OpenedEditor> editor;
};

TEST_F(BackgroundFavoritesTest, EachKindIsSavedInTheFilesFormAndReadBackEqual) {
  EditorState& s = state();
  BackgroundFavoritesStore store(folder());
  EXPECT_TRUE(store.favorites().empty());
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_FALSE(fs::exists(store.imagesFolder()));  // made by the first picture

  s.setBackgroundType("color");
  s.setBackgroundColor(Color::fromHex("#336699"));
  ASSERT_TRUE(store.saveCurrent(s));
  s.setBackgroundColor(Color::fromHex("#33669980"));
  ASSERT_TRUE(store.saveCurrent(s));
  s.setBackgroundType("gradient");
  ASSERT_TRUE(store.saveCurrent(s));
  writeText(dir / "wall", "picture bytes");  // a path without an extension
  s.setBackgroundType("image");
  s.setCustomWallpaperPath((dir / "wall").string());
  ASSERT_TRUE(store.saveCurrent(s));

  // Refused: a built-in wallpaper, a picture that is gone.
  s.setCustomWallpaperPath(std::nullopt);
  EXPECT_FALSE(store.saveCurrent(s));
  s.setCustomWallpaperPath((dir / "gone.png").string());
  EXPECT_FALSE(store.saveCurrent(s));
  ASSERT_EQ(store.favorites().size(), 4u);

  const auto& f = store.favorites();
  EXPECT_EQ(f[0].colorHex, "#336699");
  EXPECT_EQ(f[1].colorHex, "#33669980");
  EXPECT_EQ(f[2].kind, BackgroundFavorite::Kind::gradient);
  EXPECT_EQ(f[2].gradientColor1Hex, s.gradientColor1().hexString());
  EXPECT_EQ(f[3].imageFilename, f[3].id + ".png");
  EXPECT_EQ(readText(store.imagesFolder() / *f[3].imageFilename), "picture bytes");

  // The file: a list in saving order, keys sorted, only the kind's own fields, whole-second UTC dates.
  const std::string text = readText(store.file());
  const json::OrderedJson written = json::parse<json::OrderedJson>(text);
  ASSERT_TRUE(written.is_array());
  ASSERT_EQ(written.size(), 4u);
  std::vector<std::string> keys;
  for (auto it = written[2].begin(); it != written[2].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"dateAdded", "gradientColor1Hex", "gradientColor2Hex", "id", "kind"}));
  EXPECT_EQ(written[0]["kind"], "color");
  EXPECT_EQ(written[3]["kind"], "image");
  EXPECT_FALSE(written[0].contains("imageFilename"));
  const std::string date = written[0]["dateAdded"];
  EXPECT_EQ(date.size(), 20u);
  EXPECT_EQ(date.back(), 'Z');
  EXPECT_EQ(BackgroundFavoritesStore::decode(text), store.favorites());

  BackgroundFavoritesStore reopened(folder());
  EXPECT_EQ(reopened.favorites(), store.favorites());
  EXPECT_FALSE(reopened.takeLoadProblem());
}

TEST_F(BackgroundFavoritesTest, ApplyingIsOneUndoStepAndMarksTheProjectChanged) {
  EditorState& s = state();
  BackgroundFavoritesStore store(folder());
  s.setBackgroundType("gradient");
  const Color gradientStart = s.gradientColor1();

  BackgroundFavorite colour{"A", BackgroundFavorite::Kind::color, "#208040", {}, {}, {}, {}};
  const std::size_t steps = s.undoStack().undoCount();
  store.apply(colour, s);
  EXPECT_EQ(s.backgroundType(), "color");
  EXPECT_EQ(s.backgroundColor().hexString(), "#208040");
  EXPECT_TRUE(s.hasUnsavedChanges());
  EXPECT_EQ(s.undoStack().undoCount(), steps + 1);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.backgroundType(), "gradient");
  EXPECT_EQ(s.gradientColor1(), gradientStart);

  // A picture favourite points into the images folder; one whose name leads out of it, or
  // that lacks its kind's fields, changes no background.
  store.apply({"B", BackgroundFavorite::Kind::image, {}, {}, {}, "B.jpg", {}}, s);
  EXPECT_EQ(s.customWallpaperPath(), (store.imagesFolder() / "B.jpg").string());
  s.setHasUnsavedChanges(false);
  for (const BackgroundFavorite& bad :
       {BackgroundFavorite{"C", BackgroundFavorite::Kind::image, {}, {}, {}, "../x.png", {}},
        BackgroundFavorite{"D", BackgroundFavorite::Kind::gradient, {}, "#FFFFFF", {}, {}, {}}}) {
    const std::string type = s.backgroundType();
    const auto path = s.customWallpaperPath();
    store.apply(bad, s);
    EXPECT_EQ(s.backgroundType(), type);
    EXPECT_EQ(s.customWallpaperPath(), path);
  }
  EXPECT_TRUE(s.hasUnsavedChanges());
}

TEST_F(BackgroundFavoritesTest, RemovingDeletesOnlyTheFavouritesOwnPictureCopy) {
  EditorState& s = state();
  writeText(dir / "wall.jpg", "picture");
  s.setBackgroundType("image");
  s.setCustomWallpaperPath((dir / "wall.jpg").string());
  {
    BackgroundFavoritesStore store(folder());
    ASSERT_TRUE(store.saveCurrent(s));
    const fs::path copy = store.imagesFolder() / *store.favorites()[0].imageFilename;
    ASSERT_TRUE(fs::exists(copy));
    store.remove(store.favorites()[0].id);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(dir / "wall.jpg"));
    EXPECT_TRUE(store.favorites().empty());
    // An id that is not there still writes the same list.
    const std::string before = readText(store.file());
    store.remove("NOT-THERE");
    EXPECT_EQ(readText(store.file()), before);
  }
  // A file edited to name something outside the images folder, or a link: nothing is deleted.
  writeText(dir / "precious.txt", "keep");
  fs::create_directories(folder() / "images");
  fs::create_symlink(dir / "precious.txt", folder() / "images" / "link.png");
  writeText(
      folder() / "backgrounds.json",
      R"([{"id":"X","kind":"image","imageFilename":"../../precious.txt","dateAdded":"2025-01-31T14:05:09Z"},)"
      R"({"id":"Y","kind":"image","imageFilename":"link.png","dateAdded":"2025-01-31T14:05:10Z"}])");
  BackgroundFavoritesStore store(folder());
  ASSERT_EQ(store.favorites().size(), 2u);
  store.remove("X");
  store.remove("Y");
  EXPECT_EQ(readText(dir / "precious.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(folder() / "images" / "link.png"));
  EXPECT_TRUE(store.favorites().empty());
}

TEST_F(BackgroundFavoritesTest, AnUnreadableFileIsKeptAsideToldOnceAndNeverOverwritten) {
  const std::string cases[] = {
      "not json at all",
      R"([{"id":"A","kind":"pattern","dateAdded":"2025-01-31T14:05:09Z"}])",           // an unknown kind
      R"([{"id":"A","kind":"color","colorHex":"#FFFFFF","dateAdded":"31/01/2025"}])",  // another date form
      R"([{"kind":"color","dateAdded":"2025-01-31T14:05:09Z"}])",                      // no id
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    fs::remove_all(folder());
    writeText(folder() / "backgrounds.json", text);
    BackgroundFavoritesStore store(folder());
    EXPECT_TRUE(store.favorites().empty());
    const std::optional<std::string> problem = store.takeLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("could not be read"), std::string::npos);
    EXPECT_FALSE(store.takeLoadProblem());  // told once

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().filename().string().starts_with("backgrounds-unreadable-"))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(problem->find(kept[0].filename().string()), std::string::npos);
    state().setBackgroundType("color");
    ASSERT_TRUE(store.saveCurrent(state()));
    EXPECT_EQ(readText(kept[0]), text);
    EXPECT_EQ(BackgroundFavoritesStore::decode(readText(store.file())).size(), 1u);
  }
}

}  // namespace
}  // namespace korvane::test
