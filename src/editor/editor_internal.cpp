#include "editor/editor_internal.h"

#include <QDateTime>
#include <QDebug>

#include <system_error>

namespace korvane {

void editorLog(const std::string& line) {
  qInfo().noquote() << QString::fromStdString(line);
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string fileNameDate() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'")).toStdString();
}

}  // namespace korvane
