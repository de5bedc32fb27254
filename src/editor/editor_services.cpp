#include "editor/editor_services.h"

#include <system_error>
#include <utility>

#include "analysis/auto_duck_rms.h"
#include "analysis/project_thumbnail.h"
#include "analysis/waveform_data.h"
#include "editor/editor_internal.h"
#include "jobs/job.h"
#include "jobs/package_writes.h"
#include "platform/foldericon/folder_icon.h"
#include "platform/media/audio_decoder.h"
#include "platform/media/media_info.h"
#include "platform/player/file_media_player.h"
#include "platform/recognition/loaded_recognizer.h"

namespace korvane {

namespace {

namespace fs = std::filesystem;

// Runs `work` as a job and hands its result to `done` on the main thread;
// `fallback` when the work failed.
template <class Result, class Work>
void runInBackground(const char* name, Work work, std::function<void(Result)> done, Result fallback = {}) {
  runJob(nullptr, name, std::move(work),
         [done = std::move(done), fallback = std::move(fallback)](JobOutcome<Result> outcome) mutable {
           if (done) done(outcome.value ? std::move(*outcome.value) : std::move(fallback));
         });
}

// The length of an audio file in seconds: the container's duration, else the
// first audio track's; 0 when neither is known and positive.
double probeAudioDuration(const fs::path& file) {
  const auto info = media::probe(file);
  if (!info.ok()) return 0.0;
  if (info->duration && info->duration->seconds() > 0) return info->duration->seconds();
  if (const media::TrackInfo* audio = info->firstAudioTrack(); audio && audio->duration) {
    return audio->duration->seconds();
  }
  return 0.0;
}

}  // namespace

EditorServices EditorServices::standard() {
  EditorServices services;
  services.makePlayer = FileMediaPlayer::factory();
  services.loadDuration = [](const Path& file, std::function<void(std::optional<double>)> done) {
    runInBackground<std::optional<double>>(
        "duration probe",
        [file]() -> std::optional<double> {
          const auto info = media::probe(file);
          if (!info.ok() || !info->duration) return std::nullopt;
          return info->duration->seconds();
        },
        std::move(done));
  };
  services.computeRMS = [](const Path& file, std::function<void(std::vector<float>)> done) {
    runInBackground<std::vector<float>>(
        "loudness", [file] { return AutoDuckEngine::computeRMS(file); }, std::move(done));
  };
  services.copyMusic = [](const Path& source, const Path& copy, std::function<void(CopiedMusic)> done) {
    runInBackground<CopiedMusic>(
        "music import",
        [source, copy] {
          std::error_code error;
          fs::path written;
          // Never into a project folder that Save As removed meanwhile.
          const bool there = packages::writeInto(copy.parent_path(), [&](const fs::path& folder) {
            written = folder / copy.filename();
            if (pathExists(written)) fs::remove(written, error);
            if (!error) fs::copy_file(source, written, error);
          });
          if (!there) return CopiedMusic{"the project's folder is no longer there", 0};
          if (error) return CopiedMusic{error.message(), 0};
          // As the export will read it.
          const bool sound = media::AudioDecoder::open(written, {48000, 2}).ok();
          return CopiedMusic{std::nullopt, sound ? probeAudioDuration(written) : 0.0, sound};
        },
        std::move(done), CopiedMusic{"the copy could not be made", 0});
  };
  services.makeWaveform = [](const Path& file) { return std::make_shared<WaveformData>(file); };
  services.speechRecognizer = std::make_shared<recognition::LoadedSpeechRecognizer>();
  services.writeThumbnail = [](const Path& package) {
    // Belongs to no one: the picture is finished even when the editor closes. The
    // package folder's icon in file managers follows the new picture.
    runJob(nullptr, "preview image", [package] {
      ProjectThumbnail::write(package);
      // Into the folder where it is by now, and never while it is being removed.
      packages::writeInto(package, [](const Path& folder) {
        FolderIcon::setCustomIcon(folder, ProjectThumbnail::kFileName);
      });
    });
  };
  services.typingScheduler = TypingScheduler::standard();
  services.syntaxHighlighter = CodeTypingSyntaxHighlighter::standard();
  services.scheduler = std::make_shared<QtTaskScheduler>();
  return services;
}

}  // namespace korvane
