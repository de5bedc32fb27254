// The first run: the welcome window, its capability rows, and how it ends.

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/onboarding_window.h"
#include "app/projects.h"
#include "app/settings_window.h"
#include "app_fixture.h"
#include "capture/permission_manager.h"

namespace korvane::test {
namespace {

using app::Application;

QString labelText(QWidget* parent, const char* name) {
  auto* label = parent->findChild<QLabel*>(name);
  return label ? label->text() : QString();
}

TEST(FirstRun, WelcomeWindowThenPanelAndLaterRunsGoStraightToThePanel) {
  clearSettings();
  AppHarness harness;
  {
    Application application(harness.services());
    application.start();
    app::OnboardingWindow* welcome = application.onboardingWindow();
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->windowTitle(), "Welcome to Korvane");
    // Nothing is there: every row's hint shows whole, above the buttons.
    EXPECT_EQ(welcome->width(), 560);
    EXPECT_GE(welcome->height(), 480);
    for (int i = 0; i < 5; ++i) {
      auto* hint = welcome->row(i)->findChild<QLabel*>("hint");
      EXPECT_GE(hint->width(), hint->sizeHint().width()) << i;
      EXPECT_GE(hint->height(), hint->sizeHint().height()) << i;
      EXPECT_LE(hint->mapTo(welcome, QPoint(0, hint->height())).y(),
                welcome->findChild<QPushButton*>("continueButton")->y());
    }
    EXPECT_EQ(labelText(welcome, "heading"), "Welcome to Korvane");
    // Nothing is granted on Linux, and the window does not pretend otherwise.
    EXPECT_EQ(labelText(welcome, "intro"),
              "Korvane looks at what this computer offers for recording.\nNothing needs to be granted; a "
              "missing item says what to set up.");
    EXPECT_EQ(harness.panelsMade, 0) << "no panel before the welcome window is done";
    // The main menu's shortcuts work in the welcome window too.
    QApplication::setActiveWindow(welcome);
    QTest::keyClick(welcome, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_NE(application.settingsWindow(), nullptr);

    welcome->findChild<QPushButton*>("continueButton")->click();
    EXPECT_TRUE(QSettings().value(app::kOnboardingCompletedKey).toBool());
    ASSERT_NE(application.recordingPanelWindow(), nullptr);
    EXPECT_TRUE(application.recordingPanelWindow()->isVisible());
    settle();
    EXPECT_EQ(application.onboardingWindow(), nullptr) << "the welcome window goes";
  }
  {
    Application application(harness.services());
    application.start();
    EXPECT_EQ(application.onboardingWindow(), nullptr);
    ASSERT_NE(application.recordingPanelWindow(), nullptr);
    EXPECT_TRUE(application.recordingPanelWindow()->isVisible());
  }
}

// "Skip for Now" and the title bar's close button end it the same way as "Continue": the
// application never runs on without a window.
TEST(FirstRun, SkipAndClosingTheWindowFinishTheOnboardingToo) {
  for (const bool closeIt : {false, true}) {
    SCOPED_TRACE(closeIt ? "closed" : "skipped");
    clearSettings();
    AppHarness harness;
    Application application(harness.services());
    application.start();
    ASSERT_NE(application.onboardingWindow(), nullptr);
    if (closeIt)
      application.onboardingWindow()->close();
    else
      application.onboardingWindow()->findChild<QPushButton*>("skipButton")->click();
    EXPECT_TRUE(QSettings().value(app::kOnboardingCompletedKey).toBool());
    ASSERT_NE(application.recordingPanelWindow(), nullptr);
    EXPECT_TRUE(application.recordingPanelWindow()->isVisible());
    EXPECT_EQ(harness.panelsMade, 1);
  }
}

TEST(FirstRun, TheWelcomeListsRecentProjectsThatCanBeOpened) {
  clearSettings();
  AppHarness harness;
  const std::filesystem::path kept = makeProject(harness.dir / "Kept.korvane");
  const std::filesystem::path gone = harness.dir / "Gone.korvane";
  QSettings().setValue(app::kRecentProjectsKey, QStringList{QString::fromStdString(gone.string()),
                                                            QString::fromStdString(kept.string())});
  Application application(harness.services());
  application.start();
  app::OnboardingWindow* welcome = application.onboardingWindow();
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(labelText(welcome, "recentProjectsTitle"), "Recent Projects");
  auto* first = welcome->findChild<QPushButton*>("recentProject0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "Kept.korvane") << "a project that is gone is not offered";
  EXPECT_EQ(welcome->findChild<QPushButton*>("recentProject1"), nullptr);

  // A click opens it, and the welcome is done.
  first->click();
  EXPECT_TRUE(QSettings().value(app::kOnboardingCompletedKey).toBool());
  ASSERT_EQ(application.editors().size(), 1u);
  EXPECT_EQ(application.currentEditor()->editorState().sessionDirectory(), kept);

  // Without recent projects there is no such list.
  clearSettings();
  AppHarness fresh;
  Application second(fresh.services());
  second.start();
  ASSERT_NE(second.onboardingWindow(), nullptr);
  EXPECT_EQ(second.onboardingWindow()->findChild<QLabel*>("recentProjectsTitle"), nullptr);
}

// The settings file keeps a Boolean as text; a stored "false" is honoured.
TEST(FirstRun, StoredFalseShowsTheWelcomeWindowAgain) {
  clearSettings();
  QSettings().setValue(app::kOnboardingCompletedKey, "false");
  AppHarness harness;
  Application application(harness.services());
  application.start();
  EXPECT_NE(application.onboardingWindow(), nullptr);
}

TEST(Onboarding, RowsFollowWhatTheEnvironmentHas) {
  clearSettings();
  AppHarness harness;
  harness.capabilities->screen = true;
  harness.capabilities->microphone = true;
  Application application(harness.services());
  application.start();
  app::OnboardingWindow* welcome = application.onboardingWindow();
  ASSERT_NE(welcome, nullptr);

  // Each row says what is looked for on this system.
  const char* titles[] = {"Screen Recording", "Clicks and Keystrokes", "Microphone", "Camera",
                          "Speech Recognition"};
  const char* lines[] = {"The X display, read through MIT-SHM", "The X input extension, for clicks and keys",
                         "A sound input, to record your voice", "A video device, for the webcam overlay",
                         "The speech model, for transcripts & captions"};
  // What to install or enable, said while the capability is missing.
  const char* hints[] = {"Log in to an X11 (Xorg) session with MIT-SHM.",
                         "Log in to an X11 (Xorg) session with XInput 2.",
                         "Connect a microphone; PulseAudio or PipeWire must be running.",
                         "Connect a webcam that your user can open (group video).",
                         "Install it: sudo apt install pocketsphinx-en-us"};
  const bool optional[] = {false, false, false, true, true};
  auto expectRows = [&](const std::vector<bool>& granted) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(titles[i]);
      app::PermissionRow* row = welcome->row(i);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(labelText(row, "title"), titles[i]);
      EXPECT_EQ(labelText(row, "description"), lines[i]);
      EXPECT_EQ(row->findChild<QLabel*>("optionalBadge") != nullptr, optional[i]);
      EXPECT_EQ(row->granted(), granted[std::size_t(i)]);
      EXPECT_EQ(row->findChild<QLabel*>("statusMark")->property("granted").toBool(), granted[std::size_t(i)]);
      // A missing capability says what it needs and has a button that looks again; one that is
      // there has neither.
      EXPECT_EQ(labelText(row, "hint"), hints[i]);
      EXPECT_EQ(!row->findChild<QLabel*>("hint")->isHidden(), !granted[std::size_t(i)]);
      auto* button = row->findChild<QPushButton*>("grantButton");
      EXPECT_EQ(button->text(), "Check Again");
      EXPECT_EQ(!button->isHidden(), !granted[std::size_t(i)]);
    }
  };
  expectRows({true, false, true, false, false});

