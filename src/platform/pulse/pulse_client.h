#pragma once

// A connection to a PulseAudio server (or PipeWire's PulseAudio service) on a threaded main
// loop of its own: the device list, the microphone, the level meter, system audio and the
// click and key sounds each use one. Callers hold the loop's lock (Lock) while they use the
// context or a stream.

#include <functional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

namespace korvane {

class PulseClient {
 public:
  // Connects to `server` (empty: the default server) and returns once the connection is
  // ready; throws std::runtime_error naming the reason when it cannot be made.
  PulseClient(const std::string& server, const char* clientName);
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // The server's text for the context's last error.
  std::string lastError() const;

  // Holds the loop's lock for its lifetime.
  class Lock {
   public:
    explicit Lock(const PulseClient& client);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // With the lock held: waits until `operation` is done, then lets go of it. Its callback
  // wakes the waiter with signal(). A null operation (refused at once) returns false.
  bool wait(pa_operation* operation) const;
  // Wakes whoever waits on the loop; for callbacks.
  void signal() const;
  // With the lock held: waits until `stream` is ready to play or record; false when it
  // failed instead. The stream's state callback must wake the loop (signal()).
  bool waitUntilReady(pa_stream* stream) const;

 private:
  void close();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

}  // namespace korvane
