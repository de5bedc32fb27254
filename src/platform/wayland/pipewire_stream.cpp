#include "platform/wayland/pipewire_stream.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace korvane::wayland {

Q_LOGGING_CATEGORY(lcPipeWire, "korvane.wayland.pipewire")

namespace {

// pw_init() once per process; PipeWire keeps its globals until the process ends.
void initPipeWire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

constexpr int kCursorMetaSide = 256;  // the largest cursor picture asked for

constexpr std::size_t cursorMetaSize(int side) {
  return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + static_cast<std::size_t>(side) * side * 4;
}

// A cursor bitmap (RGBA, BGRA, ARGB or ABGR, straight alpha) as premultiplied ARGB words.
std::optional<x11::CursorImage> readBitmap(const spa_meta_cursor& cursor, std::size_t metaSize) {
  if (cursor.bitmap_offset < sizeof(spa_meta_cursor) ||
      cursor.bitmap_offset + sizeof(spa_meta_bitmap) > metaSize)
    return std::nullopt;
  const auto* base = reinterpret_cast<const std::uint8_t*>(&cursor);
  const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(base + cursor.bitmap_offset);
  x11::CursorImage image;
  image.width = static_cast<int>(bitmap->size.width);
  image.height = static_cast<int>(bitmap->size.height);
  image.hotX = cursor.hotspot.x;
  image.hotY = cursor.hotspot.y;
  if (image.width <= 0 || image.height <= 0) return image;  // no picture: the cursor is hidden
  const std::size_t stride = bitmap->stride > 0 ? static_cast<std::size_t>(bitmap->stride)
                                                : static_cast<std::size_t>(image.width) * 4;
  const std::size_t start = cursor.bitmap_offset + bitmap->offset;
  if (image.width > kCursorMetaSide || image.height > kCursorMetaSide ||
      start + stride * (image.height - 1) + static_cast<std::size_t>(image.width) * 4 > metaSize)
    return std::nullopt;
  int r = 0, g = 1, b = 2, a = 3;
  switch (bitmap->format) {
    case SPA_VIDEO_FORMAT_RGBA:
      break;
    case SPA_VIDEO_FORMAT_BGRA:
      r = 2, b = 0;
      break;
    case SPA_VIDEO_FORMAT_ARGB:
      a = 0, r = 1, g = 2, b = 3;
      break;
    case SPA_VIDEO_FORMAT_ABGR:
      a = 0, b = 1, g = 2, r = 3;
      break;
    default:
      return std::nullopt;
  }
  image.argb.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = base + start + stride * y;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = row + x * 4;
      const std::uint32_t alpha = p[a];
      const auto pre = [&](int c) { return (static_cast<std::uint32_t>(p[c]) * alpha + 127) / 255; };
      image.argb[static_cast<std::size_t>(y) * image.width + x] =
          alpha << 24 | pre(r) << 16 | pre(g) << 8 | pre(b);
    }
  }
  return image;
}

}  // namespace

struct PipeWireScreenStream::Impl {
  Callbacks callbacks;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  pw_registry* registry = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  spa_hook registryListener{};
  std::uint32_t nodeId = 0;

  // Under the loop's lock.
  std::optional<StreamFormat> format;
  std::string error;
  bool stopping = false;
  bool endedTold = false;
  Statistics statistics;

  void end(const std::string& why) {
    if (stopping || endedTold) return;
    if (!format) {  // still connecting: connect() reports it
      error = why;
      pw_thread_loop_signal(loop, false);
      return;
    }
    endedTold = true;
    qCWarning(lcPipeWire).noquote() << "PipeWireScreenStream: the stream ended:"
                                    << QString::fromStdString(why);
    if (callbacks.ended) callbacks.ended(why);
  }

