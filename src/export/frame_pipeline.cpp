#include "export/frame_pipeline.h"

#include <pthread.h>

#include <QThreadPool>

#include <algorithm>
#include <exception>

#include "render/render_queries.h"

namespace korvane::exporting {
namespace {

// Decoded pictures held at once: one per worker and one being decoded, and
// no more than about 100 MB of them whatever the recording's size.
int slotCount(std::int64_t frameBytes, int workers) {
  constexpr std::int64_t kBudget = 100LL << 20;
  const std::int64_t byBudget = frameBytes > 0 ? kBudget / frameBytes : workers + 1;
  return static_cast<int>(std::clamp<std::int64_t>(byBudget, 2, workers + 1));
}

}  // namespace

FramePipeline::FramePipeline(Config config, std::shared_ptr<const render::RenderState> state,
                             std::shared_ptr<const render::OutputTimeline> timeline,
                             ExportFrameSource& source, std::vector<std::unique_ptr<FrameRenderer>> renderers,
                             std::stop_token cancel)
    : config_(config),
      state_(std::move(state)),
      timeline_(std::move(timeline)),
      source_(source),
      renderers_(std::move(renderers)),
      clock_(*timeline_, config.frameRate),
      onCancel_(std::move(cancel), std::function<void()>([this] {
                  std::lock_guard lock(mutex_);
                  cancelled_ = true;
                  changed_.notify_all();
                })) {
  const int workers = std::max(1, static_cast<int>(renderers_.size()));
  slots_.resize(static_cast<std::size_t>(slotCount(config.sourceFrameBytes, workers)));
  for (int i = static_cast<int>(slots_.size()) - 1; i >= 0; --i) freeSlots_.push_back(i);
  // Every worker busy, and two finished frames waiting for the writer.
  buffers_.resize(static_cast<std::size_t>(workers + 2));
  drawings_.resize(renderers_.size());
  for (media::VideoFrame& drawing : drawings_) drawing.allocate(config.width, config.height);
  for (int i = static_cast<int>(buffers_.size()) - 1; i >= 0; --i) {
    buffers_[static_cast<std::size_t>(i)].allocate(config.width, config.height);
    freeBuffers_.push_back(i);
  }
  done_.resize(buffers_.size());
}

FramePipeline::~FramePipeline() {
  stop();
}

void FramePipeline::start() {
  threads_.emplace_back([this] { decode(); });
  QThreadPool* pool = QThreadPool::globalInstance();
  for (std::size_t i = 0; i < renderers_.size(); ++i) {
    {
      std::lock_guard lock(mutex_);
      ++runningWorkers_;
    }
    // A reserved thread starts at once, however busy the pool is.
    pool->reserveThread();
    pool->startOnReservedThread([this, i] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      pthread_setname_np(pthread_self(), "export compose");
      work(*renderers_[i], drawings_[i]);
      pthread_setname_np(pthread_self(), name);
      std::lock_guard lock(mutex_);
      --runningWorkers_;
      changed_.notify_all();
    });
  }
}

void FramePipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return runningWorkers_ == 0; });
}

void FramePipeline::decode() {
  AnimatableTransform lastTransform = AnimatableTransform::rest();
  for (;;) {
    int slot = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !freeSlots_.empty(); });
      if (stopping_) return;
      slot = freeSlots_.back();
      freeSlots_.pop_back();
    }
    media::VideoFrame& frame = slots_[static_cast<std::size_t>(slot)].frame;
    media::Result<bool> read = source_.read(frame);
    if (!read || !*read) {
      std::lock_guard lock(mutex_);
      if (!read) failure_ = "Reading the recording failed: " + read.error().message;
      freeSlots_.push_back(slot);
      // The frames after the last picture's own show it, up to the end of the output.
      if (read && held_ >= 0 && config_.frameCount > issued_) {
        const std::int64_t count = config_.frameCount - issued_;
        slots_[static_cast<std::size_t>(held_)].users += count;
        const AnimatableTransform transform = render::screenTransformAt(*state_, heldTime_);
        tasks_.push_back(Task{issued_, count, 0, held_, heldTime_, lastTransform, transform});
        issued_ = config_.frameCount;
      }
      releaseHeld();
      decodeEnded_ = true;
      changed_.notify_all();
      return;
    }
    const double time = frame.time.seconds();
    FrameClock::Step step = clock_.advance(time);
    if (config_.frameCount >= 0) {
      const std::int64_t end = std::min(step.firstFrame + step.frameCount, config_.frameCount);
      step.frameCount = std::max<std::int64_t>(end - step.firstFrame, 0);
    }
    std::lock_guard lock(mutex_);
    Slot& taken = slots_[static_cast<std::size_t>(slot)];
    taken.users = 0;
    if (!step.trimmed) {
      releaseHeld();
      held_ = slot;
      heldTime_ = time;
      taken.users = 1;
    }
    if (step.frameCount == 0) {
      if (taken.users == 0) freeSlots_.push_back(slot);
      continue;
    }
    taken.users += step.frameCount;
    const AnimatableTransform transform = render::screenTransformAt(*state_, time);
    tasks_.push_back(Task{step.firstFrame, step.frameCount, 0, slot, time, lastTransform, transform});
    lastTransform = transform;
    issued_ = step.firstFrame + step.frameCount;
    changed_.notify_all();
  }
}

