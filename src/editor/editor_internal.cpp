#include "editor/editor_internal.h"

#include <QDateTime>
#include <QDebug>
#include <QLoggingCategory>

#include <system_error>

namespace korvane {

Q_LOGGING_CATEGORY(lcEditorState, "korvane.editor")

void editorLog(const std::string& line) {
  qCInfo(lcEditorState).noquote() << QString::fromStdString(line);
}

bool pathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string fileNameDate() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'")).toStdString();
}

}  // namespace korvane
