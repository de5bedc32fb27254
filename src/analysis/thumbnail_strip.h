#pragma once

// The pictures of a movie that the timeline shows along its video and camera lanes: a picture
// at each asked time, `height` pixels tall, decoded in the background in small batches (so
// that the lane fills as they come) and kept, so that scrolling back or returning to a zoom
// seen before needs no decoding. Main thread only; the decoding runs off it.

#include <QImage>
#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

namespace korvane {

class ThumbnailStrip : public QObject {
  Q_OBJECT

 public:
  // How many pictures are kept at most; the oldest go first.
  static constexpr std::size_t kKeptPictures = 1500;

  explicit ThumbnailStrip(std::filesystem::path movie, QObject* parent = nullptr);

  const std::filesystem::path& movie() const { return movie_; }
  // Width ÷ height of the movie's upright pictures; 0 until one was decoded.
  double aspectRatio() const { return aspectRatio_; }
  // The movie cannot be read: no pictures come.
  bool unreadable() const { return unreadable_; }

  // The pictures wanted now (the ones on screen), each at `seconds`, `height` pixels tall: those
  // not decoded yet are decoded, in time order; earlier wishes not decoded yet are dropped. With
  // no times, only the first picture is decoded (for the aspect ratio).
  void want(const std::vector<double>& seconds, int height);

  // The picture at `seconds`, `height` pixels tall, once decoded; else the decoded picture of
  // that height nearest to `seconds` no further than `tolerance` away; else a null image.
  QImage picture(double seconds, int height, double tolerance = 0) const;

  // How many pictures were decoded so far (for whoever checks the caching).
  int decodedCount() const { return decoded_; }

 signals:
  void picturesChanged();

 private:
  // A picture's height and time in milliseconds.
  using Key = std::pair<int, std::int64_t>;
  struct Batch {
    std::vector<std::pair<Key, QImage>> pictures;
    std::vector<Key> missing;  // times the movie has no picture for
    bool unreadable = false;
  };
  static Key keyOf(double seconds, int height);
  static Batch decode(const std::filesystem::path& movie, const std::vector<Key>& keys, std::stop_token stop);
  void startNext();
  void keep(Key key, QImage image);

  const std::filesystem::path movie_;
  std::map<Key, QImage> pictures_;
  std::deque<Key> order_;  // of keeping, for dropping the oldest
  std::set<Key> missing_;
  std::vector<Key> pending_;
  bool decoding_ = false;
  bool unreadable_ = false;
  double aspectRatio_ = 0;
  int decoded_ = 0;
};

}  // namespace korvane
