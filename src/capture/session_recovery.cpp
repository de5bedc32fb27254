#include "capture/session_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "capture/cursor_data.h"
#include "capture/disk_reserve.h"
#include "capture/in_progress_marker.h"
#include "capture/private_files.h"
#include "capture/session_metadata.h"
#include "capture/session_writer.h"
#include "model/json_io.h"
#include "model/recording_metadata.h"
#include "model/telemetry.h"
#include "platform/media/fragment_tail.h"
#include "platform/media/fragmented_file.h"
#include "platform/media/media_info.h"

namespace korvane {

Q_LOGGING_CATEGORY(lcSessionRecovery, "korvane.capture.recovery")

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecoveredState = "recovered";

// Holds the "recording" folder's lock while recovery works, so that a recording cannot be
// recovered twice at once and a live one is never touched.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A day of pointer moves at a high rate stays well below this; a larger journal is not one
// the recorder wrote.
constexpr std::size_t kMaxJournalBytes = std::size_t{512} << 20;

// The complete lines of a journal; a last line without its newline was cut off by the kill.
// Only a regular file is read (never a FIFO or a device through a link), and only up to the
// size above.
std::vector<std::string> completeLines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text;
  try {
    text = json::readRegularFile(file, kMaxJournalBytes);
  } catch (const std::exception& e) {
    qCWarning(lcSessionRecovery).noquote() << "SessionRecovery: journal not read:" << e.what();
    return lines;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The events of a journal. A line that does not decode is skipped, not the whole journal.
template <class Event>
std::vector<Event> readJournal(const fs::path& file) {
  const std::vector<std::string> lines = completeLines(file);
  std::string all = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) all += (i ? "," : "") + lines[i];
  all += "]";
  try {
    return decodeTelemetry<Event>(all);
  } catch (const std::exception&) {
  }
  std::vector<Event> events;
  for (const auto& line : lines) {
    try {
      auto one = decodeTelemetry<Event>("[" + line + "]");
      events.insert(events.end(), one.begin(), one.end());
    } catch (const std::exception& e) {
      qCWarning(lcSessionRecovery).noquote()
          << "SessionRecovery: skipping a damaged record in"
          << QString::fromStdString(file.filename().string()) << ":" << e.what();
    }
  }
  return events;
}

// The events of one kind: from the journal when it is there (the final file may be missing
// or older), else from the final file a finalize managed to write.
template <class Event>
std::vector<Event> recoverEvents(const fs::path& recordingDir) {
  const fs::path journal = recordingDir / telemetryJournalName(Event::fileName);
  std::error_code ec;
  if (fs::exists(journal, ec)) return readJournal<Event>(journal);
  try {
    return readTelemetryFile<Event>(recordingDir / Event::fileName);
  } catch (const std::exception&) {
    return {};
  }
}

// True when the file surely holds no picture and no sound: it is empty, or its header reads
// and no media follow (a file set up by a recording killed before anything came). A file that
// cannot be read at all may still hold something and does not count. Only packets are looked
// at: decoding a picture of a large screen takes longer than all the rest of a recovery.
bool holdsNoMedia(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return false;
  if (size == 0) return true;
  const auto holds = media::holdsMedia(file);
  return holds && !*holds;
}

// Uptime in milliseconds at which a channel file's content ends, when the file holds media.
// The fragmented file the kill left is first rewritten as an ordinary one without the
// fragment the kill cut off; when that fails it stays as it is (it plays up to its last
// whole fragment). A file without any media is removed.
std::optional<double> channelEndMs(const fs::path& file, const std::optional<double>& startUptimeMs) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::nullopt;
  const QString name = QString::fromStdString(file.filename().string());
  bool holdsMedia = false;  // known to, without another look
  if (fs::file_size(file, ec) == 0 && !ec) {
    // Set up by a recording killed before anything came.
  } else if (const auto ordinary = media::finishFragmentedFile(file); !ordinary) {
    qCWarning(lcSessionRecovery).noquote()
        << "SessionRecovery: keeping" << name
        << "fragmented:" << QString::fromStdString(ordinary.error().message);
    (void)media::cutUnfinishedFragment(file);  // needs no room, and the file plays to its last whole fragment
  } else {
    holdsMedia = ordinary->packets > 0;
    if (ordinary->droppedBytes > 0)
      qCInfo(lcSessionRecovery).noquote()
          << "SessionRecovery:" << name << ": left out" << ordinary->droppedBytes
          << "bytes at the end, cut off by the interruption";
    if (!ordinary->keptOriginal.empty())
      qCWarning(lcSessionRecovery).noquote()
          << "SessionRecovery:" << name << "was damaged:" << ordinary->damagedBytes
          << "bytes left out; the original is kept as"
          << QString::fromStdString(ordinary->keptOriginal.filename().string());
  }
  if (!holdsMedia && holdsNoMedia(file)) {
    qCInfo(lcSessionRecovery).noquote() << "SessionRecovery: removing" << name << ", which holds nothing";
    fs::remove(file, ec);
    return std::nullopt;
  }
  auto info = media::probe(file);
  if (!info) {
    qCWarning(lcSessionRecovery).noquote()
        << "SessionRecovery: cannot read" << QString::fromStdString(file.filename().string()) << ":"
        << QString::fromStdString(info.error().message);
    return std::nullopt;
  }
  if (!info->hasVideo() && !info->hasAudio()) return std::nullopt;
  double seconds = 0;
  if (info->duration) seconds = info->duration->seconds();
  return startUptimeMs.value_or(0) + seconds * 1000.0;
}

