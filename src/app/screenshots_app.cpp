// The application's own windows for the screenshot tour.

#include "app/screenshots_app.h"

#include <QApplication>
#include <QSettings>

#include "app/app_windows.h"
#include "app/application.h"
#include "app/onboarding_window.h"
#include "app/settings_window.h"

namespace korvane::app {

namespace {

class SampleModel : public ModelStore {
 public:
  std::int64_t installedBytes() const override { return 1'234'567'890; }
  void deleteModel() override {}
};

class SampleImporter : public ProjectImporter {
 public:
  void importBundle(const std::filesystem::path&, std::function<void(Result)> done) override {
    ImportReport report;
    report.sessionURL = "/tmp/none";
    report.imported = {"Screen recording", "Microphone audio", "Zoom regions", "Trim regions"};
    report.partial = {{"Cursor effects", "size and smoothing mapped to the nearest setting"},
                      {"Background", "gradient angle approximated"}};
    report.unsupported = {"Motion blur presets", "Shared project links"};
    done(Result(report));
  }
};

}  // namespace

void shootApplicationWindows(const std::function<void(QWidget*, const char*)>& shoot) {
  QSettings().remove(kOnboardingCompletedKey);
  AppServices services;
  services.recoverAtStart = false;
  services.useSystemTray = false;
  services.capabilities.screenRecording = [] { return true; };
  services.capabilities.accessibility = [] { return true; };
  services.capabilities.microphone = [] { return true; };
  services.capabilities.camera = [] { return false; };
  services.capabilities.speechRecognition = [] { return false; };
  services.modelStore = std::make_shared<SampleModel>();
  services.importer = std::make_shared<SampleImporter>();
  services.quitApplication = [] {};
  services.chooseFile = [](const FileRequest&) {
    return std::optional<std::filesystem::path>("/tmp/Sample.screenstudio");
  };
  Application application(std::move(services));
  application.start();

  if (QWidget* welcome = application.onboardingWindow()) shoot(welcome, "welcome");
  application.showSettings();
  shoot(application.settingsWindow(), "settings-storage");
  application.settingsWindow()->close();
  application.showAbout();
  shoot(application.aboutWindow(), "about");
  application.aboutWindow()->close();
  application.importProject();
  if (QWidget* report = application.importReportWindow()) shoot(report, "import-report");
  application.dismissImportReport();
  if (application.onboardingWindow()) application.onboardingWindow()->close();
}

}  // namespace korvane::app
