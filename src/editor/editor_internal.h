#pragma once

// Helpers shared by the editor state's source files.

#include <filesystem>
#include <string>

namespace korvane {

// One diagnostic line of the editor state ("EditorState: saved (…)"), as an
// info message of Qt's default category, so it is printed as it stands.
void editorLog(const std::string& line);

// True when something exists at the path; false also when it cannot be told.
bool pathExists(const std::filesystem::path& path);

// The current moment in UTC for a file name: "2025-01-31T14-05-09Z".
std::string fileNameDate();

}  // namespace korvane
