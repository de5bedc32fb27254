#include "app/about_texts.h"

namespace korvane::app {

QString aboutVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build) {
  return QString("Version %1 (%2)")
      .arg(QString::fromStdString(version.value_or(kDefaultVersion)),
           QString::fromStdString(build.value_or(kDefaultBuild)));
}

QString aboutCredits() {
  return "A native Linux screen recorder and video editor.\n\n"
         "Record your screen, webcam, and microphone, then edit with zoom effects, annotations, speed "
         "changes, and more.\n\n"
         "Built with C++20, Qt 6 and FFmpeg.";
}

}  // namespace korvane::app
