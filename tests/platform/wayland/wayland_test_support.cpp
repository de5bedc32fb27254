#include "wayland_test_support.h"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "x11_test_support.h"

namespace korvane::test {

void requireWaylandSession() {
  for (const char* name : {"WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                           "KORVANE_TEST_CHOOSER_LOG", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    ASSERT_TRUE(value && *value)
        << name << " is not set: run the Wayland tests under scripts/with-test-services --wayland";
  }
}

std::string swaymsg(const QStringList& arguments) {
  QProcess process;
  process.start("swaymsg", arguments);
  EXPECT_TRUE(process.waitForFinished(30000)) << "swaymsg did not finish";
  const std::string out = process.readAllStandardOutput().toStdString();
  EXPECT_EQ(process.exitCode(), 0) << "swaymsg " << arguments.join(' ').toStdString() << ": " << out
                                   << process.readAllStandardError().toStdString();
  return out;
}

int chooserCalls() {
  std::ifstream in(std::getenv("KORVANE_TEST_CHOOSER_LOG"));
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

namespace {

// The node of the test client in sway's tree.
std::optional<QJsonObject> findClient(const QJsonObject& node) {
  if (node.value("app_id").toString() == "korvane-test-client") return node;
  for (const char* children : {"nodes", "floating_nodes"})
    for (const QJsonValue child : node.value(children).toArray())
      if (auto found = findClient(child.toObject())) return found;
  return std::nullopt;
}

std::optional<QJsonObject> clientNode() {
  const std::string tree = swaymsg({"-t", "get_tree"});
  return findClient(QJsonDocument::fromJson(QByteArray::fromStdString(tree)).object());
}

}  // namespace

WaylandTestClient::WaylandTestClient(int x, int y, int width, int height) {
  show(x, y, width, height);
}

void WaylandTestClient::show(int x, int y, int width, int height) {
  // Floating from the start, so that it is never drawn at a tiled size.
  swaymsg({"for_window [app_id=\"korvane-test-client\"] floating enable"});
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "wayland");
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  process_.setProcessEnvironment(environment);
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.setReadChannel(QProcess::StandardOutput);
  process_.start(KORVANE_WAYLAND_TEST_CLIENT, {QString::number(width), QString::number(height)});
  ASSERT_TRUE(process_.waitForStarted()) << "the test client did not start";
  ASSERT_TRUE(waitUntil([&] { return clientNode().has_value() || process_.state() != QProcess::Running; }));
  ASSERT_EQ(process_.state(), QProcess::Running) << "the test client ended";
  const QString place = QString(
                            "[app_id=\"korvane-test-client\"] resize set width %1 px height %2 px, "
                            "move absolute position %3 px %4 px")
                            .arg(width)
                            .arg(height)
                            .arg(x)
                            .arg(y);
  const auto placed = [&] {
    const auto node = clientNode();
    if (!node) return false;
    const QJsonObject rect = node->value("rect").toObject();
    return rect.value("x").toInt() == x && rect.value("y").toInt() == y &&
           rect.value("width").toInt() == width && rect.value("height").toInt() == height;
  };
  // Asked again until sway has done it: a window that is still settling may undo it.
  ASSERT_TRUE(waitUntil([&] {
    if (placed()) return true;
    swaymsg({place});
    return false;
  })) << "sway did not place the test client: "
      << swaymsg({"-t", "get_tree"});
  // Then until the client has painted at that size.
  process_.readAllStandardOutput();
  const QByteArray painted = QString("painted %1x%2").arg(width).arg(height).toUtf8();
  ASSERT_TRUE(waitUntil([&] {
    process_.waitForReadyRead(50);
    while (process_.canReadLine())
      if (process_.readLine().trimmed() == painted) return true;
    return false;
  })) << "the test client never painted at "
      << width << "x" << height;
}

WaylandTestClient::~WaylandTestClient() {
  process_.kill();
  process_.waitForFinished();
}

// ---- The PipeWire producer

struct TestVideoSource::Impl {
  int width = 0, height = 0, fps = 0;
  bool still = false;
  std::atomic<bool> stopped{false};
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_source* timer = nullptr;
  std::atomic<std::uint32_t> sent{0};
  std::atomic<std::uint32_t> node{SPA_ID_INVALID};

  static constexpr int kCursorSide = 8;
  static constexpr std::size_t kCursorMeta =
      sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + kCursorSide * kCursorSide * 4;

  void paramChanged(std::uint32_t id, const spa_pod* param) {
    if (!param || id != SPA_PARAM_Format) return;
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(width * height * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(width * 4),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size, SPA_POD_Int(kCursorMeta)));
    pw_stream_update_params(stream, params, 3);
  }

  void addBuffer(pw_buffer* buffer) {
    spa_data& data = buffer->buffer->datas[0];
    const std::size_t size = static_cast<std::size_t>(width) * height * 4;
    const int fd = memfd_create("korvane-test-source", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) < 0) return;
    data.type = SPA_DATA_MemFd;
    data.flags = SPA_DATA_FLAG_READWRITE;
    data.fd = fd;
    data.mapoffset = 0;
    data.maxsize = static_cast<std::uint32_t>(size);
    data.data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }

  static void removeBuffer(pw_buffer* buffer) {
    spa_data& data = buffer->buffer->datas[0];
    if (data.data) munmap(data.data, data.maxsize);
    if (data.fd >= 0) close(static_cast<int>(data.fd));
  }

