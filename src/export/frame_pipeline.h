#pragma once

// The export's picture stages, each on its own threads:
//
//   decode (one thread: the recording, in order, and the output timing)
//     → compose (worker threads, one renderer each; frames are independent)
//     → reorder → the caller's thread, which encodes and writes in order.
//
// A worker draws its frame in BGRA into a picture of its own and converts it,
// in the same pass over the frame, to the encoder's YUV 4:2:0 in an output
// buffer: the writer copies that into the encoder as it is, and no converter
// with threads of its own competes with the encoder's.
//
// Memory stays flat however long the recording: the decoded pictures live in
// a few reusable slots, each worker has one drawing picture and the output
// frames live in a fixed pool of buffers made once; nothing is allocated per
// frame. Queues are bounded by these pools, so a slow encoder holds the
// workers and the decoder back. Output buffers are handed to the workers in
// frame order, together with the frame, so the frame the writer waits for
// always has a buffer and the stages cannot deadlock.
//
// The workers run on threads of Qt's global thread pool. Qt splits large
// image operations (smooth scaling, format conversion) over that pool unless
// the calling thread is one of its own: from a worker they stay on the
// worker, instead of waking a thread per core that competes with the
// encoder's for every frame.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "export/export_ports.h"
#include "export/frame_clock.h"
#include "platform/media/yuv_picture.h"

namespace korvane::exporting {

class FramePipeline {
 public:
  struct Config {
    int width = 0;  // output size
    int height = 0;
    std::int64_t frameRate = 30;
    // Bytes of one decoded picture, to size the decode slots.
    std::int64_t sourceFrameBytes = 0;
    // The frames the export holds (outputFrameCount()): none is made past them, and those
    // that fall after the recording's last picture lands show that picture, so that the
    // picture lasts as long as the sound. Negative: as many as the pictures make.
    std::int64_t frameCount = -1;
  };

  // One worker thread per renderer.
  FramePipeline(Config config, std::shared_ptr<const render::RenderState> state,
                std::shared_ptr<const render::OutputTimeline> timeline, ExportFrameSource& source,
                std::vector<std::unique_ptr<FrameRenderer>> renderers, std::stop_token cancel);
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  void start();

  struct Output {
    enum class Kind { frame, end, failed, cancelled };
    Kind kind = Kind::end;
    std::int64_t index = 0;
    media::ImageView picture;  // for Kind::frame: YUV 4:2:0 of the output size, until release()
    std::string error;         // for Kind::failed
  };
  // Waits for the next output frame, in frame order. `end` once the
  // recording has ended and every frame was handed out; `failed` when the
  // recording cannot be read or a frame cannot be made; `cancelled` once the
  // cancel token is set.
  Output next();
  // Gives the buffer of the frame last handed out back to the pool.
  void release();
  // Stops the threads (also done by the destructor).
  void stop();

  int workerCount() const { return static_cast<int>(renderers_.size()); }
  int bufferCount() const { return static_cast<int>(buffers_.size()); }

 private:
  struct Slot {
    media::VideoFrame frame;
    std::int64_t users = 0;
  };
  // The output frames [first, first + count) that one decoded picture makes,
  // handed to the workers one at a time: a picture shown for a long stretch
  // costs one entry, not one per frame.
  struct Task {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t taken = 0;  // frames handed out so far
    int slot = 0;
    double sourceTime = 0.0;
    AnimatableTransform firstPrevious;  // the previous transform of the first frame
    AnimatableTransform transform;      // the picture's own, the previous one of the others
  };
  struct Done {
    std::int64_t index = -1;
    int buffer = -1;
    bool ok = true;
    std::string error;
  };

  void decode();
  // Under the lock: lets go of the hold on the latest kept picture's slot.
  void releaseHeld();
  void work(FrameRenderer& renderer, media::VideoFrame& drawing);

  const Config config_;
  const std::shared_ptr<const render::RenderState> state_;
  const std::shared_ptr<const render::OutputTimeline> timeline_;
  ExportFrameSource& source_;
  std::vector<std::unique_ptr<FrameRenderer>> renderers_;
  FrameClock clock_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<int> freeSlots_;
  std::vector<media::VideoFrame> drawings_;  // one per worker
  std::vector<media::YuvPicture> buffers_;
  std::vector<int> freeBuffers_;
  std::deque<Task> tasks_;
  std::vector<Done> done_;  // ring indexed by frame number modulo the buffer count
  std::int64_t issued_ = 0;
  std::int64_t nextOut_ = 0;
  // The slot of the latest picture that was not trimmed, held (one user more) until a later
  // one comes, for the frames after the last picture; -1 when none.
  int held_ = -1;
  double heldTime_ = 0.0;
  bool decodeEnded_ = false;
  std::optional<std::string> failure_;
  bool stopping_ = false;
  bool cancelled_ = false;

  std::vector<std::thread> threads_;  // the decoder
  int runningWorkers_ = 0;
  std::stop_callback<std::function<void()>> onCancel_;
};

}  // namespace korvane::exporting
