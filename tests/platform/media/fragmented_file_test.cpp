#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "platform/media/audio_decoder.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/media_info.h"
#include "platform/media/video_reader.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "top_level_boxes.h"

namespace korvane::media {
namespace {

namespace fs = std::filesystem;
using test::MovieSpec;
using test::TempDir;

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned permissions(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The frames of a file: each must show its index and start at index / frameRate seconds.
// Nothing when the file cannot be opened.
std::optional<int> indexedFrames(const fs::path& path, int frameRate) {
  if (test::boxTypes(path).find("moov") == std::string::npos) return std::nullopt;  // nothing written yet
  auto reader = VideoReader::open(path);
  if (!reader) return std::nullopt;
  VideoFrame frame;
  int count = 0;
  for (;;) {
    Result<bool> more = reader->read(frame);
    EXPECT_TRUE(more) << (more ? "" : more.error().message);
    if (!more || !*more) break;
    EXPECT_EQ(test::readIndex(frame), count);
    EXPECT_EQ(frame.time, (MediaTime{count * 600 / frameRate, 600})) << "frame " << count;
    ++count;
  }
  return count;
}

// The indices painted on the frames of a file, each checked to start at index / frameRate
// seconds; a lost fragment shows as a gap.
std::vector<int> frameIndices(const fs::path& path, int frameRate) {
  std::vector<int> indices;
  auto reader = VideoReader::open(path);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
  if (!reader) return indices;
  VideoFrame frame;
  for (;;) {
    Result<bool> more = reader->read(frame);
    EXPECT_TRUE(more) << (more ? "" : more.error().message);
    if (!more || !*more) break;
    indices.push_back(test::readIndex(frame));
    EXPECT_EQ(frame.time, (MediaTime{indices.back() * 600 / frameRate, 600})) << "frame " << indices.back();
  }
  return indices;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

std::int64_t decodedAudioFrames(const fs::path& path, int sampleRate) {
  auto decoder = AudioDecoder::open(path, {sampleRate, 2, SampleFormat::float32});
  EXPECT_TRUE(decoder) << (decoder ? "" : decoder.error().message);
  if (!decoder) return -1;
  AudioBuffer buffer;
  std::int64_t total = 0;
  for (;;) {
    Result<bool> more = decoder->read(buffer);
    EXPECT_TRUE(more);
    if (!more || !*more) break;
    total += buffer.frameCount;
  }
  return total;
}

std::string writeTone(const fs::path& path, int sampleRate, int channels, double seconds) {
  WriterSettings settings;
  settings.container = Container::m4a;
  settings.audio = AudioEncoding{sampleRate, channels, 96000};
  settings.fragmented = true;
  settings.fragmentSeconds = 0.5;
  auto writer = MovieWriter::create(path, settings);
  if (!writer) return writer.error().message;
  const auto frames = static_cast<std::int64_t>(seconds * sampleRate);
  const std::vector<std::int16_t> mono = test::sineS16(sampleRate, frames, 330, 0.4);
  std::vector<std::int16_t> interleaved;
  for (std::int16_t s : mono)
    for (int c = 0; c < channels; ++c) interleaved.push_back(s);
  if (auto status = writer->appendAudio(std::span<const std::int16_t>(interleaved)); !status)
    return status.error().message;
  if (auto status = writer->finish(); !status) return status.error().message;
  return {};
}

TEST(FinishFragmentedFile, MakesAnOrdinaryFileWithTheSameMediaAndTheHeaderFirst) {
  struct Case {
    const char* name;
    Container container;
    int rotation;
    std::optional<AudioEncoding> audio;
  };
  const Case cases[] = {{"display.mov", Container::mov, 0, std::nullopt},
                        {"phone.mov", Container::mov, 90, AudioEncoding{44100, 1, 96000}},
                        {"movie.mp4", Container::mp4, 0, AudioEncoding{48000, 2, 128000}},
                        {"voice.m4a", Container::m4a, 0, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / c.name;
    const bool audioOnly = c.container == Container::m4a;
    if (audioOnly) {
      ASSERT_EQ(writeTone(file, 48000, 2, 1.7), "");
    } else {
      MovieSpec spec;
      spec.frames = 50;
      spec.container = c.container;
      spec.fragmented = true;
      spec.rotation = c.rotation;
      spec.audio = c.audio;
      ASSERT_EQ(test::writeIndexedMovie(file, spec), "");
    }
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_FALSE(test::isOrdinaryWithHeaderFirst(file)) << test::boxTypes(file);
    const int rate = c.audio ? c.audio->sampleRate : 48000;
    const std::int64_t soundBefore = audioOnly || c.audio ? decodedAudioFrames(file, rate) : 0;

    auto finished = finishFragmentedFile(file);
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_TRUE(finished->remuxed);
    EXPECT_EQ(finished->droppedBytes, 0u);
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(file)) << test::boxTypes(file);
    EXPECT_EQ(permissions(file), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the temporary file is gone";

    auto info = probe(file);
    ASSERT_TRUE(info) << info.error().message;
    if (audioOnly) {
      EXPECT_FALSE(info->hasVideo());
      EXPECT_EQ(decodedAudioFrames(file, 48000), soundBefore);
      continue;
    }
    ASSERT_TRUE(info->hasVideo());
    EXPECT_EQ(info->firstVideoTrack()->rotation, c.rotation);
    EXPECT_EQ(indexedFrames(file, 30), 50);
    // Every picture lasts one frame, the last one too (not one tick).
    ASSERT_TRUE(info->firstVideoTrack()->duration);
    EXPECT_EQ(*info->firstVideoTrack()->duration, (MediaTime{50 * 20, 600}));
    EXPECT_EQ(info->hasAudio(), c.audio.has_value());
    if (c.audio) {
      EXPECT_EQ(info->firstAudioTrack()->sampleRate, c.audio->sampleRate);
      EXPECT_EQ(info->firstAudioTrack()->channels, c.audio->channels);
      EXPECT_EQ(decodedAudioFrames(file, rate), soundBefore);
    }

    // An ordinary file is left as it is.
    const std::string bytes = readBytes(file);
    auto again = finishFragmentedFile(file);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(again->remuxed);
    EXPECT_EQ(readBytes(file), bytes);
  }
}

TEST(FinishFragmentedFile, KeepsTheWholeFragmentsOfAKilledWritersFile) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 120;  // fragments of one second
  spec.fragmented = true;
  spec.container = Container::mov;
  spec.audio = AudioEncoding{48000, 2, 128000};
  const fs::path written = dir / "written.mov";
  ASSERT_EQ(test::writeIndexedMovie(written, spec), "");
  std::vector<std::pair<std::string, std::uint64_t>> boxes = test::topLevelBoxes(written);
  std::uint64_t lastFragment = 0;
  std::uint64_t lastFragmentData = 0;
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
    if (boxes[i].first == "moof") {
      lastFragment = boxes[i].second;
      lastFragmentData = boxes[i + 1].second;
    }
  ASSERT_GT(lastFragment, 0u);
  const std::uint64_t movieHeaderEnd = boxes.at(2).second;  // ftyp, (wide,) moov, then the first fragment

  // Where a kill stopped the writer: inside the last fragment's media data, right after its
  // header, inside its header. Only the last fragment (frames 90 to 119) is lost.
  for (const std::uint64_t cut : {lastFragmentData + 100, lastFragmentData, lastFragment + 20}) {
    SCOPED_TRACE(cut);
    const fs::path killed = dir / "killed.mov";
    fs::copy_file(written, killed, fs::copy_options::overwrite_existing);
    fs::resize_file(killed, cut);
    auto finished = finishFragmentedFile(killed);
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_TRUE(finished->remuxed);
    EXPECT_EQ(finished->droppedBytes, cut - lastFragment);
    EXPECT_EQ(finished->damagedBytes, 0u);
    EXPECT_TRUE(finished->keptOriginal.empty()) << "a cut-off tail is no damage";
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(killed)) << test::boxTypes(killed);
    EXPECT_EQ(indexedFrames(killed, 30), 90);
    EXPECT_NEAR(static_cast<double>(decodedAudioFrames(killed, 48000)), 3 * 48000, 2048);
  }

  // Killed before its first fragment was whole: nothing to keep, and the file stays as it was.
  const fs::path empty = dir / "empty.mov";
  fs::copy_file(written, empty);
  fs::resize_file(empty, movieHeaderEnd + 100);
  const std::string bytes = readBytes(empty);
  auto finished = finishFragmentedFile(empty);
  ASSERT_FALSE(finished);
  EXPECT_NE(finished.error().message.find("no whole fragment"), std::string::npos)
      << finished.error().message;
  EXPECT_EQ(readBytes(empty), bytes);
}

// Damage inside a movie (a flipped bit) loses at most the fragment it hits: the fragments after
// it are kept, and whenever anything but a cut-off end is left out, the original stays beside.
TEST(FinishFragmentedFile, DamageInTheMiddleKeepsEveryIntactFragment) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 150;  // five fragments of one second
  spec.fragmented = true;
  spec.container = Container::mov;
  spec.audio = AudioEncoding{48000, 2, 128000};
  const fs::path written = dir / "written.mov";
  ASSERT_EQ(test::writeIndexedMovie(written, spec), "");
  const std::vector<std::pair<std::string, std::uint64_t>> boxes = test::topLevelBoxes(written);
  std::vector<std::uint64_t> fragments;  // where each "moof" starts
  std::vector<std::uint64_t> data;       // and the "mdat" after it
  for (std::size_t i = 0; i + 1 < boxes.size(); ++i)
    if (boxes[i].first == "moof") {
      fragments.push_back(boxes[i].second);
      data.push_back(boxes[i + 1].second);
    }
  ASSERT_EQ(fragments.size(), 5u) << test::boxTypes(written);
  const std::uint64_t secondRun = readBytes(written).find("trun", fragments[1]);
  ASSERT_LT(secondRun, data[1]);
  const std::int64_t soundBefore = decodedAudioFrames(written, 48000);

  struct Case {
    const char* what;
    std::uint64_t offset;  // of the byte whose lowest bit flips
    unsigned char mask;
    std::vector<int> frames;  // kept
    bool keepsOriginal;
  };
  std::vector<int> withoutSecond = range(0, 30);
  for (int i : range(60, 150)) withoutSecond.push_back(i);
  const Case cases[] = {
      {"the second fragment header's size, made huge", fragments[1], 0x40, withoutSecond, true},
      {"the second fragment header's size, changed by 8", fragments[1] + 3, 0x08, withoutSecond, true},
      {"the second fragment header's type", fragments[1] + 5, 0x01, withoutSecond, true},
      {"a sample count of the second fragment", secondRun + 11, 0x10, withoutSecond, true},
      {"the second media data's size, made larger", data[1] + 2, 0x01, range(0, 150), false},
      {"the last fragment header's type", fragments[4] + 4, 0x02, range(0, 120), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path damaged = dir / "display.mov";
    fs::copy_file(written, damaged, fs::copy_options::overwrite_existing);
    fs::remove(dir / "display.original.mov");
    {
      std::fstream file(damaged, std::ios::binary | std::ios::in | std::ios::out);
      file.seekg(static_cast<std::streamoff>(c.offset));
      char byte = 0;
      file.get(byte);
      file.seekp(static_cast<std::streamoff>(c.offset));
      file.put(static_cast<char>(byte ^ c.mask));
    }
    const std::string damagedBytes = readBytes(damaged);
    auto finished = finishFragmentedFile(damaged);
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_TRUE(test::isOrdinaryWithHeaderFirst(damaged)) << test::boxTypes(damaged);
    EXPECT_EQ(frameIndices(damaged, 30), c.frames);
    const double keptSeconds = static_cast<double>(c.frames.size()) / 30;
    EXPECT_NEAR(static_cast<double>(decodedAudioFrames(damaged, 48000)),
                static_cast<double>(soundBefore) * keptSeconds / 5, 2048);
    if (c.keepsOriginal) {
      EXPECT_EQ(finished->keptOriginal, dir / "display.original.mov");
      EXPECT_EQ(readBytes(dir / "display.original.mov"), damagedBytes);
    } else {
      EXPECT_TRUE(finished->keptOriginal.empty());
      EXPECT_FALSE(fs::exists(dir / "display.original.mov"));
    }
  }
}

// Restores the file size limit and the signal it raises when the test is done.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit previous_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

TEST(FinishFragmentedFile, AFailureLeavesTheFileExactlyAsItWas) {
  TempDir dir;
  MovieSpec spec;
  spec.frames = 60;
  spec.fragmented = true;
  spec.container = Container::mov;
  const fs::path file = dir / "display.mov";
  ASSERT_EQ(test::writeIndexedMovie(file, spec), "");
  const std::string bytes = readBytes(file);

  {  // The disk fills up while the copy is written.
    FileSizeLimit limit(bytes.size() / 2);
    auto finished = finishFragmentedFile(file);
    ASSERT_FALSE(finished);
    EXPECT_FALSE(finished.error().message.empty());
  }
  EXPECT_EQ(readBytes(file), bytes);
  EXPECT_FALSE(fs::exists(dir / ".display.finishing.mov"));

  {  // The temporary file cannot be made.
    fs::create_directories(dir / ".display.finishing.mov" / "in-the-way");
    auto finished = finishFragmentedFile(file);
    ASSERT_FALSE(finished);
    EXPECT_NE(finished.error().message.find(".display.finishing.mov"), std::string::npos)
        << finished.error().message;
  }
  EXPECT_EQ(readBytes(file), bytes);
  EXPECT_EQ(indexedFrames(file, 30), 60);  // still plays

  // Not a movie, or no file at all.
  std::ofstream(dir / "notes.mov") << "not a movie";
  EXPECT_FALSE(finishFragmentedFile(dir / "notes.mov"));
  EXPECT_EQ(readBytes(dir / "notes.mov"), "not a movie");
  EXPECT_FALSE(finishFragmentedFile(dir / "missing.mov"));
  EXPECT_FALSE(finishFragmentedFile(dir.path()));
}

// A recording's writer (low latency, fragments of half a second) that is killed after any
// frame has put on disk every frame but those of at most its last half second, at 30 frames a
// second as at 5 or 2: the fragments are cut by time, not by a count of frames.
TEST(FragmentedWriting, AKilledLowLatencyWriterLosesAtMostItsLastFragmentAtAnyFrameRate) {
  for (const int fps : {30, 5, 2}) {
    SCOPED_TRACE(fps);
    TempDir dir;
    const fs::path file = dir / "display.mov";
    WriterSettings settings;
    settings.container = Container::mov;
    settings.fragmented = true;
    settings.fragmentSeconds = 0.5;
    VideoEncoding video;
    video.width = 160;
    video.height = 90;
    video.bitRate = 2'000'000;
    video.lowLatency = true;
    settings.video = video;
    auto writer = MovieWriter::create(file, settings);
    ASSERT_TRUE(writer) << writer.error().message;

    VideoFrame frame;
    const int total = 3 * fps;
    for (int i = 0; i < total; ++i) {
      test::paintIndex(frame, 160, 90, i);
      ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{i * 600 / fps, 600}));
      // What a kill now would leave: the frames of the fragments already on disk.
      const int kept = indexedFrames(file, fps).value_or(0);
      const int lost = i + 1 - kept;
      EXPECT_LE(static_cast<double>(lost) / fps, settings.fragmentSeconds + 1e-9) << "after frame " << i;
    }
    // When frames stop coming, a flush puts the rest on disk without finishing the file.
    ASSERT_TRUE(writer->flushFragment());
    EXPECT_EQ(indexedFrames(file, fps), total);
    test::paintIndex(frame, 160, 90, total);
    ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{total * 600 / fps, 600}));
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(indexedFrames(file, fps), total + 1);

