#include "capture/permission_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// Five switches the test flips, and the re-checks the manager asked for.
struct Environment {
  bool screen = true, input = false, microphone = false, camera = true, speech = false;
  std::vector<std::pair<int, std::function<void()>>> scheduled;

  CapabilityChecks checks() {
    return {[this] { return screen; }, [this] { return input; }, [this] { return microphone; },
            [this] { return camera; }, [this] { return speech; }};
  }
  PermissionManager::Scheduler scheduler() {
    return [this](int ms, std::function<void()> work) { scheduled.emplace_back(ms, std::move(work)); };
  }
};

TEST(PermissionManager, FlagsAreTheEnvironmentFromTheStart) {
  Environment env;
  PermissionManager permissions(env.checks(), env.scheduler());
  EXPECT_TRUE(permissions.screenRecordingGranted());
  EXPECT_FALSE(permissions.accessibilityGranted());
  EXPECT_FALSE(permissions.microphoneGranted());
  EXPECT_TRUE(permissions.cameraGranted());
  EXPECT_FALSE(permissions.speechRecognitionGranted());
  // A check that throws, or is missing, counts as not there.
  CapabilityChecks broken = env.checks();
  broken.screenRecording = []() -> bool { throw std::runtime_error("no display"); };
  broken.camera = nullptr;
  PermissionManager none(broken, env.scheduler());
  EXPECT_FALSE(none.screenRecordingGranted());
  EXPECT_FALSE(none.cameraGranted());
}

// The microphone and camera requests check again at once; the others after their delays
// (3 s, 2 s, 3 s), each re-checking all five.
TEST(PermissionManager, RequestsCheckAgainAfterTheirDelays) {
  Environment env;
  PermissionManager permissions(env.checks(), env.scheduler());
  int microphoneChanged = 0;
  QObject::connect(&permissions, &PermissionManager::microphoneGrantedChanged, [&] { ++microphoneChanged; });
  env.microphone = true;
  permissions.requestMicrophone();
  EXPECT_TRUE(permissions.microphoneGranted());
  EXPECT_EQ(microphoneChanged, 1);
  permissions.requestMicrophone();
  EXPECT_EQ(microphoneChanged, 1);  // unchanged values notify no one
  env.camera = false;
  permissions.requestCamera();
  EXPECT_FALSE(permissions.cameraGranted());
  EXPECT_TRUE(env.scheduled.empty());

  permissions.requestScreenRecording();
  permissions.requestAccessibility();
  permissions.requestSpeechRecognition();
  ASSERT_EQ(env.scheduled.size(), 3u);
  EXPECT_EQ(env.scheduled[0].first, 3000);
  EXPECT_EQ(env.scheduled[1].first, 2000);
  EXPECT_EQ(env.scheduled[2].first, 3000);
  env.input = true;
  env.speech = true;
  EXPECT_FALSE(permissions.accessibilityGranted());
  env.scheduled[1].second();
  EXPECT_TRUE(permissions.accessibilityGranted());
  EXPECT_TRUE(permissions.speechRecognitionGranted());
}

}  // namespace
}  // namespace korvane
