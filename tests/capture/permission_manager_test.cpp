#include "capture/permission_manager.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/pump_until.h"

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

// The application's checks talk to the X server, the sound server and the cameras: they run
// off the main thread, which goes on (the welcome window shows) until their answers come.
// Checks asked for meanwhile run after, so the newest answer is the one that stays.
TEST(PermissionManager, BackgroundChecksLeaveTheMainThreadAndTheNewestAnswerStays) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait() {
      std::unique_lock hold(mutex);
      opened.wait(hold, [&] { return open; });
    }
    void release() {
      {
        std::lock_guard hold(mutex);
        open = true;
      }
      opened.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  auto screen = std::make_shared<std::atomic<bool>>(true);
  auto screenChecks = std::make_shared<std::atomic<int>>(0);
  auto onMainThread = std::make_shared<std::atomic<bool>>(false);
  QThread* main = QThread::currentThread();
  CapabilityChecks checks;
  checks.screenRecording = [=] {
    if (QThread::currentThread() == main) *onMainThread = true;
    const bool there = screen->load();
    ++*screenChecks;
    gate->wait();
    return there;
  };
  checks.accessibility = [] { return true; };
  checks.microphone = [] { return true; };
  checks.camera = [] { return false; };
  checks.speechRecognition = [] { return true; };
  checks.inBackground = true;

  PermissionManager permissions(checks);
  int finished = 0;
  QObject::connect(&permissions, &PermissionManager::checksFinished, [&] { ++finished; });
  EXPECT_TRUE(permissions.isChecking());
  EXPECT_FALSE(permissions.accessibilityGranted()) << "nothing is known before the checks have answered";
  // The display goes while the first round is out (having found it): the round asked for now
  // decides.
  ASSERT_TRUE(test::pumpUntil([&] { return *screenChecks == 1; }));
  *screen = false;
  permissions.refreshAll();
  permissions.requestCamera();
  gate->release();
  ASSERT_TRUE(test::pumpUntil([&] { return !permissions.isChecking(); }));
  EXPECT_FALSE(*onMainThread);
  EXPECT_EQ(*screenChecks, 2) << "the two requests made meanwhile are one more round";
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(permissions.screenRecordingGranted());
  EXPECT_TRUE(permissions.accessibilityGranted());
  EXPECT_TRUE(permissions.microphoneGranted());
  EXPECT_FALSE(permissions.cameraGranted());
  EXPECT_TRUE(permissions.speechRecognitionGranted());
}

}  // namespace
}  // namespace korvane
