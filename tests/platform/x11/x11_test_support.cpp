#include "x11_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/media/video_reader.h"
#include "support/service_ready.h"

extern char** environ;

namespace korvane::test {

namespace {

template <class T>
struct Freed {
  T* value;
  explicit Freed(T* v) : value(v) {}
  ~Freed() { std::free(value); }
  T* operator->() const { return value; }
  explicit operator bool() const { return value != nullptr; }
};

// Starts a program with its output thrown away and `extraEnv` (NAME=value) added to its
// environment. Descriptors without close-on-exec stay open in it.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& extra : extraEnv)
      replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const std::string& extra : extraEnv) envStrings.push_back(extra);
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
  return pid;
}

void stopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TestXServer::TestXServer(int width, int height, const std::vector<std::string>& options) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  // The child inherits the pipe's write end (no close-on-exec) and writes its display number there when
  // ready.
  std::vector<std::string> arguments{
      "Xvfb",      "-displayfd", std::to_string(fds[1]),
      "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
      "-nolisten", "tcp",        "-noreset"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  pid_ = spawn(arguments, {});
  close(fds[1]);
  std::string number;
  char ch = 0;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) {
    stopChild(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  name_ = ":" + number;
  // The number is handed over before the server takes connections on it.
  const bool answers = waitUntilServing(pid_, [&] {
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    const bool connected = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return connected;
  });
  if (!answers) {
    stopChild(pid_);
    throw std::runtime_error("Xvfb on " + name_ + " takes no connection");
  }
}

TestXServer::~TestXServer() {
  stopChild(pid_);
}

TestPulseServer::TestPulseServer() {
  const std::string dir = runtime_.path().string();
  std::filesystem::create_directories(runtime_.path() / "pulse");
  std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
  const std::string socket = dir + "/native";
  pid_ =
      spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
             "--use-pid-file=no", "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
             "--load=module-null-sink sink_name=korvane_test", "--load=module-always-sink"},
            {"XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/pulse", "HOME=" + dir});
  server_ = "unix:" + socket;
  // Handed out once it answers: its socket is there before it listens.
  if (!waitUntilServing(pid_,
                        [&] { return std::filesystem::exists(socket) && pulseServerAnswers(server_); })) {
    stopChild(pid_);
    throw std::runtime_error("PulseAudio did not start");
  }
}

TestPulseServer::~TestPulseServer() {
  stopChild(pid_);
}