  void process() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer) return;
    spa_data& data = buffer->buffer->datas[0];
    const std::uint32_t n = still ? 0 : sent.load();
    if (data.data) {
      auto* pixels = static_cast<std::uint32_t*>(data.data);
      std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, n & 0xFFFFFF);
      data.chunk->offset = 0;
      data.chunk->size = data.maxsize;
      data.chunk->stride = width * 4;
    }
    if (auto* cursor = static_cast<spa_meta_cursor*>(
            spa_buffer_find_meta_data(buffer->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
      cursor->id = 1;
      cursor->flags = 0;
      cursor->position = SPA_POINT(cursorX(n), cursorY(n));
      cursor->hotspot = SPA_POINT(1, 2);
      cursor->bitmap_offset = sizeof(spa_meta_cursor);
      auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
      bitmap->format = SPA_VIDEO_FORMAT_RGBA;
      bitmap->size = SPA_RECTANGLE(kCursorSide, kCursorSide);
      bitmap->stride = kCursorSide * 4;
      bitmap->offset = sizeof(spa_meta_bitmap);
      auto* rgba = SPA_PTROFF(bitmap, bitmap->offset, std::uint8_t);
      for (int i = 0; i < kCursorSide * kCursorSide; ++i) {
        rgba[i * 4] = 0xFF;
        rgba[i * 4 + 1] = 0;
        rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = 0xFF;
      }
    }
    pw_stream_queue_buffer(stream, buffer);
    ++sent;
  }
};

TestVideoSource::TestVideoSource(int width, int height, int fps, Pictures pictures)
    : impl_(std::make_unique<Impl>()) {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
  Impl& impl = *impl_;
  impl.width = width;
  impl.height = height;
  impl.fps = fps;
  impl.still = pictures == Pictures::still;
  impl.loop = pw_thread_loop_new("korvane-test-source", nullptr);
  impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
  pw_thread_loop_start(impl.loop);
  pw_thread_loop_lock(impl.loop);
  impl.core = pw_context_connect(impl.context, nullptr, 0);
  if (!impl.core) {
    pw_thread_loop_unlock(impl.loop);
    ADD_FAILURE() << "the test source cannot reach PipeWire";
    return;
  }
  impl.stream =
      pw_stream_new(impl.core, "korvane-test-source",
                    pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                      PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  static const pw_stream_events events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
      static_cast<Impl*>(self)->paramChanged(id, param);
    };
    e.add_buffer = [](void* self, pw_buffer* buffer) { static_cast<Impl*>(self)->addBuffer(buffer); };
    e.remove_buffer = [](void*, pw_buffer* buffer) { Impl::removeBuffer(buffer); };
    e.process = [](void* self) { static_cast<Impl*>(self)->process(); };
    return e;
  }();
  pw_stream_add_listener(impl.stream, &impl.listener, &events, &impl);

  std::uint8_t storage[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_rectangle size =
      SPA_RECTANGLE(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const spa_fraction variable = SPA_FRACTION(0, 1);
  const spa_fraction most = SPA_FRACTION(static_cast<std::uint32_t>(fps), 1);
  const spa_pod* params[1];
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
      SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&variable),
      SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&most)));
  pw_stream_connect(impl.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_ALLOC_BUFFERS),
                    params, 1);

  // Pictures at the rate asked, once something takes them.
  impl.timer = pw_loop_add_timer(
      pw_thread_loop_get_loop(impl.loop),
      [](void* self, std::uint64_t) {
        auto* impl = static_cast<Impl*>(self);
        if (pw_stream_get_state(impl->stream, nullptr) == PW_STREAM_STATE_STREAMING && !impl->stopped)
          pw_stream_trigger_process(impl->stream);
      },
      &impl);
  timespec first{0, 1}, interval{0, 1'000'000'000L / fps};
  pw_loop_update_timer(pw_thread_loop_get_loop(impl.loop), impl.timer, &first, &interval, false);
  pw_thread_loop_unlock(impl.loop);

  EXPECT_TRUE(waitUntil([&] {
    pw_thread_loop_lock(impl.loop);
    const std::uint32_t node = pw_stream_get_node_id(impl.stream);
    pw_thread_loop_unlock(impl.loop);
    impl.node = node;
    return node != SPA_ID_INVALID;
  })) << "the test source got no node";
}

TestVideoSource::~TestVideoSource() {
  Impl& impl = *impl_;
  if (!impl.loop) return;
  pw_thread_loop_lock(impl.loop);
  if (impl.timer) pw_loop_destroy_source(pw_thread_loop_get_loop(impl.loop), impl.timer);
  if (impl.stream) {
    pw_stream_disconnect(impl.stream);
    pw_stream_destroy(impl.stream);
  }
  if (impl.core) pw_core_disconnect(impl.core);
  pw_thread_loop_unlock(impl.loop);
  pw_thread_loop_stop(impl.loop);
  pw_context_destroy(impl.context);
  pw_thread_loop_destroy(impl.loop);
}

std::uint32_t TestVideoSource::nodeId() const {
  return impl_->node;
}

void TestVideoSource::stop() {
  // The timer runs under the loop's lock: once taken, it starts no picture more.
  pw_thread_loop_lock(impl_->loop);
  impl_->stopped = true;
  pw_thread_loop_unlock(impl_->loop);
}

}  // namespace korvane::test
