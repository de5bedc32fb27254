#include "platform/media/media_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace korvane::media {

void setLogLevel(LogLevel level) {
  switch (level) {
    case LogLevel::quiet:
      av_log_set_level(AV_LOG_QUIET);
      break;
    case LogLevel::error:
      av_log_set_level(AV_LOG_ERROR);
      break;
    case LogLevel::warning:
      av_log_set_level(AV_LOG_WARNING);
      break;
    case LogLevel::info:
      av_log_set_level(AV_LOG_INFO);
      break;
    case LogLevel::debug:
      av_log_set_level(AV_LOG_DEBUG);
      break;
  }
}

}  // namespace korvane::media
