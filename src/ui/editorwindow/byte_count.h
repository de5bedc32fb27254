#pragma once

// Byte counts as file sizes are shown to people.

#include <QString>

#include <cstdint>

namespace korvane::ui {

// A byte count in decimal units: "512 bytes", "12 KB", "3.4 MB", "1.23 GB" (trailing zeros
// dropped); a negative count is written as its number of bytes.
QString formatByteCount(std::int64_t bytes);

}  // namespace korvane::ui
