#pragma once

// The feedback mail, the guide's address and the about window's texts.

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>

namespace korvane::app {

inline constexpr const char* kFeedbackAddress = "feedback@korvane.app";
inline constexpr const char* kGuideAddress = "https://korvane.app/guide";
inline constexpr const char* kDefaultVersion = "0.1.0";
inline constexpr const char* kDefaultBuild = "1";

// What the feedback mail says about this machine.
struct SystemInfo {
  std::optional<std::string> version;  // the application's version, "?" when absent
  std::optional<std::string> build;
  std::string osVersion;
  std::optional<std::string> model;      // "unknown" when absent
  std::optional<std::string> processor;  // "unknown" when absent
  int cores = 0;
  std::uint64_t memoryBytes = 0;

  // This machine: the application's version and build, the distribution's name, the
  // product name of the board, the processor's model name, the processors online and the
  // physical memory.
  static SystemInfo current();
};

// The first line of `file` whose text starts with `key` up to a colon, the rest after the
// colon trimmed ("model name" in /proc/cpuinfo); or the whole first line when `key` is empty.
std::optional<std::string> readSystemValue(const std::string& file, const std::string& key = {});

// The mail's body: the template, "---", then the system lines.
QString feedbackBody(const SystemInfo& info);
// mailto:<address>?subject=User%20Feedback&body=...
QUrl feedbackMailUrl(const QString& body, const QString& address = kFeedbackAddress);

// The about window's texts.
QString aboutVersionText(const std::optional<std::string>& version, const std::optional<std::string>& build);
QString aboutCredits();

}  // namespace korvane::app