  void paramChanged(std::uint32_t id, const spa_pod* param) {
    if (!param || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    std::uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
      return;
    StreamFormat agreed;
    agreed.width = static_cast<int>(info.size.width);
    agreed.height = static_cast<int>(info.size.height);
    agreed.alpha = info.format == SPA_VIDEO_FORMAT_BGRA;
    if (info.max_framerate.denom > 0)
      agreed.maxFramerate = static_cast<int>(info.max_framerate.num / info.max_framerate.denom);
    else if (info.framerate.denom > 0)
      agreed.maxFramerate = static_cast<int>(info.framerate.num / info.framerate.denom);

    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_DmaBuf))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1), cursorMetaSize(kCursorMetaSide))));
    pw_stream_update_params(stream, params, 4);

    qCInfo(lcPipeWire).noquote() << QString("PipeWireScreenStream: %1x%2 %3, at most %4 frames a second")
                                        .arg(agreed.width)
                                        .arg(agreed.height)
                                        .arg(agreed.alpha ? "BGRA" : "BGRx")
                                        .arg(agreed.maxFramerate);
    format = agreed;
    pw_thread_loop_signal(loop, false);
  }

  void handleCursor(const spa_buffer* buffer) {
    if (!callbacks.cursor) return;
    const spa_meta* meta = spa_buffer_find_meta(buffer, SPA_META_Cursor);
    if (!meta || meta->size < sizeof(spa_meta_cursor)) return;
    const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
    if (!spa_meta_cursor_is_valid(cursor)) return;  // nothing new
    StreamCursor report;
    report.id = cursor->id;
    report.visible = true;
    report.x = cursor->position.x;
    report.y = cursor->position.y;
    report.withPicture = buffer->n_datas >= 1 && buffer->datas[0].chunk && buffer->datas[0].chunk->size > 0;
    if (cursor->bitmap_offset != 0) {
      report.image = readBitmap(*cursor, meta->size);
      if (report.image && report.image->argb.empty()) {
        report.visible = false;
        report.image.reset();
      }
    }
    callbacks.cursor(report);
  }

  void handlePicture(const spa_buffer* buffer) {
    if (!format || buffer->n_datas < 1) return;
    if (const auto* header = static_cast<const spa_meta_header*>(
            spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
        header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) {
      ++statistics.corrupted;
      return;
    }
    const spa_data& data = buffer->datas[0];
    if (!data.chunk || data.chunk->size == 0) return;  // a report of the cursor alone
    if (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) {
      ++statistics.corrupted;
      return;
    }

    // A DMA-BUF is read through a mapping of its own, where the kernel allows one.
    const std::uint8_t* pixels = static_cast<const std::uint8_t*>(data.data);
    void* mapped = MAP_FAILED;
    std::size_t mappedBytes = 0;
    if (!pixels && data.type == SPA_DATA_DmaBuf && data.fd >= 0) {
      mappedBytes = data.maxsize + data.mapoffset;
      mapped = ::mmap(nullptr, mappedBytes, PROT_READ, MAP_SHARED, static_cast<int>(data.fd), 0);
      if (mapped != MAP_FAILED) {
        dma_buf_sync sync{DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
        ::ioctl(static_cast<int>(data.fd), DMA_BUF_IOCTL_SYNC, &sync);
        pixels = static_cast<const std::uint8_t*>(mapped) + data.mapoffset;
      }
    }
    if (!pixels) {
      if (statistics.unreadable++ == 0)
        qCWarning(lcPipeWire).noquote() << "PipeWireScreenStream: a buffer of type" << data.type
                                        << "cannot be read; its pictures are left out";
      return;
    }

    const int stride = data.chunk->stride > 0 ? data.chunk->stride : format->width * 4;
    int x = 0, y = 0, width = format->width, height = format->height;
    if (const auto* crop = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        crop && spa_meta_region_is_valid(crop)) {
      x = std::clamp(crop->region.position.x, 0, format->width);
      y = std::clamp(crop->region.position.y, 0, format->height);
      width = std::min(static_cast<int>(crop->region.size.width), format->width - x);
      height = std::min(static_cast<int>(crop->region.size.height), format->height - y);
    }
    const std::size_t needed =
        static_cast<std::size_t>(y + height - 1) * stride + static_cast<std::size_t>(x + width) * 4;
    if (width > 0 && height > 0 && data.chunk->offset + needed <= data.maxsize) {
      const std::uint8_t* start = pixels + data.chunk->offset + static_cast<std::size_t>(y) * stride + x * 4;
      ++statistics.pictures;
      if (callbacks.picture) callbacks.picture(media::ImageView::bgra(start, width, height, stride));
    } else {
      ++statistics.unreadable;
    }

    if (mapped != MAP_FAILED) {
      dma_buf_sync sync{DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ};
      ::ioctl(static_cast<int>(data.fd), DMA_BUF_IOCTL_SYNC, &sync);
      ::munmap(mapped, mappedBytes);
    }
  }

  void process() {
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
      handleCursor(b->buffer);
      handlePicture(b->buffer);
      pw_stream_queue_buffer(stream, b);
    }
  }

  static const pw_stream_events& streamEvents() {
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
        auto* impl = static_cast<Impl*>(self);
        if (state == PW_STREAM_STATE_ERROR)
          impl->end(std::string("PipeWire stopped the screen stream: ") + (error ? error : "unknown error"));
        else if (state == PW_STREAM_STATE_UNCONNECTED)
          impl->end("the screen stream was disconnected");
      };
      e.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
        static_cast<Impl*>(self)->paramChanged(id, param);
      };
      e.process = [](void* self) { static_cast<Impl*>(self)->process(); };
      return e;
    }();
    return events;
  }

  static const pw_core_events& coreEvents() {
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.error = [](void* self, std::uint32_t id, int, int res, const char* message) {
        auto* impl = static_cast<Impl*>(self);
        if (id == PW_ID_CORE && res == -EPIPE)
          impl->end("the connection to PipeWire was lost");
        else if (id == PW_ID_CORE)
          impl->end(std::string("PipeWire refused the screen stream: ") + (message ? message : ""));
      };
      return e;
    }();
    return events;
  }

  static const pw_registry_events& registryEvents() {
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global_remove = [](void* self, std::uint32_t id) {
        auto* impl = static_cast<Impl*>(self);
        if (id == impl->nodeId) impl->end("the shared screen went away");
      };
      return e;
    }();
    return events;
  }

  void teardown() {
    if (!loop) return;
    pw_thread_loop_lock(loop);
    stopping = true;
    if (stream) {
      spa_hook_remove(&streamListener);
      pw_stream_disconnect(stream);
      pw_stream_destroy(stream);
      stream = nullptr;
    }
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    pw_thread_loop_unlock(loop);
    pw_thread_loop_stop(loop);
    if (context) pw_context_destroy(context);
    context = nullptr;
    pw_thread_loop_destroy(loop);
    loop = nullptr;
  }
};