TestClient::TestClient(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to " + display);
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  Freed<xcb_xfixes_query_version_reply_t>(
      xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
}

TestClient::~TestClient() {
  xcb_disconnect(connection_);
}

xcb_atom_t TestClient::atom(const std::string& name) {
  Freed<xcb_intern_atom_reply_t> answer(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr));
  return answer ? answer->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void TestClient::sync() {
  Freed<xcb_get_input_focus_reply_t>(
      xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

xcb_window_t TestClient::createWindow(int x, int y, int width, int height, std::uint32_t rgb,
                                      const std::string& title) {
  const xcb_window_t window = xcb_generate_id(connection_);
  const std::uint32_t values[] = {rgb, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root(), static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                    values);
  if (!title.empty())
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
  xcb_map_window(connection_, window);
  sync();
  return window;
}

void TestClient::fill(xcb_window_t window, std::uint32_t rgb) {
  xcb_change_window_attributes(connection_, window, XCB_CW_BACK_PIXEL, &rgb);
  xcb_clear_area(connection_, 0, window, 0, 0, 0, 0);
  sync();
}

void TestClient::raise(xcb_window_t window) {
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  sync();
}

void TestClient::destroy(xcb_window_t window) {
  xcb_destroy_window(connection_, window);
  sync();
}

void TestClient::setCursor(xcb_window_t window, int width, int height, int hotX, int hotY,
                           const std::string& name) {
  // A bitmap cursor: a frame of the source colour inside a full mask.
  const xcb_pixmap_t source = xcb_generate_id(connection_);
  const xcb_pixmap_t mask = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, 1, source, root(), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  xcb_create_pixmap(connection_, 1, mask, root(), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  std::uint32_t one = 1;
  xcb_create_gc(connection_, gc, source, XCB_GC_FOREGROUND, &one);
  const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  xcb_poly_fill_rectangle(connection_, mask, gc, 1, &all);
  xcb_poly_fill_rectangle(connection_, source, gc, 1, &all);
  std::uint32_t zero = 0;
  xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &zero);
  const xcb_rectangle_t inner{2, 2, static_cast<std::uint16_t>(width - 4),
                              static_cast<std::uint16_t>(height - 4)};
  xcb_poly_fill_rectangle(connection_, source, gc, 1, &inner);
  const xcb_cursor_t cursor = xcb_generate_id(connection_);
  xcb_create_cursor(connection_, cursor, source, mask, 0xFFFF, 0, 0, 0, 0, 0xFFFF,
                    static_cast<std::uint16_t>(hotX), static_cast<std::uint16_t>(hotY));
  if (!name.empty())
    xcb_xfixes_set_cursor_name(connection_, cursor, static_cast<std::uint16_t>(name.size()), name.c_str());
  xcb_change_window_attributes(connection_, window, XCB_CW_CURSOR, &cursor);
  xcb_free_gc(connection_, gc);
  xcb_free_pixmap(connection_, source);
  xcb_free_pixmap(connection_, mask);
  sync();
}

void TestClient::setWallpaper(std::uint32_t rgb) {
  const xcb_pixmap_t picture = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, screen_->root_depth, picture, root(), screen_->width_in_pixels,
                    screen_->height_in_pixels);
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, picture, XCB_GC_FOREGROUND, &rgb);
  const xcb_rectangle_t all{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
  xcb_poly_fill_rectangle(connection_, picture, gc, 1, &all);
  xcb_free_gc(connection_, gc);
  xcb_change_window_attributes(connection_, root(), XCB_CW_BACK_PIXMAP, &picture);
  xcb_clear_area(connection_, 0, root(), 0, 0, 0, 0);
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root(), atom("_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32,
                      1, &picture);
  sync();
}

void TestClient::moveTo(int x, int y) {
  xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(),
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  sync();
}

void TestClient::button(int button, bool press) {
  xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                      static_cast<std::uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

void TestClient::click(int which) {
  button(which, true);
  button(which, false);
}

void TestClient::key(xcb_keycode_t keycode, bool press) {
  xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                      XCB_NONE, 0, 0, 0);
  sync();
}

std::pair<xcb_keycode_t, bool> TestClient::keycodeOf(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  Freed<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection_,
      xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (!mapping) throw std::runtime_error("no keyboard mapping");
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.value);
  const int perKey = mapping->keysyms_per_keycode;
  for (int column = 0; column < std::min(perKey, 2); ++column) {
    for (int i = 0; i < count; ++i) {
      if (syms[i * perKey + column] == keysym)
        return {static_cast<xcb_keycode_t>(setup->min_keycode + i), column == 1};
    }
  }
  throw std::runtime_error("no key gives keysym " + std::to_string(keysym));
}

void TestClient::tap(std::uint32_t keysym) {
  const auto [keycode, shifted] = keycodeOf(keysym);
  const xcb_keycode_t shift = shifted ? keycodeOf(0xffe1).first : 0;  // Shift_L
  if (shifted) key(shift, true);
  key(keycode, true);
  key(keycode, false);
  if (shifted) key(shift, false);
}

void TestClient::type(const std::string& text) {
  for (const char ch : text) tap(static_cast<unsigned char>(ch));  // printable ASCII keysyms are their codes
}

std::vector<media::VideoFrame> readFrames(const std::filesystem::path& movie) {
  auto reader = media::VideoReader::open(movie);
  if (!reader) throw std::runtime_error("cannot open " + movie.string() + ": " + reader.error().message);
  std::vector<media::VideoFrame> frames;
  for (;;) {
    media::VideoFrame frame;
    auto more = reader->read(frame);
    if (!more) throw std::runtime_error("cannot read " + movie.string() + ": " + more.error().message);
    if (!*more) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::uint32_t colourAt(const media::VideoFrame& frame, int x, int y) {
  const std::uint8_t* pixel = frame.row(y) + static_cast<std::size_t>(x) * 4;
  return (static_cast<std::uint32_t>(pixel[2]) << 16) | (static_cast<std::uint32_t>(pixel[1]) << 8) |
         pixel[0];
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(header, kSignature, 8) != 0 || std::memcmp(header + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto big = [&](int at) {
    return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
  };
  return std::pair{big(16), big(20)};
}

}  // namespace korvane::test
