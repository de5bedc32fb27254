#pragma once

// The Wayland session of the tests (scripts/with-test-services --wayland): checks that it is
// there, drives sway through swaymsg, shows the known-colour test client, and stands a PipeWire
// producer of its own in for the desktop where the tests need what the session's portal does not
// send (the cursor as metadata).

#include <QProcess>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace korvane::test {

// Fails the test (never skips it) when the session's services are not in the environment.
void requireWaylandSession();

// Runs swaymsg with these arguments; its standard output. Fails the test when it fails.
std::string swaymsg(const QStringList& arguments);

// How often the portal's output chooser was asked in this session.
int chooserCalls();

// The test client, floating at x, y (output pixels) at width × height: top left red, top right
// green, bottom left blue, bottom right white. Shown (sway placed it) once constructed.
class WaylandTestClient {
 public:
  WaylandTestClient(int x, int y, int width, int height);
  ~WaylandTestClient();

 private:
  void show(int x, int y, int width, int height);
  QProcess process_;
};

// A video source node on the session's PipeWire: BGRx pictures of width × height, `fps` a
// second; picture n is filled with the colour n (0x00RRGGBB = n) and carries the cursor as
// metadata at (cursorX(n), cursorY(n)), with its 8 × 8 picture (named 1) on every one.
//
// PipeWire may lose what a producer sends before the link to its consumer runs (a busy
// machine schedules the consumer a few cycles late), so no picture in particular is sure to
// arrive: a still source stands in for a desktop that sends a still screen once by sending
// picture 0 over and over until stop(), which a test calls once the consumer has it.
class TestVideoSource {
 public:
  enum class Pictures { counting, still };
  static int cursorX(std::uint32_t n) { return 10 + static_cast<int>(n % 300); }
  static int cursorY(std::uint32_t n) { return 20 + static_cast<int>(n % 7); }

  TestVideoSource(int width, int height, int fps, Pictures pictures = Pictures::counting);
  ~TestVideoSource();
  std::uint32_t nodeId() const;
  // Sends no picture more (one it was sending may still arrive).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::test
