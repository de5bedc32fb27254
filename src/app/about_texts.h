#pragma once

// The application's version and the about window's texts.

#include <QString>

#include <optional>
#include <string>

namespace korvane::app {

inline constexpr const char* kDefaultVersion = "0.1.0";
inline constexpr const char* kDefaultBuild = "1";

QString aboutVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build);
QString aboutCredits();

}  // namespace korvane::app
