#include "platform/media/fragment_tail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/media/video_reader.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "top_level_boxes.h"

namespace korvane::media {
namespace {

namespace fs = std::filesystem;

int playedFrames(const fs::path& path) {
  auto reader = VideoReader::open(path);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
  if (!reader) return -1;
  VideoFrame frame;
  int count = 0;
  for (;;) {
    Result<bool> more = reader->read(frame);
    EXPECT_TRUE(more) << (more ? "" : more.error().message);
    if (!more || !*more) break;
    EXPECT_EQ(test::readIndex(frame), count);
    ++count;
  }
  return count;
}

// A fragmented movie cut short where a full disk or a kill stopped its writer is cut back to
// its last whole fragment in place; a whole file, and one damaged before its end, stay as
// they are.
TEST(CutUnfinishedFragment, CutsOnlyALastFragmentThatRunsPastTheEnd) {
  test::TempDir dir;
  test::MovieSpec spec;
  spec.frames = 120;  // four fragments of a second
  spec.fragmented = true;
  spec.container = Container::mov;
  const fs::path written = dir / "written.mov";
  ASSERT_EQ(test::writeIndexedMovie(written, spec), "");
  const auto boxes = test::topLevelBoxes(written);
  std::vector<std::uint64_t> fragments;  // where each "moof" starts
  for (const auto& [type, offset] : boxes)
    if (type == "moof") fragments.push_back(offset);
  ASSERT_EQ(fragments.size(), 4u);
  const std::uint64_t last = fragments.back();
  const std::uint64_t lastData = [&] {
    for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
      if (boxes[i].second == last) return boxes[i + 1].second;
    return std::uint64_t{0};
  }();

  struct Case {
    const char* name;
    std::uint64_t size;                 // the file cut to this size
    std::optional<std::uint64_t> flip;  // a byte of a box size spoilt
    std::uint64_t expectedSize;
    int expectedFrames;
  };
  const std::uint64_t whole = fs::file_size(written);
  const Case cases[] = {
      {"in the last media data", lastData + 100, std::nullopt, last, 90},
      {"right after the last header", lastData, std::nullopt, last, 90},
      {"inside the last header", last + 20, std::nullopt, last, 90},
      {"whole", whole, std::nullopt, whole, 120},
      // The second fragment's size runs past the end: damage, with two fragments after it.
      {"damaged second fragment", whole, fragments[1], whole, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "cut.mov";
    fs::copy_file(written, file, fs::copy_options::overwrite_existing);
    fs::resize_file(file, c.size);
    if (c.flip) {
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      out.seekp(static_cast<std::streamoff>(*c.flip));
      out.put(static_cast<char>(0x7F));
    }
    auto cut = cutUnfinishedFragment(file);
    ASSERT_TRUE(cut) << cut.error().message;
    EXPECT_EQ(*cut, c.size - c.expectedSize);
    EXPECT_EQ(fs::file_size(file), c.expectedSize);
    if (c.expectedFrames >= 0) {
      EXPECT_EQ(playedFrames(file), c.expectedFrames);
    }
  }
}

}  // namespace
}  // namespace korvane::media
