#include "editor/editor_state.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "editor/editor_internal.h"
#include "model/json_io.h"
#include "model/recording_metadata.h"
#include "model/transcript.h"

namespace korvane {

namespace fs = std::filesystem;

namespace {

constexpr media::MediaTime kClockInterval{20, 600};  // 1/30 s
constexpr media::MediaTime kAudioSyncInterval{600, 600};
constexpr media::MediaTime kAudioSyncDrift{60, 600};
constexpr double kWebcamOffsetThreshold = 0.05;

// The first of the names that is a file in `folder`.
std::optional<fs::path> firstFile(const fs::path& folder, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::error_code error;
    if (fs::is_regular_file(folder / name, error)) return folder / name;
  }
  return std::nullopt;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

template <class Event>
std::optional<std::vector<Event>> readEvents(const fs::path& file) {
  try {
    return readTelemetryFile<Event>(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

const char* EditorState::propertyName(Property property) {
  switch (property) {
#define KORVANE_EDITOR_STATE_NAME(Type, name, Name, initial) \
  case Property::name:                                       \
    return #name;
    KORVANE_EDITOR_STATE_PROPERTIES(KORVANE_EDITOR_STATE_NAME)
#undef KORVANE_EDITOR_STATE_NAME
#define KORVANE_EDITOR_FIELD_NAME(group, Type, name, Name, initial) \
  case Property::name:                                              \
    return #name;
    KORVANE_EDITOR_SETTING_FIELDS(KORVANE_EDITOR_FIELD_NAME)
#undef KORVANE_EDITOR_FIELD_NAME
  }
  return "";
}

std::optional<EditorState::SettingGroup> EditorState::groupOf(Property property) {
  switch (property) {
#define KORVANE_EDITOR_FIELD_GROUP(group, Type, name, Name, initial) \
  case Property::name:                                               \
    return SettingGroup::group;
    KORVANE_EDITOR_SETTING_FIELDS(KORVANE_EDITOR_FIELD_GROUP)
#undef KORVANE_EDITOR_FIELD_GROUP
    default:
      return std::nullopt;
  }
}

#define KORVANE_EDITOR_FIELD_ASSIGN(group, Type, name, Name, initial) \
  if (!(group##_.name == value.name)) {                               \
    group##_.name = std::move(value.name);                            \
    propertyDidChange(Property::name);                                \
    differed = true;                                                  \
  }
#define KORVANE_EDITOR_GROUP_SETTER(Group, group, GroupName, TABLE) \
  void EditorState::set##GroupName(Group value) {                   \
    bool differed = false;                                          \
    TABLE(KORVANE_EDITOR_FIELD_ASSIGN, group)                       \
    if (differed) groupDidChange(SettingGroup::group);              \
  }
KORVANE_EDITOR_SETTING_GROUPS(KORVANE_EDITOR_GROUP_SETTER)
#undef KORVANE_EDITOR_GROUP_SETTER
#undef KORVANE_EDITOR_FIELD_ASSIGN

EditorState::EditorState(const Path& sessionDirectory, EditorServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      sessionDirectory_(sessionDirectory),
      recordingDirectory_(sessionDirectory / "recording"),
      transcriptEngine_(new TranscriptEngine(this)) {
  connect(transcriptEngine_, &TranscriptEngine::transcriptChanged, this, &EditorState::transcriptDidChange);
  transcriptEngine_->setRecognizer(services_.speechRecognizer);
  // A frame knows the recording's length; the playhead it is asked for.
  connect(&clock_, &PlaybackClock::durationChanged, this, [this] { renderCache_.snapshot.reset(); });
  // Temporary files of saves that a kill cut short.
  for (const Path& folder : {sessionDirectory_, historyDirectory(), recordingDirectory_})
    json::AtomicFileWriter::removeLeftovers(folder);
  loadMedia();
  QMetaObject::invokeMethod(this, &EditorState::startUp, Qt::QueuedConnection);
}

EditorState::~EditorState() {
  removeObservers();
  deleteUnnamedPackageFiles(/*closing=*/true);
  webcamFilterJob_.cancel();
}

void EditorState::didChange(Property property) {
  propertyDidChange(property);
  if (const std::optional<SettingGroup> group = groupOf(property)) groupDidChange(*group);
}

void EditorState::propertyDidChange(Property property) {
  renderInputDidChange(property);
  emit changed(property);
  if (property == Property::webcamFilter || property == Property::webcamBackgroundImagePath) {
    handleWebcamFilterChange();
  }
}

void EditorState::groupDidChange(SettingGroup group) {
  switch (group) {
#define KORVANE_EDITOR_GROUP_SIGNAL(Group, group, GroupName, TABLE) \
  case SettingGroup::group:                                         \
    emit group##Changed();                                          \
    break;
    KORVANE_EDITOR_SETTING_GROUPS(KORVANE_EDITOR_GROUP_SIGNAL)
#undef KORVANE_EDITOR_GROUP_SIGNAL
  }
}

// The lanes' own marks of the selected element, each with its property.
namespace {
struct Highlight {
  std::optional<Uuid> EditorSelection::*member;
  const EditorState::OptionalId& (EditorState::*get)() const;
  void (EditorState::*set)(EditorState::OptionalId);
};
constexpr Highlight kHighlights[] = {
    {&EditorSelection::zoomRegion, &EditorState::selectedZoomRegionID, &EditorState::setSelectedZoomRegionID},
    {&EditorSelection::annotation, &EditorState::selectedAnnotationID, &EditorState::setSelectedAnnotationID},
    {&EditorSelection::cameraPosition, &EditorState::selectedCameraPositionID,
     &EditorState::setSelectedCameraPositionID},
    {&EditorSelection::codeTyping, &EditorState::selectedCodeTypingID, &EditorState::setSelectedCodeTypingID},
};
const Highlight& highlightOf(std::optional<Uuid> EditorSelection::*member) {
  for (const Highlight& h : kHighlights) {
    if (h.member == member) return h;
  }
  return kHighlights[0];
}
}  // namespace

EditorState::OptionalId EditorState::highlighted(std::optional<Uuid> EditorSelection::*member) const {
  return (this->*highlightOf(member).get)();
}

void EditorState::setHighlighted(std::optional<Uuid> EditorSelection::*member, OptionalId id) {
  (this->*highlightOf(member).set)(std::move(id));
}

void EditorState::select(const InspectorSelection& selection) {
  // Every mark goes first, so that no one sees the new selection with an old mark.
  for (const Highlight& h : kHighlights) (this->*h.set)(std::nullopt);
  setInspectorSelection(selection);
  visitRegionKind<int>(selection.kind, 0, [&]<class K>() {
    if constexpr (K::highlight != nullptr) setHighlighted(K::highlight, selection.id);
    return 0;
  });
}

bool EditorState::removeRegion(const InspectorSelection& selection) {
  return visitRegionKind<bool>(selection.kind, false, [&]<class K>() {
    if (!findRegion<K>(regions_, selection.id)) return false;
    removeRegion<K>(selection.id);
    return true;
  });
}

// --- Opening ---------------------------------------------------------------

EditorState::Channels EditorState::findChannels(const Path& recordingFolder) {
  const fs::path& rec = recordingFolder;
  return Channels{firstFile(rec, {"channel-2-display-0.mov", "channel-2-display-0.mp4"}),
                  firstFile(rec, {"channel-3-microphone-0.m4a"}),
                  firstFile(rec, {"channel-1-system-audio-0.m4a"}),
                  firstFile(rec, {"channel-4-webcam-0.mov", "channel-4-webcam-0.mp4"})};
}

void EditorState::loadMedia() {
  Channels channels = findChannels(recordingDirectory_);
  setVideoURL(std::move(channels.video));
  setMicAudioURL(std::move(channels.microphone));
  setSystemAudioURL(std::move(channels.systemAudio));
  setWebcamURL(std::move(channels.webcam));

  QPointer<EditorState> self(this);
  if (videoURL_) {
    mediaLoading_ = true;
    services_.loadDuration(*videoURL_, [self, video = *videoURL_](std::optional<double> seconds) {
      if (self) self->continueMediaLoading(video, seconds);
    });
  } else if (micAudioURL_ || systemAudioURL_) {
    // A recording whose screen sent no picture: its sound is the time base, the longest file's,
    // and the background shows where the screen would be.
    mediaLoading_ = true;
    std::vector<Path> sounds;
    for (const OptionalPath& sound : {micAudioURL_, systemAudioURL_})
      if (sound) sounds.push_back(*sound);
    struct Longest {
      std::size_t waiting = 0;
      std::optional<Path> file;
      std::optional<double> seconds;
    };
    auto longest = std::make_shared<Longest>(Longest{sounds.size(), {}, {}});
    for (const Path& sound : sounds) {
      services_.loadDuration(sound, [self, longest, sound](std::optional<double> seconds) {
        if (seconds && (!longest->seconds || *seconds > *longest->seconds)) {
          longest->file = sound;
          longest->seconds = seconds;
        }
        if (--longest->waiting > 0 || !self) return;
        // None measured: no time base, as for a folder without sound.
        if (longest->file)
          self->continueMediaLoading(*longest->file, longest->seconds);
        else
          self->finishMediaLoading(std::nullopt);
      });
    }
  }

  fs::path folder = sessionDirectory_;
  if (folder.filename().empty()) folder = folder.parent_path();
  setProjectName(replaceAll(folder.filename().string(), "recording-", "Recording "));
}

void EditorState::continueMediaLoading(const Path& timeBase, std::optional<double> seconds) {
  if (seconds) clock_.setDuration(*seconds);

  // The player that drives the clock plays no sound: the sound files have players of their own.
  Player clockPlayer = makePlayer(timeBase, PlaybackMode::clockOnly);
  if (clockPlayer) clockPlayer->setVolume(0.0f);
  setPlayer(clockPlayer);

  if (micAudioURL_) {
    setMicPlayer(makePlayer(*micAudioURL_));
    if (player_ && micPlayer_) setupAudioSync(*player_, micPlayer_);
  }
  if (systemAudioURL_) {
    setSystemPlayer(makePlayer(*systemAudioURL_));
    if (player_ && systemPlayer_) setupAudioSync(*player_, systemPlayer_);
  }
  if (player_) setupTimeObservers(*player_);

  loadWaveforms();
  // Pointer moves can run to millions of events: read them once, for the
  // fallback time base and for the list itself.
  std::optional<std::vector<MouseMoveEvent>> moves =
      readEvents<MouseMoveEvent>(recordingDirectory_ / MouseMoveEvent::fileName);
  // metadata.json is read once, for the time base and the captured area (which
  // places the pointer as well as the clicks: it is taken whether or not clicks
  // were recorded).
  const RecordingMetadataSummary metadata =
      readRecordingMetadata(recordingDirectory_ / kRecordingMetadataFileName);
  loadTelemetryTimeBase(moves, metadata);
  applyRecordingBounds(metadata);
  loadClickData();
  if (moves) setMouseMoves(std::move(*moves));
  loadKeystrokeData();
  loadTranscript();

  if (webcamURL_) {
    QPointer<EditorState> self(this);
    services_.loadDuration(*webcamURL_, [self](std::optional<double> seconds) {
      if (self) self->finishMediaLoading(seconds);
    });
  } else {
    finishMediaLoading(std::nullopt);
  }
}

void EditorState::finishMediaLoading(std::optional<double> webcamSeconds) {
  if (webcamStartInRecording_) {
    // A webcam movie that ended early (its camera was lost) starts where it started: lining up
    // its end with the screen movie's would move it by the time it was missing.
    if (webcamSeconds && *webcamStartInRecording_ > kWebcamOffsetThreshold)
      setWebcamStartOffsetSec(*webcamStartInRecording_);
  } else if (webcamSeconds && clock_.duration() > 0 &&
             clock_.duration() - *webcamSeconds > kWebcamOffsetThreshold) {
    setWebcamStartOffsetSec(clock_.duration() - *webcamSeconds);
  }
  mediaLoading_ = false;
  if (startUpWaiting_) startUp();
}

void EditorState::loadWaveforms() {
  if (micAudioURL_) setMicWaveform(makeWaveform(*micAudioURL_, Property::micWaveform));
  if (systemAudioURL_) {
    setSystemWaveform(makeWaveform(*systemAudioURL_, Property::systemWaveform));
  } else if (videoURL_) {
    setSystemWaveform(makeWaveform(*videoURL_, Property::systemWaveform));
  }
}

EditorState::Player EditorState::makePlayer(const Path& file, PlaybackMode mode) {
  return Player(services_.makePlayer(file, mode));
}

EditorState::Waveform EditorState::makeWaveform(const Path& file, Property property) {
  if (!services_.makeWaveform) return {};
  Waveform waveform = services_.makeWaveform(file);
  if (!waveform) return waveform;
  // The samples come later from a background job; what draws the property draws them then.
  connect(waveform.get(), &WaveformData::samplesChanged, this,
          [this, property] { propertyDidChange(property); });
  waveform->load();
  return waveform;
}

void EditorState::loadTelemetryTimeBase(const std::optional<std::vector<MouseMoveEvent>>& moves,
                                        const RecordingMetadataSummary& summary) {
  if (summary.unixStartMs) {
    setRecordedAt(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*summary.unixStartMs)), Qt::UTC));
  }
  if (summary.uptime && summary.webcamStartMs)
    webcamStartInRecording_ = (*summary.webcamStartMs - summary.uptime->startMs) / 1000.0;
  leftOutPictures_ = summary.leftOutPictures;
  if (summary.uptime) {
    setTelemetryStart(summary.uptime->startMs);
    setTelemetryDuration(summary.uptime->durationMs());
    return;
  }
  if (moves && !moves->empty()) {
    setTelemetryStart(moves->front().processTimeMs);
    setTelemetryDuration(moves->back().processTimeMs - moves->front().processTimeMs);
  }
}

void EditorState::loadClickData() {
  auto clicks = readEvents<MouseClickEvent>(recordingDirectory_ / MouseClickEvent::fileName);
  if (!clicks || clicks->empty()) return;
  std::erase_if(*clicks,
                [](const MouseClickEvent& e) { return e.type != MouseClickEvent::ClickType::mouseDown; });
  setMouseClicks(std::move(*clicks));
}

void EditorState::loadKeystrokeData() {
  auto keys = readEvents<KeystrokeEvent>(recordingDirectory_ / KeystrokeEvent::fileName);
  if (!keys || keys->empty()) return;
  std::erase_if(*keys, [](const KeystrokeEvent& e) {
    return e.type != KeystrokeEvent::KeyEventType::keyDown || e.isARepeat;
  });
  setKeystrokes(std::move(*keys));
}

void EditorState::loadTranscript() {
  try {
    if (auto transcript = readTranscriptFile(sessionDirectory_ / kTranscriptFileName)) {
      transcriptEngine_->setTranscript(std::move(transcript));
    }
  } catch (const std::exception&) {
    // An unreadable transcript leaves the engine without one.
  }
}

void EditorState::startUp() {
  if (mediaLoading_) {
    startUpWaiting_ = true;
    return;
  }
  startUpWaiting_ = false;
  loadProject();
  loadLiveKitMusicRegionsIfNeeded();
  if (regions_.zoomRegions.empty() && regions_.autoZoomEnabled && clock_.duration() > 0) generateAutoZoom();
  // What opening did (room music, automatic zoom) is where the history starts.
  undoStack_.clear();
  startAutoSave();
  openingFinished_ = true;
  emit openingFinished();
}

// --- Playback clock hooks --------------------------------------------------

void EditorState::setupTimeObservers(MediaPlayer& video) {
  QPointer<EditorState> self(this);
  timeObserver_ = video.addPeriodicTimeObserver(kClockInterval, [self](media::MediaTime time) {
    if (self) self->handleClockTick(time);
  });
  endObserver_ = QObject::connect(&video, &MediaPlayer::didPlayToEnd, this, &EditorState::handlePlayedToEnd);
}

void EditorState::setupAudioSync(MediaPlayer& video, const Player& audio) {
  std::weak_ptr<MediaPlayer> weakAudio = audio;
  audioSyncObservers_.push_back(
      video.addPeriodicTimeObserver(kAudioSyncInterval, [weakAudio](media::MediaTime time) {
        const Player audioPlayer = weakAudio.lock();
        if (!audioPlayer) return;
        if (std::fabs(time.seconds() - audioPlayer->currentTime().seconds()) > kAudioSyncDrift.seconds()) {
          audioPlayer->seek(time, kAudioSyncDrift, kAudioSyncDrift);
        }
      }));
}

void EditorState::removeObservers() {
  if (player_) {
    player_->removeTimeObserver(timeObserver_);
    for (const TimeObserverToken& token : audioSyncObservers_) player_->removeTimeObserver(token);
  }
  timeObserver_ = {};
  audioSyncObservers_.clear();
  QObject::disconnect(endObserver_);
  if (autoSaveTimer_) autoSaveTimer_->stop();
}

}  // namespace korvane
