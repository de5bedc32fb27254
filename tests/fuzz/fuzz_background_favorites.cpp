// The background favourites file (backgrounds.json): its decode, and whatever decodes must
// encode and read back the same.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "editor/background_favorites.h"
#include "model/json_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  try {
    const std::vector<BackgroundFavorite> favorites =
        BackgroundFavoritesStore::decode({reinterpret_cast<const char*>(data), size});
    if (BackgroundFavoritesStore::decode(BackgroundFavoritesStore::encode(favorites)) != favorites)
      throw std::logic_error("the favourites do not read back");
  } catch (const json::DecodeError&) {
  } catch (const json::EncodeError&) {
  }
  return 0;
}
