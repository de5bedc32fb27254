#pragma once

// Real services for the X11 capture tests: a private Xvfb and a private PulseAudio daemon
// per test (ctest runs tests side by side, and pointer, keyboard and sound are shared by
// everything on one server), test windows that show known colours, and XTEST input.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/video_frame.h"
#include "support/temp_dir.h"

namespace korvane::test {

// Polls `condition` until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// An Xvfb server of its own, one screen of width × height at 24 bits; `options` go to Xvfb too
// ("-extension", "RECORD" leaves an extension out).
class TestXServer {
 public:
  TestXServer(int width, int height, const std::vector<std::string>& options = {});
  ~TestXServer();
  TestXServer(const TestXServer&) = delete;
  TestXServer& operator=(const TestXServer&) = delete;
  const std::string& name() const { return name_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A PulseAudio daemon of its own whose only (and so default) sink is the null sink
// "korvane_test".
class TestPulseServer {
 public:
  TestPulseServer();
  ~TestPulseServer();
  TestPulseServer(const TestPulseServer&) = delete;
  TestPulseServer& operator=(const TestPulseServer&) = delete;
  const std::string& server() const { return server_; }  // "unix:/…/native"

 private:
  TempDir runtime_;
  pid_t pid_ = -1;
  std::string server_;
};

// A client of a test X server: windows, properties and XTEST input.
class TestClient {
 public:
  explicit TestClient(const std::string& display);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_atom_t atom(const std::string& name);
  void sync();

  // A mapped override-redirect window filled with `rgb` (0xRRGGBB).
  xcb_window_t createWindow(int x, int y, int width, int height, std::uint32_t rgb,
                            const std::string& title = {});
  void fill(xcb_window_t window, std::uint32_t rgb);
  void raise(xcb_window_t window);
  void destroy(xcb_window_t window);
  // A two-colour cursor of width × height with its hot spot, named through XFixes when a
  // name is given; shown over `window`.
  void setCursor(xcb_window_t window, int width, int height, int hotX, int hotY,
                 const std::string& name = {});
  // Sets the root's background to a picture of `rgb` and names it in _XROOTPMAP_ID.
  void setWallpaper(std::uint32_t rgb);

  // XTEST.
  void moveTo(int x, int y);
  void button(int button, bool press);
  void click(int button);
  void key(xcb_keycode_t keycode, bool press);
  // The keycode of a keysym and whether Shift gives it.
  std::pair<xcb_keycode_t, bool> keycodeOf(std::uint32_t keysym);
  void tap(std::uint32_t keysym);
  // Types printable ASCII, with Shift where the keyboard needs it.
  void type(const std::string& text);

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

// Every frame of a movie.
std::vector<media::VideoFrame> readFrames(const std::filesystem::path& movie);
// The colour at (x, y) of a frame as 0xRRGGBB.
std::uint32_t colourAt(const media::VideoFrame& frame, int x, int y);
// True when two colours differ by at most `tolerance` in each channel (H.264 is lossy).
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24);
inline bool sameColour(std::uint32_t a, std::uint32_t b) {
  return near(a, b);
}

// The size in a PNG file's header.
std::optional<std::pair<int, int>> pngSize(const std::filesystem::path& file);

}  // namespace korvane::test