  // A camera plugged in: "Check Again" looks at once.
  harness.capabilities->camera = true;
  welcome->row(3)->findChild<QPushButton*>("grantButton")->click();
  expectRows({true, false, true, true, false});

  // Input set up meanwhile: found by the next full check.
  harness.capabilities->input = true;
  harness.capabilities->speech = true;
  application.permissionManager().refreshAll();
  expectRows({true, true, true, true, true});
  // "Continue" still has to be pressed.
  EXPECT_TRUE(welcome->isVisible());
}

TEST(Onboarding, OnWaylandItExplainsThePortalsQuestionAndThatInputIsNotRecorded) {
  CapabilityChecks checks;
  checks.screenRecording = [] { return false; };
  checks.accessibility = [] { return false; };
  checks.microphone = [] { return true; };
  checks.camera = [] { return true; };
  checks.speechRecognition = [] { return true; };
  PermissionManager permissions(checks);
  app::OnboardingWindow welcome(
      permissions, [] {}, {}, {}, nullptr, CaptureBackend::wayland);
  EXPECT_EQ(
      labelText(&welcome, "portalNote"),
      "On Wayland your desktop asks which screen or window to share when you first record. Korvane "
      "remembers the screen you choose, so later recordings start without asking; a window is asked for "
      "each time.");
  EXPECT_EQ(labelText(welcome.row(0), "description"), "Screen sharing through the desktop portal");
  EXPECT_EQ(labelText(welcome.row(0), "hint"), "Install xdg-desktop-portal with your desktop's backend.");
  EXPECT_EQ(labelText(welcome.row(1), "title"), "Clicks and Keystrokes");
  EXPECT_EQ(labelText(welcome.row(1), "description"), "Wayland tells no program of clicks and keys");
  EXPECT_EQ(labelText(welcome.row(1), "hint"), "Not recorded on Wayland; log in to X11 to record them.");
  // Every hint shows whole.
  welcome.show();
  for (int i = 0; i < 5; ++i) {
    auto* hint = welcome.row(i)->findChild<QLabel*>("hint");
    EXPECT_GE(hint->width(), hint->sizeHint().width()) << i;
  }
  EXPECT_TRUE(welcome.row(1)->findChild<QLabel*>("optionalBadge"));  // a recording starts without it

  app::OnboardingWindow x11(permissions, [] {});
  EXPECT_FALSE(x11.findChild<QLabel*>("portalNote"));
}

TEST(Settings, TheCaptureBackendChoiceIsKeptForTheNextStart) {
  clearSettings();
  {
    app::SettingsWindow window(nullptr);
    auto* choice = window.findChild<QComboBox*>("captureBackendChoice");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->currentData().toString(), "automatic");
    choice->setCurrentIndex(choice->findData("wayland"));
  }
  EXPECT_EQ(QSettings().value(kCaptureBackendKey).toString(), "wayland");
  EXPECT_EQ(chooseCaptureBackend("x11", "", QSettings().value(kCaptureBackendKey).toString().toStdString()),
            CaptureBackend::wayland);
  app::SettingsWindow again(nullptr);
  EXPECT_EQ(again.findChild<QComboBox*>("captureBackendChoice")->currentData().toString(), "wayland");
  clearSettings();
}

}  // namespace
}  // namespace korvane::test
