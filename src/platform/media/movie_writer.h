#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/media/audio_format.h"
#include "platform/media/media_time.h"
#include "platform/media/result.h"
#include "platform/media/video_frame.h"

namespace korvane::media {

enum class Container {
  mp4,
  mov,
  m4a,  // audio only
};

enum class VideoCodec {
  h264,        // libx264, 4:2:0
  prores4444,  // ProRes 4444 with an alpha channel (10-bit 4:4:4:4); .mov only
};

// Video of a fixed size: H.264 (libx264, 4:2:0) unless another codec is chosen.
struct VideoEncoding {
  VideoCodec codec = VideoCodec::h264;
  int width = 0;   // even, 2…16384
  int height = 0;  // even, 2…16384
  // The nominal frame rate: used by rate control and for the key frame
  // spacing. Frames may still arrive at any times.
  int frameRate = 30;
  std::int32_t timescale = 600;  // of the video track and of frame times
  // H.264 only: the quality (crf when bitRate is 0) and the speed preset.
  int crf = 23;              // constant quality, used when bitRate is 0
  std::int64_t bitRate = 0;  // average bits per second
  // With bitRate: at most this many bits in any second (x264's VBV), for a file whose size must
  // stay within a budget whatever the pictures; 0 for no cap.
  std::int64_t maxBitRate = 0;
  std::string preset = "veryfast";
  // At most this many frames from one key frame to the next; 0 = the nominal frame rate's
  // worth of a second (of a fragment when fragmented).
  int keyframeInterval = 0;
  // Every frame leaves the encoder as soon as it is encoded (x264's "zerolatency" tuning: no
  // look-ahead, no B-frames, threads working on slices of one frame), for recordings that
  // must be on disk within a moment of the capture. Costs some quality per bit; off for
  // exports.
  bool lowLatency = false;
  // Encoder threads; 0 lets x264 choose (about 1.5 per processor, each
  // holding frames of its own: at 1080p the choice for 8 processors needs
  // about half a gigabyte).
  int threads = 0;
  // BGRA pictures keep their alpha channel (not premultiplied) in a codec
  // that has one; YUV input is for H.264 only.
  ImageView::Format inputFormat = ImageView::Format::bgra;
  int rotation = 0;  // clockwise degrees (0, 90, 180, 270) that players apply when showing the video
};

// AAC audio; samples are appended as interleaved float or 16-bit PCM at the
// track's rate.
struct AudioEncoding {
  int sampleRate = 44100;
  int channels = 2;  // 1 or 2
  std::int64_t bitRate = 192000;
};

struct WriterSettings {
  Container container = Container::mp4;
  std::optional<VideoEncoding> video;
  std::optional<AudioEncoding> audio;
  // Writes the file as a series of self-contained fragments of about
  // `fragmentSeconds` of media time, each reaching the disk when complete, so
  // that a recording that is killed stays playable up to its last whole
  // fragment. Video fragments start at key frames, which are forced by media
  // time: a fragment holds at most `fragmentSeconds` of pictures (each counted
  // with the last frame interval as its duration), whatever the frame rate.
  // With a low-latency video encoder a killed writer loses at most the
  // fragment it was filling; flushFragment() puts that on disk when frames
  // stop coming. finishFragmentedFile() (fragmented_file.h) turns the result
  // into an ordinary file. Written fragments are also pushed to the disk (fdatasync) about
  // once a second, so that a power loss keeps all but about the last second.
  bool fragmented = false;
  double fragmentSeconds = 1.0;
  // Called on the writing thread when a write finds the disk full (or the quota used up):
  // true when it made room, and the write goes on from where it stopped; false, and the write
  // fails. Once per write.
  std::function<bool()> onDiskFull;
};

// Encodes frames and samples into an MP4, MOV or M4A file.
//
// create() fails without touching the disk when the settings are invalid,
// and leaves no file behind when the file cannot be set up. An unfragmented
// file that fails while writing, is cancelled, or is dropped unfinished is
// removed; a fragmented one that fails keeps its whole fragments.
//
// One thread at a time may use a writer; appends encode synchronously (the
// encoder itself runs on its own threads).
class MovieWriter {
 public:
  static Result<MovieWriter> create(const std::filesystem::path& path, const WriterSettings& settings);

  MovieWriter(MovieWriter&&) noexcept;
  MovieWriter& operator=(MovieWriter&&) noexcept;
  ~MovieWriter();

  // Appends a picture of the configured size and input format shown from
  // `time` on. Times must increase.
  Status appendVideo(const ImageView& image, MediaTime time);

  // Appends interleaved samples. Without `at` they follow the previous ones
  // (the first starting at 0). With `at`, a gap since the previous samples is
  // filled with silence and samples overlapping earlier ones are dropped.
  Status appendAudio(std::span<const float> interleaved, std::optional<MediaTime> at = std::nullopt);
  Status appendAudio(std::span<const std::int16_t> interleaved, std::optional<MediaTime> at = std::nullopt);

  // Fragmented files only: writes what the encoders have handed out so far as
  // a fragment and pushes it to the disk now, without waiting for the next
  // key frame or for the fragment's length. Used when samples stop coming
  // (an idle screen), so that the last ones are not held back. The next
  // fragment may then start between key frames.
  Status flushFragment();

  // Flushes the encoders and completes the file.
  Status finish();
  // Stops and removes the file.
  void cancel();

  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit MovieWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::media
