#include "platform/pulse/pulse_client.h"

#include <pulse/pulseaudio.h>

#include <stdexcept>

namespace korvane {

PulseClient::PulseClient(const std::string& server, const char* clientName) {
  auto fail = [this](const std::string& why) {
    close();
    throw std::runtime_error(why);
  };
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) fail("cannot make the PulseAudio main loop");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
  if (!context_) fail("cannot make the PulseAudio context");
  pa_context_set_state_callback(
      context_,
      [](pa_context*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
      },
      loop_);
  if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                         nullptr) < 0)
    fail("cannot reach the PulseAudio server: " + lastError());
  pa_threaded_mainloop_lock(loop_);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_unlock(loop_);
    fail("cannot start the PulseAudio main loop");
  }
  running_ = true;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      const std::string reason = lastError();
      pa_threaded_mainloop_unlock(loop_);
      fail("cannot reach the PulseAudio server: " + reason);
    }
    pa_threaded_mainloop_wait(loop_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

PulseClient::~PulseClient() {
  close();
}

void PulseClient::close() {
  if (context_) {
    if (running_) pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    if (running_) pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_) {
    if (running_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
  running_ = false;
}

std::string PulseClient::lastError() const {
  return context_ ? pa_strerror(pa_context_errno(context_)) : "no connection";
}

PulseClient::Lock::Lock(const PulseClient& client) : loop_(client.loop()) {
  pa_threaded_mainloop_lock(loop_);
}

PulseClient::Lock::~Lock() {
  pa_threaded_mainloop_unlock(loop_);
}

bool PulseClient::wait(pa_operation* operation) const {
  if (!operation) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
  pa_operation_unref(operation);
  return true;
}

void PulseClient::signal() const {
  pa_threaded_mainloop_signal(loop_, 0);
}

bool PulseClient::waitUntilReady(pa_stream* stream) const {
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) return true;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(loop_);
  }
}

}  // namespace korvane
