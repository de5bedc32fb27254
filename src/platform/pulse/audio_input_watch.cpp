#include "platform/pulse/audio_input_watch.h"

#include <pulse/pulseaudio.h>

#include <stdexcept>

#include "platform/pulse/pulse_client.h"

namespace korvane {

AudioInputWatch::AudioInputWatch(const std::string& server, std::function<void()> changed)
    : changed_(std::move(changed)), client_(std::make_unique<PulseClient>(server, "Korvane input watch")) {
  PulseClient::Lock lock(*client_);
  pa_context* context = client_->context();
  pa_context_set_subscribe_callback(
      context,
      [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's volume or mute changes it too: only its coming, going and the defaults
        // change what can be chosen.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;
        static_cast<AudioInputWatch*>(data)->changed_();
      },
      this);
  // The client's state callback wakes its loop; once the watch runs, a failed connection is
  // told as a change too (the inputs are gone with the server).
  pa_context_set_state_callback(
      context,
      [](pa_context* c, void* data) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) static_cast<AudioInputWatch*>(data)->changed_();
      },
      this);
  pa_operation* operation = pa_context_subscribe(
      context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
      [](pa_context*, int, void*) {}, nullptr);
  if (!operation) throw std::runtime_error("cannot watch the PulseAudio inputs: " + client_->lastError());
  pa_operation_unref(operation);
}

AudioInputWatch::~AudioInputWatch() {
  {
    PulseClient::Lock lock(*client_);
    pa_context_set_subscribe_callback(client_->context(), nullptr, nullptr);
    pa_context_set_state_callback(client_->context(), nullptr, nullptr);
  }
  client_.reset();
}

}  // namespace korvane
