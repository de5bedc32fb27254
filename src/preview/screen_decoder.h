#pragma once

// The preview's decoder of the screen recording (and, alike, of the webcam
// movie), on its own thread. It
// answers the picture shown at a time and, while the playhead runs, decodes
// the pictures after it ahead into a small queue, so that decoding the next
// picture overlaps drawing the current one and a slow picture (a key frame)
// is absorbed by the pictures already waiting.
//
// A time that the queue does not hold is a jump: the decoder repositions at
// the key frame before it when the file says so, hands that key frame's
// picture over at once (the caller may show it while it waits) and then
// decodes on to the exact picture, which is the answer.
//
// Besides, a pass of its own at the lowest priority decodes the picture of
// each key frame once, at the size limit of the time, and keeps it (within
// kKeyPictureBytes; every second, third, ... key frame when they do not
// all fit). A jump that the decoder starts from a kept key frame shows that
// picture at once, before any decoding; the pass waits while a jump is
// being decoded.
//
// While paused, after a jump near the one before (a scrub), a thread of its
// own keeps a few decoders standing at key frames, each with the key
// frame's picture decoded: those of the jump's span and of the spans either
// side (kParkedDecoders). A
// later jump into one of those spans goes on from there instead of decoding
// the key frame again, as a scrub back and forth does; the pictures are the
// same. They decode on the thread that asks, one each (a key frame of a
// whole picture decodes on one thread however many there are). Not for
// movies whose frames are cut in slices (the recorder's): their key frames
// decode on every thread at once.
//
// Pictures come at the size limit last set (a power-of-two reduction of the
// recording that the view does not need in full); a picture's size says
// which one it is.
//
// Threads: one caller at a time (the render thread); the decoding runs on
// the decoder's own thread, which also opens the file, a few steps of
// niceness below the caller's (as do the codec's and the scaler's threads,
// which it makes).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "model/geometry.h"
#include "platform/media/video_frame.h"

namespace korvane::media {
class FrameGrabber;
}

namespace korvane::preview {

struct ScreenPicture {
  std::shared_ptr<const media::VideoFrame> frame;
  double start = 0.0;  // its presentation time
  double end = 0.0;    // the next picture's (infinity after the last); 0 when not known
  bool exact = true;   // false: a picture near the time, shown while the exact one is decoded
};

class ScreenDecoder {
 public:
  // How far pictures are decoded ahead of the playhead while it runs: up to
  // this many, in this much memory. Enough to ride over a key frame, which
  // takes many times as long to decode as the pictures between.
  static constexpr std::size_t kAheadPictures = 16;
  static constexpr std::size_t kAheadBytes = 128u << 20;

  // The memory the key frames' pictures may take.
  static constexpr std::size_t kKeyPictureBytes = 64u << 20;

  // The decoders kept standing at key frames besides the one that answers.
  static constexpr std::size_t kParkedDecoders = 3;

  ScreenDecoder();
  ~ScreenDecoder();
  ScreenDecoder(const ScreenDecoder&) = delete;
  ScreenDecoder& operator=(const ScreenDecoder&) = delete;

  // Opens `file` unless it is the one open; nothing (or a file that cannot
  // be opened) leaves the decoder without pictures.
  void follow(const std::optional<std::filesystem::path>& file);
  bool isOpen() const;
  // The recording's upright size, from the file's description; empty when
  // unknown.
  SizeD naturalSize() const;
  // Its length in seconds from the file's description; 0 when unknown.
  double duration() const;

  // Pictures from now on fit within this size (0: no limit).
  void setSizeLimit(int maxWidth, int maxHeight);

  // The picture shown at `time`; nothing when the file has none. While
  // `playing`, the pictures after it are decoded ahead. `nearPicture` is
  // called (on the calling thread) with the key frame's picture when a jump
  // decodes from a key frame before the time: the kept one before the
  // decoding starts, else the one decoded.
  std::optional<ScreenPicture> pictureAt(double time, bool playing,
                                         const std::function<void(const ScreenPicture&)>& nearPicture = {});

  // Starts decoding the picture at `time` without waiting for it, unless
  // the decoder holds it already or is decoding it: a later pictureAt() of
  // the same time then waits only for what is left. Lets the caller have
  // two decoders jump at once (the screen's and the webcam's).
  void prepare(double time, bool playing);

  // The picture shown at `time` from those the decoder holds (the one last
  // answered and those decoded ahead), waiting for the reading ahead when it
  // is still to come; nothing when the reading ahead will not bring it.
  // Decodes nothing itself and leaves the queue as it is: for drawing a
  // frame before it is asked for.
  std::optional<ScreenPicture> pictureAhead(double time) const;

  // A picture near `time` at once, without decoding: the kept picture of
  // the key frame that a jump to it would decode from, else the picture
  // last answered; nothing when the decoder holds neither.
  std::optional<ScreenPicture> pictureNear(double time) const;