// Removes what writers killed part-way left in `folder`: the temporary files of atomic writes
// and of finishing a channel file, and the disk reserve.
void removeLeftovers(const fs::path& folder) {
  json::AtomicFileWriter::removeLeftovers(folder);
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(folder / DiskReserve::fileName, ec)))
    fs::remove(folder / DiskReserve::fileName, ec);  // the room a recording kept for its end
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code e2;
    if (name.size() > 1 && name[0] == '.' && name.find(".finishing.") != std::string::npos &&
        it->is_regular_file(e2) && !it->is_symlink(e2))
      fs::remove(it->path(), e2);
  }
}

template <class Event>
void writeEvents(const fs::path& recordingDir, const std::vector<Event>& events) {
  const fs::path file = recordingDir / Event::fileName;
  writeTelemetryFile(file, events);
  restrictToOwner(file);
}

}  // namespace

std::vector<fs::path> findInterruptedSessions(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
    const fs::path recordingDir = it->path() / "recording";
    if (!fs::exists(recordingDir / SessionWriter::inProgressFilename, e2)) continue;
    if (!FolderLock(recordingDir).held()) continue;  // a recording is running there
    found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

RecoveredSession recoverSession(const fs::path& sessionFolder, const RecordingClock& clock) {
  const fs::path recordingDir = sessionFolder / "recording";
  const fs::path markerFile = recordingDir / SessionWriter::inProgressFilename;
  std::error_code ec;
  if (!fs::exists(markerFile, ec))
    throw std::runtime_error("no interrupted recording in " + sessionFolder.string());
  const FolderLock lock(recordingDir);
  if (!lock.held())
    throw std::runtime_error("the recording in " + sessionFolder.string() + " is still running");
  // Its writer may have finished it between the first look and the lock.
  if (!fs::exists(markerFile, ec))
    throw std::runtime_error("no interrupted recording in " + sessionFolder.string());

  const InProgressMarker marker = InProgressMarker::read(markerFile);
  removeLeftovers(sessionFolder);
  removeLeftovers(recordingDir);

  // Telemetry.
  const auto moves = recoverEvents<MouseMoveEvent>(recordingDir);
  const auto clicks = recoverEvents<MouseClickEvent>(recordingDir);
  const auto keys = recoverEvents<KeystrokeEvent>(recordingDir);
  writeEvents(recordingDir, moves);
  writeEvents(recordingDir, clicks);
  writeEvents(recordingDir, keys);

  // cursors.json is rewritten whole as it grows, so it is whole or missing.
  const fs::path cursorsFile = recordingDir / kCursorsFileName;
  bool cursorsReadable = false;
  try {
    (void)decodeCursorInfos(json::readRegularFile(cursorsFile));
    cursorsReadable = true;
  } catch (const std::exception&) {
  }
  if (!cursorsReadable) writePrivateFileAtomically(cursorsFile, "[]");

  // The span the recording reached: its start, up to the last thing that reached the disk.
  double startMs = marker.processTimeStartMs.value_or(marker.createdUptimeMs);
  double endMs = startMs;
  const auto reach = [&](double ms) { endMs = std::max(endMs, ms); };
  if (!moves.empty()) reach(moves.back().processTimeMs);
  if (!clicks.empty()) reach(clicks.back().processTimeMs);
  if (!keys.empty()) reach(keys.back().processTimeMs);

  RecordedChannels channels;
  channels.displayBounds = marker.bounds.value_or(RectD{});
  // A channel file set up ahead of media that never came is removed: no channel of the recording.
  const fs::path movie = recordingDir / SessionWriter::videoFilename;
  std::optional<double> movieEndMs;  // the session's span is the movie's, when there is one
  if (const auto end = channelEndMs(movie, marker.videoStartUptimeMs)) {
    channels.display = true;
    if (marker.videoStartUptimeMs) reach(*(movieEndMs = end));
  }
  if (const auto end =
          channelEndMs(recordingDir / SessionWriter::systemAudioFilename, marker.systemAudioStartUptimeMs)) {
    channels.systemAudio = true;
    if (marker.systemAudioStartUptimeMs) reach(*end);
  }
  if (const auto end =
          channelEndMs(recordingDir / SessionWriter::micFilename, marker.microphoneStartUptimeMs)) {
    channels.microphone = true;
    if (marker.microphoneStartUptimeMs) reach(*end);
  }

  // The webcam movie is written beside the channel files by the webcam preview, in fragments
  // too: it is finished the same way. It starts with the camera's first picture, which the
  // editor places against the end of the screen movie, so it does not count for the span.
  const bool webcam = channelEndMs(recordingDir / SessionWriter::webcamFilename, std::nullopt).has_value();
  // One whose camera was lost ended early: it is placed by its start, which the marker noted.
  if (webcam && marker.lostCameraFirstPictureMs && marker.lostCameraLastPictureMs)
    channels.lostCamera = LostCameraMovie{*marker.lostCameraFirstPictureMs, *marker.lostCameraLastPictureMs};

  const double markedStartMs = startMs;
  if (movieEndMs) {
    startMs = *marker.videoStartUptimeMs;
    endMs = *movieEndMs;
  }
  SessionInfo info;
  info.processTimeStartMs = startMs;
  info.processTimeEndMs = endMs;
  info.durationMs = endMs - startMs;
  info.unixStartMs = marker.unixStartMs ? *marker.unixStartMs + (startMs - markedStartMs)
                                        : marker.createdUnixMs + (startMs - marker.createdUptimeMs);
  if (info.unixStartMs <= 0) info.unixStartMs = clock.unixSeconds() * 1000.0 - info.durationMs;
  info.unixEndMs = info.unixStartMs + info.durationMs;
  writePrivateFileAtomically(
      recordingDir / kRecordingMetadataFileName,
      encodeRecordingSession(makeScreenRecordingSession(channels, info, kRecoveredState)));

  // Done: the journals and the marker go last, so a failure above leaves it recoverable.
  for (std::string_view name :
       {MouseMoveEvent::fileName, MouseClickEvent::fileName, KeystrokeEvent::fileName})
    fs::remove(recordingDir / telemetryJournalName(name), ec);
  fs::remove(markerFile, ec);
  RecoveredSession result;
  result.nothingRecorded = !channels.display && !channels.systemAudio && !channels.microphone && !webcam;
  qCInfo(lcSessionRecovery).noquote()
      << (result.nothingRecorded ? "SessionRecovery: nothing recorded in" : "SessionRecovery: recovered")
      << QString::fromStdString(sessionFolder.string());
  return result;
}

std::vector<RecoveryOutcome> recoverInterruptedSessions(const fs::path& root, const RecordingClock& clock) {
  std::vector<RecoveryOutcome> outcomes;
  for (const auto& folder : findInterruptedSessions(root)) {
    RecoveryOutcome outcome;
    outcome.folder = folder;
    try {
      outcome.nothingRecorded = recoverSession(folder, clock).nothingRecorded;
      outcome.recovered = true;
    } catch (const std::exception& e) {
      outcome.error = e.what();
      qCWarning(lcSessionRecovery).noquote() << "SessionRecovery:" << e.what();
    }
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

}  // namespace korvane
