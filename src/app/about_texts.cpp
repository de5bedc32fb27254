#include "app/feedback.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>
#include <QVariant>

#include <unistd.h>

#include <fstream>

namespace korvane::app {

namespace {

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> readSystemValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    if (key.empty()) {
      std::string value = trimmed(line);
      if (value.empty()) return std::nullopt;
      return value;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (trimmed(line.substr(0, colon)) != key) continue;
    std::string value = trimmed(line.substr(colon + 1));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

SystemInfo SystemInfo::current() {
  SystemInfo info;
  const QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty()) info.version = version.toStdString();
  const QVariant build = qApp ? qApp->property("buildNumber") : QVariant();
  if (build.typeId() == QMetaType::QString) info.build = build.toString().toStdString();
  info.osVersion = QSysInfo::prettyProductName().toStdString();
  info.model = readSystemValue("/sys/class/dmi/id/product_name");
  info.processor = readSystemValue("/proc/cpuinfo", "model name");
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  info.cores = cores > 0 ? int(cores) : 1;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) info.memoryBytes = std::uint64_t(pages) * std::uint64_t(pageSize);
  return info;
}

QString feedbackBody(const SystemInfo& info) {
  auto text = [](const std::optional<std::string>& value, const char* fallback) {
    return value ? QString::fromStdString(*value) : QString(fallback);
  };
  const double gigabytes = double(info.memoryBytes) / 1073741824.0;
  const QStringList lines = {
      "Hi Korvane team,",
      "",
      "[What's working well for you, or what you're trying to do]",
      "",
      "",
      "[What's not working, or what you'd like to see added]",
      "",
      "",
      "[Steps to reproduce, if reporting a bug]",
      "",
      "",
      "---",
      "App version: " + text(info.version, "?") + " (" + text(info.build, "?") + ")",
      "OS: " + QString::fromStdString(info.osVersion),
      "Model: " + text(info.model, "unknown"),
      "Processor: " + text(info.processor, "unknown") + " (" + QString::number(info.cores) + " cores)",
      "Memory: " + QString::asprintf("%.0f GB", gigabytes),
  };
  return lines.join('\n');
}

QUrl feedbackMailUrl(const QString& body, const QString& address) {
  QUrl url;
  url.setScheme("mailto");
  url.setPath(address);
  // Every character that could end a value or a line is encoded.
  url.setQuery("subject=" + QString::fromLatin1(QUrl::toPercentEncoding("User Feedback")) +
                   "&body=" + QString::fromLatin1(QUrl::toPercentEncoding(body)),
               QUrl::StrictMode);
  return url;
}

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
