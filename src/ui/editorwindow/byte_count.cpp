#include "ui/editorwindow/byte_count.h"

namespace korvane::ui {

QString formatByteCount(std::int64_t bytes) {
  if (bytes < 1000) return QString("%1 %2").arg(bytes).arg(bytes == 1 ? "byte" : "bytes");
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = double(bytes) / 1000.0;
  int unit = 0;
  while (value >= 999.5 && unit < 4) {
    value /= 1000.0;
    ++unit;
  }
  // KB whole, MB one decimal, larger two.
  const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  QString number = QString::number(value, 'f', decimals);
  if (number.contains('.')) {
    while (number.endsWith('0')) number.chop(1);
    if (number.endsWith('.')) number.chop(1);
  }
  return number + " " + units[unit];
}

}  // namespace korvane::ui
