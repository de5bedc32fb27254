#pragma once

// The speech engine's diagnostic lines: numbers in their shortest decimal form, lists as
// "[1, 2, 3]", printf-style formatting, and lines printed to standard output.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvane::tts {

// The shortest decimal text that reads back as the same float ("0.1", "2", "-1e-07").
std::string shortestText(float value);
std::string shortestText(double value);

// "[a, b, c]"
std::string listText(std::span<const std::int32_t> values);

// printf into a string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard output.
void printLine(std::string_view line);

}  // namespace korvane::tts