    auto finished = finishFragmentedFile(file);
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(indexedFrames(file, fps), total + 1);
  }
}

// Every picture keeps the time it was given, in the fragmented file as a kill leaves it and in
// the finished one, when pictures come at irregular times across the fragments' ends: a long
// gap and then a short one, with fragments flushed early (as a recording does every quarter
// second) just before the short gap, and fragments started by key frames anywhere in between.
TEST(FragmentedWriting, IrregularPictureTimesAreKeptExactlyAcrossFragmentEnds) {
  TempDir dir;
  const fs::path file = dir / "display.mov";
  WriterSettings settings;
  settings.container = Container::mov;
  settings.fragmented = true;
  settings.fragmentSeconds = 0.5;
  VideoEncoding video;
  video.width = 160;
  video.height = 90;
  video.frameRate = 60;  // a nominal frame of 10 ticks
  video.bitRate = 2'000'000;
  video.lowLatency = true;
  settings.video = video;
  auto writer = MovieWriter::create(file, settings);
  ASSERT_TRUE(writer) << writer.error().message;

  // Ticks (of 600 a second) to the next picture: a nominal frame give or take, now and then a
  // long gap followed by a short one; a flush comes before about one step in six, and before
  // every short one that follows a long one.
  std::mt19937 random(67);
  constexpr int kCount = 300;
  std::vector<std::int64_t> times;
  VideoFrame frame;
  int flushedUpTo = 0;  // pictures on the disk after the last flush
  std::int64_t t = 0;
  std::int64_t step = 10;
  for (int i = 0; i < kCount; ++i) {
    times.push_back(t);
    test::paintIndex(frame, 160, 90, i);
    ASSERT_TRUE(writer->appendVideo(ImageView::of(frame), MediaTime{t, 600}));
    const std::int64_t previous = step;
    step = previous > 20 ? 1 + static_cast<std::int64_t>(random() % 5)
                         : (random() % 8 == 0 ? 21 + static_cast<std::int64_t>(random() % 15)
                                              : 4 + static_cast<std::int64_t>(random() % 13));
    if ((previous > 20 || random() % 6 == 0) && i + 1 < kCount) {
      ASSERT_TRUE(writer->flushFragment());
      flushedUpTo = i + 1;
    }
    t += step;
  }
  ASSERT_GT(flushedUpTo, kCount / 2);

  // The indices painted on the pictures of the file, each checked to show at its time.
  const auto check = [&](const char* what, int atLeast) {
    SCOPED_TRACE(what);
    auto reader = VideoReader::open(file);
    ASSERT_TRUE(reader) << reader.error().message;
    int count = 0;
    for (;;) {
      Result<bool> more = reader->read(frame);
      ASSERT_TRUE(more) << more.error().message;
      if (!*more) break;
      ASSERT_EQ(test::readIndex(frame), count);
      EXPECT_EQ(frame.time, (MediaTime{times[static_cast<std::size_t>(count)], 600})) << "picture " << count;
      ++count;
    }
    EXPECT_GE(count, atLeast);
  };
  check("as a kill leaves it", flushedUpTo);
  ASSERT_TRUE(writer->finish());
  check("finished", kCount);
  auto finished = finishFragmentedFile(file);
  ASSERT_TRUE(finished) << finished.error().message;
  check("made an ordinary file", kCount);
  // Each picture lasts until the next one.
  const auto info = probe(file);
  ASSERT_TRUE(info && info->firstVideoTrack() && info->firstVideoTrack()->duration);
  EXPECT_GT(info->firstVideoTrack()->duration->seconds(), static_cast<double>(times.back()) / 600);
}

TEST(FragmentedWriting, OnlyAFragmentedFileCanFlushAFragment) {
  TempDir dir;
  WriterSettings settings;
  settings.audio = AudioEncoding{};
  auto writer = MovieWriter::create(dir / "plain.mp4", settings);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->flushFragment());
  writer->cancel();
}

}  // namespace
}  // namespace korvane::media