PipeWireScreenStream::PipeWireScreenStream(Callbacks callbacks) : impl_(std::make_unique<Impl>()) {
  impl_->callbacks = std::move(callbacks);
}

PipeWireScreenStream::~PipeWireScreenStream() {
  disconnect();
}

StreamFormat PipeWireScreenStream::connect(int fd, std::uint32_t nodeId, std::chrono::milliseconds timeout) {
  initPipeWire();
  Impl& impl = *impl_;
  impl.teardown();
  impl.format.reset();
  impl.error.clear();
  impl.stopping = false;
  impl.endedTold = false;
  impl.nodeId = nodeId;

  impl.loop = pw_thread_loop_new("korvane-screen", nullptr);
  if (!impl.loop) {
    if (fd >= 0) ::close(fd);
    throw PipeWireError("PipeWire could not be started in this program");
  }
  impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
  if (!impl.context || pw_thread_loop_start(impl.loop) < 0) {
    if (fd >= 0) ::close(fd);
    impl.teardown();
    throw PipeWireError("PipeWire could not be started in this program");
  }

  pw_thread_loop_lock(impl.loop);
  impl.core = fd >= 0 ? pw_context_connect_fd(impl.context, fd, nullptr, 0)
                      : pw_context_connect(impl.context, nullptr, 0);
  if (!impl.core) {
    const int error = errno;
    pw_thread_loop_unlock(impl.loop);
    impl.teardown();
    throw PipeWireError(std::string("The screen cannot be recorded: PipeWire cannot be reached (") +
                        std::strerror(error) + "). Is the pipewire service running?");
  }
  pw_core_add_listener(impl.core, &impl.coreListener, &Impl::coreEvents(), &impl);
  impl.registry = pw_core_get_registry(impl.core, PW_VERSION_REGISTRY, 0);
  pw_registry_add_listener(impl.registry, &impl.registryListener, &Impl::registryEvents(), &impl);

  impl.stream = pw_stream_new(impl.core, "Korvane screen recording",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  pw_stream_add_listener(impl.stream, &impl.streamListener, &Impl::streamEvents(), &impl);

  std::uint8_t storage[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_rectangle defaultSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                      maxSize = SPA_RECTANGLE(16384, 16384);
  const spa_fraction defaultRate = SPA_FRACTION(60, 1), minRate = SPA_FRACTION(0, 1),
                     maxRate = SPA_FRACTION(1000, 1);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
  const int connected = pw_stream_connect(
      impl.stream, PW_DIRECTION_INPUT, nodeId,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  if (connected < 0)
    impl.error = std::string("PipeWire refused the screen stream: ") + std::strerror(-connected);

  timespec deadline{};
  pw_thread_loop_get_time(impl.loop, &deadline, std::chrono::nanoseconds(timeout).count());
  while (!impl.format && impl.error.empty()) {
    if (pw_thread_loop_timed_wait_full(impl.loop, &deadline) != 0) break;
  }
  std::optional<StreamFormat> format = impl.format;
  std::string error = impl.error;
  pw_thread_loop_unlock(impl.loop);
  if (!format) {
    impl.teardown();
    if (error.empty())
      error =
          "The screen cannot be recorded: PipeWire agreed no picture format with the screen stream (node " +
          std::to_string(nodeId) + ") in time";
    throw PipeWireError(error);
  }
  if (format->width < 1 || format->height < 1) {
    impl.teardown();
    throw PipeWireError("The screen stream has no size");
  }
  return *format;
}

void PipeWireScreenStream::disconnect() {
  impl_->teardown();
}

PipeWireScreenStream::Statistics PipeWireScreenStream::statistics() const {
  if (!impl_->loop) return impl_->statistics;
  pw_thread_loop_lock(impl_->loop);
  const Statistics copy = impl_->statistics;
  pw_thread_loop_unlock(impl_->loop);
  return copy;
}

}  // namespace korvane::wayland
