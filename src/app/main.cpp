// Korvane's program entry: starts the application object, which shows the welcome window
// on the first run and the recording panel afterwards, and opens a project named on the
// command line; or, when Korvane runs already, hands the command line to it and ends.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/about_texts.h"
#include "app/app_services.h"
#include "app/application.h"
#include "app/single_instance.h"
#include "platform/media/media_log.h"
#include "ui/editorwindow/app_theme.h"

int main(int argc, char** argv) {
  // Standard error carries what a user or a bug report needs: FFmpeg's failures, not its
  // remarks on every file it opens (such as estimating a sound's length from its bit rate).
  korvane::media::setLogLevel(korvane::media::LogLevel::error);
  int result = 0;
  {
    auto qtApp = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName("Velmora");
    QApplication::setApplicationName("Korvane");
    QApplication::setApplicationVersion(korvane::app::kDefaultVersion);
    // Launchers and docks match the windows to the installed korvane.desktop.
    QApplication::setDesktopFileName("korvane");
    qtApp->setProperty("buildNumber", QString(korvane::app::kDefaultBuild));
    QApplication::setQuitOnLastWindowClosed(false);
    korvane::ui::applyDarkTheme(*qtApp);

    std::vector<std::filesystem::path> handedIn;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) handedIn.emplace_back(arguments[i].toStdString());

    // A Korvane running already for this user on this display takes the arguments, and this
    // launch ends.
    auto instance = std::make_unique<korvane::app::SingleInstance>();
    if (instance->claim(handedIn) != korvane::app::SingleInstance::Claim::handedOff) {
      korvane::app::AppServices services = korvane::app::AppServices::standard();
      auto application = std::make_unique<korvane::app::Application>(std::move(services));
      application->start(handedIn);
      instance->setReceiver([app = application.get()](const std::vector<std::filesystem::path>& paths) {
        app->handOver(paths);
      });
      result = qtApp->exec();
      instance.reset();
      // Editors, players and windows go while Qt is whole; the audio outputs stop here.
      application.reset();
    }
    instance.reset();
    qtApp.reset();
  }
  // Qt Multimedia's PulseAudio engine is a static object whose destructor can trip libpulse's
  // assertions once its streams are gone; everything of ours has been released above, so
  // the process ends without running static destructors.
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(result);
}
