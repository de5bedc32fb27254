#include "platform/x11/capability_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/recognition/pocketsphinx/pocketsphinx_recognizer.h"
#include "x11_test_support.h"

namespace korvane {
namespace {

// Sets an environment variable (or takes it away) for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_)
      setenv(name_, previous_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// The flags follow what the machine offers: a display with MIT-SHM and XInput2 grants the
// screen and input flags, no display takes them away; a server with only an output's monitor
// has no microphone.
TEST(CapabilityChecks, FollowTheEnvironment) {
  test::TestXServer server(64, 48);
  test::TestPulseServer pulse;  // a null sink, no input
  {
    PermissionManager permissions(linuxCapabilityChecks(server.name(), pulse.server()));
    EXPECT_TRUE(permissions.screenRecordingGranted());
    EXPECT_TRUE(permissions.accessibilityGranted());
    EXPECT_FALSE(permissions.microphoneGranted());
  }
  ScopedEnv noDisplay("DISPLAY", nullptr);
  PermissionManager permissions(linuxCapabilityChecks({}, "unix:/nonexistent/korvane-pulse"));
  EXPECT_FALSE(permissions.screenRecordingGranted());
  EXPECT_FALSE(permissions.accessibilityGranted());
  EXPECT_FALSE(permissions.microphoneGranted());
}

// The speech row of the welcome window says what the recogniser will find: the model it
// loads, in full (install-deps installs it).
TEST(CapabilityChecks, SpeechIsTheRecognisersOwnModel) {
  PermissionManager permissions(linuxCapabilityChecks({}, "unix:/nonexistent/korvane-pulse"));
  EXPECT_TRUE(permissions.speechRecognitionGranted());
  EXPECT_EQ(speechModelInstalled(), recognition::PocketsphinxRecognizer().isAvailable("en-US"));
}

}  // namespace
}  // namespace korvane