void FramePipeline::releaseHeld() {
  if (held_ < 0) return;
  if (--slots_[static_cast<std::size_t>(held_)].users == 0) freeSlots_.push_back(held_);
  held_ = -1;
}

void FramePipeline::work(FrameRenderer& renderer, media::VideoFrame& drawing) {
  for (;;) {
    std::int64_t index = 0;
    int slotIndex = 0;
    double sourceTime = 0.0;
    AnimatableTransform previous;
    int buffer = 0;
    {
      std::unique_lock lock(mutex_);
      // A frame and a buffer are taken together, in frame order.
      changed_.wait(lock, [&] { return stopping_ || (!tasks_.empty() && !freeBuffers_.empty()); });
      if (stopping_) return;
      Task& task = tasks_.front();
      index = task.first + task.taken;
      previous = task.taken == 0 ? task.firstPrevious : task.transform;
      slotIndex = task.slot;
      sourceTime = task.sourceTime;
      if (++task.taken == task.count) tasks_.pop_front();
      buffer = freeBuffers_.back();
      freeBuffers_.pop_back();
    }
    Slot& slot = slots_[static_cast<std::size_t>(slotIndex)];
    media::Status status;
    try {
      status = renderer.render(FrameRequest{slot.frame, sourceTime, previous, index}, drawing);
      if (status) {
        if (drawing.width != config_.width || drawing.height != config_.height)
          status = media::Error{"The frame was drawn at the wrong size"};
        else
          media::convertBgraToYuv420(media::ImageView::of(drawing),
                                     buffers_[static_cast<std::size_t>(buffer)]);
      }
    } catch (const std::exception& error) {  // out of memory while drawing, say
      status = media::Error{error.what()};
    }
    std::lock_guard lock(mutex_);
    if (--slot.users == 0) freeSlots_.push_back(slotIndex);
    Done& done = done_[static_cast<std::size_t>(index % static_cast<std::int64_t>(done_.size()))];
    done.index = index;
    done.buffer = buffer;
    done.ok = status.ok();
    if (!status) done.error = status.error().message;
    changed_.notify_all();
  }
}

FramePipeline::Output FramePipeline::next() {
  std::unique_lock lock(mutex_);
  Done& done = done_[static_cast<std::size_t>(nextOut_ % static_cast<std::int64_t>(done_.size()))];
  changed_.wait(lock, [&] {
    return cancelled_ || done.index == nextOut_ || failure_ || (decodeEnded_ && nextOut_ >= issued_);
  });
  Output out;
  out.index = nextOut_;
  if (cancelled_) {
    out.kind = Output::Kind::cancelled;
  } else if (done.index == nextOut_) {
    if (done.ok) {
      out.kind = Output::Kind::frame;
      out.picture = buffers_[static_cast<std::size_t>(done.buffer)].view();
    } else {
      out.kind = Output::Kind::failed;
      out.error = "A frame could not be made: " + done.error;
    }
  } else if (failure_) {
    out.kind = Output::Kind::failed;
    out.error = *failure_;
  } else {
    out.kind = Output::Kind::end;
  }
  return out;
}

void FramePipeline::release() {
  std::lock_guard lock(mutex_);
  Done& done = done_[static_cast<std::size_t>(nextOut_ % static_cast<std::int64_t>(done_.size()))];
  if (done.index != nextOut_) return;
  freeBuffers_.push_back(done.buffer);
  done = Done{};
  ++nextOut_;
  changed_.notify_all();
}

}  // namespace korvane::exporting
