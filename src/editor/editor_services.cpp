#include "editor/editor_services.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <utility>

#include "analysis/auto_duck_rms.h"
#include "analysis/project_thumbnail.h"
#include "analysis/waveform_data.h"
#include "platform/media/media_info.h"
#include "platform/player/file_media_player.h"

namespace korvane {

namespace {

// Runs `work` on the shared thread pool and hands its result to `done` on the
// main thread.
template <class Result>
void runInBackground(std::function<Result()> work, std::function<void(Result)> done) {
  QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
    Result result = work();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
        Qt::QueuedConnection);
  });
}

}  // namespace

EditorServices EditorServices::standard() {
  EditorServices services;
  services.makePlayer = FileMediaPlayer::factory();
  services.loadDuration = [](const Path& file, std::function<void(std::optional<double>)> done) {
    runInBackground<std::optional<double>>(
        [file]() -> std::optional<double> {
          const auto info = media::probe(file);
          if (!info.ok() || !info->duration) return std::nullopt;
          return info->duration->seconds();
        },
        std::move(done));
  };
  services.computeRMS = [](const Path& file, std::function<void(std::vector<float>)> done) {
    runInBackground<std::vector<float>>([file] { return AutoDuckEngine::computeRMS(file); }, std::move(done));
  };
  services.makeWaveform = [](const Path& file) { return std::make_shared<WaveformData>(file); };
  services.writeThumbnail = [](const Path& package) { ProjectThumbnail::writeInBackground(package); };
  services.typingScheduler = TypingScheduler::standard();
  services.syntaxHighlighter = CodeTypingSyntaxHighlighter::standard();
  services.scheduler = std::make_shared<QtTaskScheduler>();
  return services;
}

}  // namespace korvane