  // How many times the decoder that answers repositioned its file (not
  // counting those standing at key frames, which it may take over).
  int seeks() const;

  // Waits until the decoder has nothing more to do (the pictures ahead are
  // all decoded, or it does not read ahead) and gives how many pictures
  // after the last answered it holds.
  std::size_t waitUntilIdle() const;

  // Waits until the pass over the key frames of the open file is over and
  // gives how many key frames' pictures it keeps.
  std::size_t waitForKeyPictures() const;

  // Whether decoders are kept standing at key frames (the default), for a
  // comparison.
  void setKeepsDecodersAtKeyFrames(bool keep);

  // Waits until the decoders standing at key frames are where the last jump
  // wants them and gives how many stand there.
  std::size_t waitForParked() const;

 private:
  struct KeyPicture {
    std::shared_ptr<const media::VideoFrame> frame;
    double start = 0.0;  // its presentation time
  };

  // A decoder set aside: standing at a key frame's picture (`key`, its
  // decoding time) or, when the key is not known, where it last answered.
  struct Parked {
    std::unique_ptr<media::FrameGrabber> grabber;
    std::optional<double> key;
    bool busy = false;  // being moved to its key frame
  };

  void run();
  void runParking();
  // Puts a parked decoder in the answering one's place when it goes on to
  // `time` from nearer (the answering one is set aside).
  void takeParkedFor(double time);
  // The key frames (decoding times) that decoders should stand at now.
  std::vector<double> keysToPark() const;
  // The next key frame to move a decoder to, and the slot of parked_ to
  // use (parked_.size(): a new one).
  std::optional<std::pair<double, std::size_t>> nextPark() const;
  bool parkingBusy() const;
  // Which key frame's span of keys_ `time` falls in (by decoding times).
  std::ptrdiff_t keySpan(double time) const;
  // A decoder is being moved to the key frame that a jump to `time` decodes from.
  bool parkingFor(double time) const;
  // Opens path_ for follow() (the lock is released meanwhile).
  void open(std::unique_lock<std::mutex>& lock);
  // The pass over the key frames, on keyThread_ at the lowest priority.
  struct KeyPass;
  void runKeyPictures(const std::shared_ptr<KeyPass>& pass);
  // The kept picture of the key frame that a jump to `time` decodes from,
  // when the decoder has to go back to that key frame for it.
  const KeyPicture* keyPictureFor(double time) const;
  bool covered(double time) const;
  bool readsAhead() const;
  // Decodes the picture at `time` (the lock is released meanwhile).
  std::optional<ScreenPicture> decode(std::unique_lock<std::mutex>& lock, double time, double toleranceBefore,
                                      bool* repositioned = nullptr);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::unique_ptr<media::FrameGrabber> grabber_;
  std::optional<std::filesystem::path> path_;
  SizeD naturalSize_;
  double duration_ = 0.0;
  int maxWidth_ = 0;
  int maxHeight_ = 0;
  bool busy_ = false;     // the decoder thread is using the grabber
  bool opening_ = false;  // follow() waits for the decoder thread to open path_
  bool stopping_ = false;
  bool playing_ = false;
  // The pictures decoded, in order, each shown from its start to its end.
  std::deque<ScreenPicture> queue_;
  // The time the caller waits for, and what came for it.
  std::optional<double> wanted_;
  std::optional<ScreenPicture> near_;
  bool failed_ = false;      // the wanted time has no picture
  bool nearShown_ = false;   // the caller was given a kept key frame's picture for it
  bool nearWanted_ = false;  // the caller shows the key frame's picture of a jump
  // The picture last answered, for pictureNear() while a jump clears the queue.
  std::optional<ScreenPicture> answered_;
  int seeks_ = 0;
  // Where the decoder stands: the start of the picture it decoded last.
  std::optional<double> position_;
  // The key frames' decoding times from the file's index, and the pictures
  // kept of them by those times.
  std::vector<double> keys_;
  std::map<double, KeyPicture> keyPictures_;
  bool limitSet_ = false;  // the pass waits for the size the pictures are needed at
  bool keysDone_ = true;
  int generation_ = 0;  // counts the files followed
  std::vector<Parked> parked_;
  std::optional<double> parkNear_;              // the time of the last jump of a scrub answered while paused
  std::optional<std::ptrdiff_t> lastJumpSpan_;  // keySpan() of the last jump answered while paused
  bool parks_ = false;                          // the file's key frames are worth standing at
  bool parkingAllowed_ = true;
  // Made by the decoder's thread, at its priority (so declared, and made
  // empty, before that thread starts).
  std::thread parkThread_;
  std::thread thread_;
  // Whether the key pass is away decoding, outside the decoder's state (its
  // own, shared with its thread, so that it can be left to end on its own).
  std::shared_ptr<KeyPass> keyPass_;
  std::thread keyThread_;
};

}  // namespace korvane::preview
