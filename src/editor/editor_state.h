#pragma once

// The observable model of one open project: where its files lie, the media of
// its recording and the players that play it, the playback clock, every canvas,
// cursor, caption, webcam and audio setting, all region lists with the caches
// derived from them, the selection, the recorded input telemetry, the
// unsaved-changes flag and the undo history.
//
// Every user edit runs inside an edit scope (beginEdit, edit): the scope
// snapshots the undoable state when it opens and, when it closes, brings the
// derived caches up to date, records one undo step and marks the project
// changed, once, and only when the project's content changed.
//
// It lives on the main thread. Every property has a getter and a setter; a
// setter stores and emits changed() only when the new value differs from the
// old one. Work that runs elsewhere (duration probes, waveforms, loudness
// curves) hands its result back to the main thread before it touches the
// state.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/waveform_data.h"
#include "editor/code_typing_engines.h"
#include "editor/editor_services.h"
#include "editor/editor_snapshot.h"
#include "editor/inspector_selection.h"
#include "editor/playback_clock.h"
#include "editor/region_kinds.h"
#include "editor/transcript_engine.h"
#include "jobs/job.h"
#include "model/annotation.h"
#include "model/auto_duck.h"
#include "model/clipboard.h"
#include "model/code_typing_region.h"
#include "model/color.h"
#include "model/editor_settings.h"
#include "model/geometry.h"
#include "model/keyframes.h"
#include "model/left_out_pictures.h"
#include "model/recording_metadata.h"
#include "model/regions.h"
#include "model/telemetry.h"
#include "render/render_queries.h"
#include "render/render_state.h"

namespace korvane {

struct ProjectData;
class EditorState;

// One user action on the editor state, from beginEdit() until destroyed.
// Scopes opened while another is open join it.
class [[nodiscard]] EditScope {
 public:
  EditScope(EditScope&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  EditScope(const EditScope&) = delete;
  EditScope& operator=(const EditScope&) = delete;
  EditScope& operator=(EditScope&&) = delete;
  ~EditScope();

 private:
  friend class EditorState;
  explicit EditScope(EditorState* state) : state_(state) {}
  QPointer<EditorState> state_;
};

class EditorState : public QObject {
  Q_OBJECT

 public:
  using Path = std::filesystem::path;
  using OptionalPath = std::optional<std::filesystem::path>;
  using OptionalText = std::optional<std::string>;
  using OptionalId = std::optional<Uuid>;
  using OptionalDate = std::optional<QDateTime>;
  using Player = std::shared_ptr<MediaPlayer>;
  using Waveform = std::shared_ptr<WaveformData>;
  using PlayerMap = std::map<Uuid, Player>;
  using WaveformMap = std::map<Uuid, Waveform>;
  using IdSet = std::set<Uuid>;
  using TimeSet = std::set<double>;
  using TrackCurves = std::unordered_map<AudioTrackRef, std::vector<float>>;
  using ScheduleMap = std::map<Uuid, std::vector<TypingEvent>>;
  using TokenMap = std::map<Uuid, std::vector<SyntaxToken>>;
  using TextMap = std::map<Uuid, std::string>;
  using IndexMap = std::map<Uuid, int>;
  using OptionalClipboard = std::optional<TimelineClipboardItem>;
  using OptionalAutoDuck = std::optional<AutoDuck>;

  static constexpr Color kInitialBackgroundColor = korvane::kInitialBackgroundColor;
  static constexpr Color kInitialGradientColor1 = korvane::kInitialGradientColor1;
  static constexpr Color kInitialGradientColor2 = korvane::kInitialGradientColor2;
  static constexpr Color kInitialClickEffectColor = korvane::kInitialClickEffectColor;

// The observable properties outside the setting groups (editor_settings.h):
// the package, media and players, the preview's geometry, the selection, and
// caches derived from the groups. X(type, name, Name, initial value). What
// only the editor window uses (timeline zoom, inspector, expanded preview) is
// the window's (ui/editorwindow/editor_view_state.h); the playhead is the
// clock's.
#define KORVANE_EDITOR_STATE_PROPERTIES(X)                                \
  /* Package. */                                                          \
  X(std::string, projectName, ProjectName, "Untitled Recording")          \
  X(OptionalDate, recordedAt, RecordedAt, {})                             \
  X(bool, hasUnsavedChanges, HasUnsavedChanges, false)                    \
  /* Media and players. */                                                \
  X(OptionalPath, videoURL, VideoURL, {})                                 \
  X(OptionalPath, micAudioURL, MicAudioURL, {})                           \
  X(OptionalPath, systemAudioURL, SystemAudioURL, {})                     \
  X(OptionalPath, webcamURL, WebcamURL, {})                               \
  X(double, webcamStartOffsetSec, WebcamStartOffsetSec, 0.0)              \
  X(SizeD, webcamNaturalSize, WebcamNaturalSize, (SizeD{16.0, 9.0}))      \
  X(WebcamFilterStatus, webcamFilterStatus, WebcamFilterStatus, {})       \
  X(Player, player, Player, {})                                           \
  X(Player, micPlayer, MicPlayer, {})                                     \
  X(Player, systemPlayer, SystemPlayer, {})                               \
  X(Waveform, micWaveform, MicWaveform, {})                               \
  X(Waveform, systemWaveform, SystemWaveform, {})                         \
  X(PlayerMap, musicRegionPlayers, MusicRegionPlayers, {})                \
  X(WaveformMap, musicRegionWaveforms, MusicRegionWaveforms, {})          \
  X(OptionalPath, bgMusicURL, BgMusicURL, {})                             \
  X(Player, bgMusicPlayer, BgMusicPlayer, {})                             \
  X(Waveform, bgMusicWaveform, BgMusicWaveform, {})                       \
  /* The width of the timeline's row headers, stored with the project. */ \
  X(double, timelineHeaderWidth, TimelineHeaderWidth, 100.0)              \
  /* Where the preview last laid the frame out. */                        \
  X(double, previewScreenWidth, PreviewScreenWidth, 0.0)                  \
  X(RectD, previewOutputFrame, PreviewOutputFrame, {})                    \
  X(RectD, previewVideoFrame, PreviewVideoFrame, {})                      \
  /* Selection and clipboard. */                                          \
  X(InspectorSelection, inspectorSelection, InspectorSelection, {})       \
  X(OptionalId, selectedZoomRegionID, SelectedZoomRegionID, {})           \
  X(OptionalId, selectedAnnotationID, SelectedAnnotationID, {})           \
  X(OptionalId, selectedCameraPositionID, SelectedCameraPositionID, {})   \
  X(OptionalId, selectedCodeTypingID, SelectedCodeTypingID, {})           \
  X(OptionalClipboard, timelineClipboard, TimelineClipboard, {})          \
  /* Caches derived from the groups. */                                   \
  X(std::int64_t, zoomVersion, ZoomVersion, 0)                            \
  X(TrackCurves, autoDuckParentRMS, AutoDuckParentRMS, {})                \
  X(TrackCurves, autoDuckEnvelopes, AutoDuckEnvelopes, {})                \
  X(ScheduleMap, codeTypingSchedules, CodeTypingSchedules, {})            \
  X(TokenMap, codeTypingTokens, CodeTypingTokens, {})                     \
  X(TextMap, codeTypingDisplayCode, CodeTypingDisplayCode, {})

// Every property, the members of the groups included, has a name in Property;
// each group has one in SettingGroup.
#define KORVANE_EDITOR_STATE_ENUMERATOR(Type, name, Name, initial) name,
#define KORVANE_EDITOR_FIELD_ENUMERATOR(group, Type, name, Name, initial) name,
  enum class Property {
    KORVANE_EDITOR_STATE_PROPERTIES(KORVANE_EDITOR_STATE_ENUMERATOR)
        KORVANE_EDITOR_SETTING_FIELDS(KORVANE_EDITOR_FIELD_ENUMERATOR)
  };
#undef KORVANE_EDITOR_FIELD_ENUMERATOR
#undef KORVANE_EDITOR_STATE_ENUMERATOR
#define KORVANE_EDITOR_GROUP_ENUMERATOR(Group, group, GroupName, TABLE) group,
  enum class SettingGroup { KORVANE_EDITOR_SETTING_GROUPS(KORVANE_EDITOR_GROUP_ENUMERATOR) };
#undef KORVANE_EDITOR_GROUP_ENUMERATOR

  // The group a property belongs to; nothing for a property outside the groups.
  static std::optional<SettingGroup> groupOf(Property property);

  // The property's name as written in code ("backgroundPadding").
  static const char* propertyName(Property property);

  // An entry of the version history.
  struct Version {
    std::string name;  // the copy's moment, "2025:01:31 14:05:09Z"
    // The moment the copy was made, as its file name holds it (copying the
    // package keeps it); the modification date for a name without one, the
    // oldest possible when that cannot be read either.
    std::filesystem::file_time_type date;
    Path url;
  };

  static constexpr int kHistoryLimit = 50;

  // Creates the state for a project package or a recording's working folder
  // and starts opening it: finds the channel files, loads media, telemetry
  // and the transcript, then project.json, then starts auto-save. openingFinished()
  // is emitted once all of that is done.
  explicit EditorState(const Path& sessionDirectory, EditorServices services = EditorServices::standard(),
                       QObject* parent = nullptr);
  ~EditorState() override;

  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  // The channel files of a recording, as found in its "recording" folder.
  struct Channels {
    OptionalPath video;
    OptionalPath microphone;
    OptionalPath systemAudio;
    OptionalPath webcam;
    // What the editor opens: the screen movie, or the sound of a recording whose screen sent
    // no picture.
    bool openable() const { return video || microphone || systemAudio; }
  };
  static Channels findChannels(const Path& recordingFolder);
  // This project's, as opening found them.
  Channels channels() const {
    return {videoURL_, micAudioURL_, systemAudioURL_, webcamURL_};
  }

#define KORVANE_EDITOR_STATE_ACCESSORS(Type, name, Name, initial)    \
  const Type& name() const {                                         \
    return name##_;                                                  \
  }                                                                  \
  void set##Name(Type value) {                                       \
    if (!alwaysNotifies(Property::name) && name##_ == value) return; \
    name##_ = std::move(value);                                      \
    didChange(Property::name);                                       \
  }
  KORVANE_EDITOR_STATE_PROPERTIES(KORVANE_EDITOR_STATE_ACCESSORS)
#undef KORVANE_EDITOR_STATE_ACCESSORS

  // A member of a group reads and writes like any property; its change is
  // signalled by changed() and by its group's signal.
#define KORVANE_EDITOR_FIELD_ACCESSORS(group, Type, name, Name, initial) \
  const Type& name() const {                                             \
    return group##_.name;                                                \
  }                                                                      \
  void set##Name(Type value) {                                           \
    if (group##_.name == value) return;                                  \
    group##_.name = std::move(value);                                    \
    didChange(Property::name);                                           \
  }
  KORVANE_EDITOR_SETTING_FIELDS(KORVANE_EDITOR_FIELD_ACCESSORS)
#undef KORVANE_EDITOR_FIELD_ACCESSORS

  // A whole group: setting it emits changed() for each member that differs
  // and the group's signal once, when anything differed.
#define KORVANE_EDITOR_GROUP_ACCESSORS(Group, group, GroupName, TABLE) \
  const Group& group() const {                                         \
    return group##_;                                                   \
  }                                                                    \
  void set##GroupName(Group value);
  KORVANE_EDITOR_SETTING_GROUPS(KORVANE_EDITOR_GROUP_ACCESSORS)
#undef KORVANE_EDITOR_GROUP_ACCESSORS

  // Constants.
  const Path& sessionDirectory() const {
    return sessionDirectory_;
  }
  const Path& recordingDirectory() const {
    return recordingDirectory_;
  }
  // The pictures the screen recording left out while the machine was busy, as its metadata.json
  // tells, once the media have loaded (openingFinished()); nothing when it does not tell.
  const std::optional<LeftOutPictures>& leftOutPictures() const {
    return leftOutPictures_;
  }
  Path projectFilePath() const {
    return sessionDirectory_ / "project.json";
  }
  Path historyDirectory() const {
    return sessionDirectory_ / "history";
  }
  const EditorUndoStack& undoStack() const {
    return undoStack_;
  }
  TranscriptEngine& transcriptEngine() {
    return *transcriptEngine_;
  }
  // The playhead and the transport. Its signals are the only ones a tick of
  // playback sends.
  PlaybackClock& clock() {
    return clock_;
  }
  const PlaybackClock& clock() const {
    return clock_;
  }

  // What playback has done so far, kept between ticks without telling anyone:
  // the music regions whose players play, the last typing event sounded per
  // code-typing region (-1 before the first) and the moments of the last
  // sound checks.
  const IdSet& activeMusicRegionIDs() const {
    return progress_.activeMusicRegionIDs;
  }
  const IndexMap& lastKeystrokeIndices() const {
    return progress_.lastKeystrokeIndices;
  }
  void setLastKeystrokeIndices(IndexMap indices) {
    progress_.lastKeystrokeIndices = std::move(indices);
  }
  double lastClickSoundTime() const {
    return progress_.lastClickSoundTime;
  }
  double lastClickSoundProcessTimeMs() const {
    return progress_.lastClickSoundProcessTimeMs;
  }
  double lastKeystrokeTime() const {
    return progress_.lastKeystrokeTime;
  }

  // The animated zoom of the screen, rebuilt from the zoom regions;
  // zoomVersion counts the rebuilds.
  const KeyframeTrack<AnimatableTransform>& screenTransform() const {
    return screenTransform_;
  }

  // The live preview's view, held weakly.
  QObject* previewView() const {
    return previewView_.data();
  }
  void setPreviewView(QObject* view) {
    previewView_ = view;
  }

  // True once opening (media, project file, auto-save start) has finished.
  bool isOpen() const {
    return openingFinished_;
  }

  // Selection.
  void select(const InspectorSelection& selection);
  // True when `selection` names a region or overlay that is there, or a fixed panel.
  bool namesExistingItem(const InspectorSelection& selection) const;
  // The kind (region_kinds.h) whose list `property` is; nothing for any other property.
  static std::optional<InspectorSelection::Kind> regionKindOf(Property property);
  // The lane's own mark of the selection member `member` (EditorSelection).
  OptionalId highlighted(std::optional<Uuid> EditorSelection::*member) const;
  // The list of a kind of the kinds' table (region_kinds.h), written through its setter.
  template <class K>
  void setRegionList(std::vector<typename K::Model> list);
  // Removes the region or overlay `selection` names, as its kind's remove does;
  // false (nothing done) for a fixed panel or an element that is gone.
  bool removeRegion(const InspectorSelection& selection);

  // Project file.
  void loadProject();

  // A project.json that could not be read when the project was opened, for the
  // editor window to tell the user about; nothing when it was read (or absent).
  struct LoadProblem {
    Path file;                 // the file that could not be read
    std::string reason;        // why
    std::optional<Path> copy;  // the copy kept of it, when there is one
    // The user-facing text: which file, why, and where the copy is (or that
    // the file is left alone).
    std::string message() const;
    friend bool operator==(const LoadProblem&, const LoadProblem&) = default;
  };
  const std::optional<LoadProblem>& loadProblem() const {
    return loadProblem_;
  }
  // Writes project.json; false (with a log line) when it could not be written.
  bool saveProject();
  // Why the last save failed, in words for the alert that says so ("No space left on
  // device"); empty once a save succeeded.
  const std::string& saveFailure() const {
    return saveFailure_;
  }
  // Auto-save waits while a hold lives (a question about closing, quitting or saving is
  // open), so that the answer finds the project as it stood when it was asked: after "Don't
  // Save" project.json and the history are as they were. Holds may overlap; release them on
  // the main thread.
  [[nodiscard]] std::shared_ptr<void> holdAutoSave();

  // Version history.
  void saveVersionSnapshot();
  std::vector<Version> listVersions() const;
  // The newest version whose file reads as a project; nothing when none does.
  std::optional<Version> newestReadableVersion() const;
  // Deletes every version after the newest `keepCount`, then the editor's
  // own files that only they named.
  void pruneHistory(int keepCount);
  // What a restore did, for the user.
  struct RestoreResult {
    bool restored = false;
    std::string failure;  // why nothing was restored (the project is as it was)
    // The files the version names that are not there, and what of the
    // version was left out for want of them.
    std::vector<std::string> missingFiles;
    std::vector<std::string> leftOut;
    bool complete() const { return restored && missingFiles.empty(); }
    // For the user, when not complete: what happened to the version from
    // `moment`, and why or what was left out.
    std::string headline(const std::string& moment) const;
    std::string explanation() const;
  };
  // Puts the version at `url` back as project.json and reloads the state
  // from it, as one undo step. A file the version names that is missing
  // leaves out what needs it and is listed; a version that cannot be put
  // back leaves the project and the state as they were, with the reason.
  RestoreResult restoreVersion(const Path& url);
  // The editor's own files in the package (package_files.h) by what keeps
  // them: the filtered webcam copies, and the files that only kept versions
  // name (neither the state as it stands nor project.json does).
  struct OwnFiles {
    std::vector<Path> filterCopies;
    std::vector<Path> keptOnlyByHistory;
  };
  OwnFiles ownFiles() const;
  // The project file's record of the state as it stands, saved or not.
  ProjectData currentProjectData() const;

  // Undo. An edit scope opens with beginEdit(name) and ends when the returned
  // object is destroyed; edit(name, change) runs `change` inside one. Setters
  // called outside any scope (loading, tests) record nothing.
  //
  // Slider drags: between beginDrag(key) and endDrag(), consecutive scopes
  // opened with `key` as their merge key make one undo step, so Undo goes back
  // to the value before the drag. Any other step, an undo or a redo ends the
  // merging.
  //
  // Edit runs (a run of wheel steps on one control): between beginEditRun()
  // and endEditRun() consecutive edits of one name (whatever their merge key)
  // make one undo step, so Undo goes back to the state before the run. An edit
  // of another name starts a step of its own; an undo or a redo ends the
  // joining.
  EditScope beginEdit(std::string name = {}, std::string mergeKey = {});
  template <class Change>
  void edit(std::string name, Change&& change) {
    EditScope scope = beginEdit(std::move(name));
    std::forward<Change>(change)();
  }
  template <class Change>
  void edit(Change&& change) {
    edit(std::string(), std::forward<Change>(change));
  }
  void beginDrag(std::string mergeKey);
  void endDrag();
  void beginEditRun();
  void endEditRun();
  bool isInEditRun() const {
    return editRunOpen_;
  }
  bool isEditing() const {
    return editDepth_ > 0;
  }

  // The undoable state as it stands: the stored setting groups and the selection.
  EditorSnapshot captureSnapshot() const;
  // The Edit menu's Undo and Redo; false when there was nothing to go to, or
  // while an edit is open. Both mark the project changed.
  bool undo();
  bool redo();

  // What must hold after every edit, undo and redo: the selection names
  // existing items, trims are sorted and merged, the screen transform, the
  // code-typing caches and the music players match their regions. Each
  // broken rule gives one line; empty when all hold.
  std::vector<std::string> checkInvariants() const;

  // Zoom regions.
  void rebuildZoomKeyframes();
  void addZoomRegion(double time);
  void removeZoomRegion(Uuid id);

  // Trims, speed regions, annotations and camera positions. Identifiers are
  // taken by value: callers often pass the id of an element of the list that
  // the operation replaces.
  void cutAtPlayhead();
  void addTrimRegion(double start, double end);
  void removeTrimRegion(Uuid id);
  // A speed outside SpeedRegionModel's offered range is refused.
  void addSpeedRegion(double time, double speed);
  void removeSpeedRegion(Uuid id);
  void addAnnotation(EditorAnnotationType type, double time);
  void removeAnnotation(Uuid id);
  void removeCameraPosition(Uuid id);
  // A camera position from `start` to `end` at the webcam's current place
  // (or x, y), in the shape in force at `start`, size 1; selected. Refused
  // when it would not end after it starts.
  void addCameraPosition(double start, double end, std::optional<double> x, std::optional<double> y,
                         double opacity);
  // Puts the trims back in start order and merges those that overlap or
  // touch, after they were moved or resized in place.
  void tidyTrimRegions();

  // Code-typing caches.
  void rebuildCodeTypingCache(const CodeTypingRegionModel& region);
  void rebuildAllCodeTypingCaches();

  // Ducking envelopes: recomputed from the parents' loudness curves, which are
  // computed off the main thread on first use.
  void rebuildAutoDuckEnvelopesAsync();
  OptionalPath sourceURL(const AudioTrackRef& track) const;

  // The webcam file that preview and export show: the filtered copy once it
  // is ready, else the recording itself.
  OptionalPath effectiveWebcamURL() const;

  // Reads the captured display area from the recording's metadata.
  void loadRecordingBounds();

  // Moves the playhead (clamped to 0…duration) and every player with it.
  void seek(double time);

  // --- Editing: trims, annotations, music, audio levels, automatic zoom,
  // code-typing regions, webcam focus and the timeline clipboard ---
  // (editor_music.cpp, editor_audio_levels.cpp, editor_auto_zoom.cpp,
  // editor_regions.cpp, editor_clipboard.cpp; trims, speed regions and
  // annotations in editor_editing.cpp.) A region whose end would not lie after
  // its start is never stored: such an edit changes nothing, not even the undo
  // history.

  // Sum of the trim regions' lengths, in list order.
  double totalTrimmedDuration() const;

  // Asks services.chooseImageFile for a picture and adds an image annotation
  // for it at the playhead; false (and nothing changed) when none was chosen.
  bool addImageAnnotationFromPicker();

  // Copies `source` into the package as "bgmusic-XXXXXXXX.<ext>", reads its
  // length off the main thread and then adds a music region at `atTime` (the
  // playhead when absent) with its player and waveform, and selects it.
  // `done` (optional) gets the new region's id, or nothing when the import
  // failed or was refused; a failure or refusal is also told through
  // musicImportFailed (not when the editor closed meanwhile).
  void importBackgroundMusic(const Path& source, std::optional<double> atTime = std::nullopt,
                             std::function<void(std::optional<Uuid>)> done = {});
  // Drops the region with its player and waveform; deletes its file only when
  // it is a "bgmusic-" copy at the package's root that no other region uses.
  void removeMusicRegion(Uuid id);
  // Positions the player of every music region that holds `time`.
  void seekMusicRegions(double time);

  // Level of a recorded channel at a timeline time: 0 when muted, else the
  // volume times the gains of the regions holding the time times the ducking
  // factor, at most 3.
  double effectiveMicVolume(double time) const;
  double effectiveSystemVolume(double time) const;
  void addMicGainRegion(double start, double end, double gain);
  void addSystemGainRegion(double start, double end, double gain);
  void removeMicGainRegion(Uuid id);
  void removeSystemGainRegion(Uuid id);
  // The tracks `track` may duck under, with their display names.
  using DuckParent = std::pair<AudioTrackRef, std::string>;
  std::vector<DuckParent> availableAutoDuckParents(const AudioTrackRef& track) const;

  // Replaces the zoom regions with one per enabled recorded click.
  void generateAutoZoom();
  // The inspector's "Zoom in on clicks", as one edit: switched on, the zoom regions are made
  // from the clicks (generateAutoZoom); switched off, the regions it made that are still as
  // made go. The switch is stored with the project, and a project opened with it on and no
  // zoom regions gets them from its clicks.
  void setZoomOnClicks(bool on);

  // Code-typing regions.
  void addCodeTypingRegionAt(double time);
  void removeCodeTypingRegion(Uuid id);

  // One change of a single annotation or code-typing region, found by its id
  // when the change runs (editor_item_edits.cpp): `change` modifies the
  // item's current value in place, as one edit named `name` that joins the
  // open drag when `mergeKey` is the drag's key. False, with nothing written
  // and no undo step, when no item has that id any more.
  bool editAnnotation(Uuid id, const std::string& name, const std::function<void(AnnotationModel&)>& change,
                      const std::string& mergeKey = {});
  bool editCodeTypingRegion(Uuid id, const std::string& name,
                            const std::function<void(CodeTypingRegionModel&)>& change,
                            const std::string& mergeKey = {});

  // Half-extents of the part of the webcam frame that the webcam layer shows.
  using WebcamFocusMargins = render::WebcamFocusMargins;
  WebcamFocusMargins webcamFocusMargins() const;

  // The timeline clipboard; each returns false when it did nothing.
  bool copySelectedToClipboard();
  bool pasteFromClipboardAtCurrentTime();
  bool pastePropertiesIntoSelected();

  // --- Playback clock, transport, per-time queries, click markers and
  // captions --- (editor_playback.cpp, editor_queries.cpp, editor_clicks.cpp,
  // editor_transcript.cpp)

  // Starts or pauses every player together. Starting within 0.1 s of the end
  // restarts from 0, and ends a scrub that is still running.
  void togglePlayPause();
  // Volume and mute of every player from the mix at currentTime.
  void updatePlayerVolumes();
  // While playing, starts the players of the music regions holding the
  // playhead and pauses those it has left.
  void syncMusicRegions();
  // The typing and click sounds due since the previous call. The first call,
  // a step back and a jump of more than 0.25 s only catch up, silently.
  void playKeystrokeSoundsIfNeeded(double time);
  void playClickSoundsIfNeeded(double time);
  // "mm:ss.mmm" for the transport and the export dialog; minutes are not
  // limited to two digits.
  static std::string formatTime(double seconds);
  // True while the end of a scrub is waiting for its moment.
  bool hasPendingScrubStop() const;

  // The render snapshot of the current state: every setting, region,
  // recorded input, schedule and caption a frame needs, immutable and safe to
  // hand to another thread (render/render_state.h). Made on the main thread;
  // the same snapshot is returned until something it holds changes, and its
  // big read-only parts are shared with earlier snapshots until their data
  // changes.
  std::shared_ptr<const render::RenderState> makeRenderState() const;

  // What the preview and the export show at a time (seconds on the
  // recording's timeline): the queries of render/render_queries.h asked of
  // makeRenderState(). Queries over recorded input answer their neutral
  // value while telemetryDuration or duration is not positive.
  bool isTimeTrimmed(double time) const;
  double speedAt(double time) const;
  // The screen transform at the playhead.
  AnimatableTransform currentScreenTransform() const;
  using CameraState = render::CameraState;
  CameraState cameraState(double time) const;
  SizeD cameraRectSize(double time, double baseDim) const;
  // 1 while the pointer moves; it fades out 1 s after it stops (in gaps of
  // 2 s or more) and back in during the 0.5 s before it moves again.
  double cursorOpacity(double time) const;
  using ActiveClick = render::ActiveClick;
  std::vector<ActiveClick> activeClicks(double time, double fadeDuration) const;
  // At the playhead.
  std::vector<CodeTypingRegionModel> visibleCodeTypingRegions() const;
  // At the playhead; highest lane first, list order within a lane.
  std::vector<AnnotationModel> visibleAnnotations() const;
  double clampedWebcamFocusX(double value) const;
  double clampedWebcamFocusY(double value) const;
  double clampedRecordingOffsetX(double value) const;
  double clampedRecordingOffsetY(double value) const;

  // The recorded clicks placed on the timeline and in the captured frame.
  using ClickMarker = render::ClickMarker;
  std::vector<ClickMarker> clickMarkers() const;
  // Switches the clicks recorded at `time` (a marker's id) on or off.
  void setClickEnabled(double time, bool enabled);
  // Positions of the enabled clicks with from <= time <= to.
  std::vector<PointD> clickPositions(double from, double to) const;

  // The keys pressed during the last keystrokeDisplayDuration seconds, with
  // modifier glyphs; nothing while keystrokes are not shown.
  std::optional<std::string> recentKeystrokeText(double time) const;
  // The camera shape in force at a time.
  std::string cameraEffectiveShape(double time) const;
  // The camera frame for a shape whose shorter side is `baseDim`.
  SizeD resolveShape(const std::string& shape, double baseDim) const;

  // Transcribes the microphone recording; the result is saved when it comes.
  void startTranscription();
  std::optional<TranscriptSegment> currentTranscriptSegment() const;
  std::optional<std::string> currentTranscriptText(double time) const;
  // Writes transcript.json atomically; false (with a log line) when it could
  // not be written. Without a transcript there is nothing to write.
  bool saveTranscript();
  // Replaces the transcript's segments (only they: its words stay), writes
  // transcript.json and marks the project changed. When the file cannot be
  // written nothing changes and the failure's text comes back. Without a
  // transcript it does nothing.
  std::optional<std::string> applyTranscriptSegments(std::vector<TranscriptSegment> segments);

 signals:
  void changed(korvane::EditorState::Property property);
  // One signal per setting group, after any of its members changed.
  void canvasChanged();
  void cursorChanged();
  void captionStyleChanged();
  void webcamChanged();
  void audioMixChanged();
  void regionsChanged();
  void recordedInputChanged();
  // Opening has finished: media, telemetry, project file and room music are
  // loaded and auto-save runs.
  void openingFinished();
  void loadProblemChanged();
  // A version was added to the history or removed from it.
  void versionsChanged();
  // A music import added nothing: the file's name and why, for the user.
  void musicImportFailed(const QString& fileName, const QString& reason);

 private:
  static constexpr bool alwaysNotifies(Property property) {
    return property == Property::webcamFilterStatus;
  }
  // Emits changed(property) and runs what follows a change of it; didChange
  // also emits the property's group signal.
  void didChange(Property property);
  void propertyDidChange(Property property);
  void groupDidChange(SettingGroup group);

  // Opening.
  void loadMedia();
  // Makes the players, the clock's on `timeBase` (the screen movie, else the longest sound file)
  // of `seconds`, and reads the telemetry and the transcript.
  void continueMediaLoading(const Path& timeBase, std::optional<double> seconds);
  void finishMediaLoading(std::optional<double> webcamSeconds);
  void loadWaveforms();
  void loadTelemetryTimeBase(const std::optional<std::vector<MouseMoveEvent>>& moves,
                             const RecordingMetadataSummary& metadata);
  // Takes the captured display area from what the recording's metadata says.
  void applyRecordingBounds(const RecordingMetadataSummary& metadata);
  void loadClickData();
  void loadKeystrokeData();
  void loadTranscript();
  void startUp();
  void loadLiveKitMusicRegionsIfNeeded();
  // Automatic zoom: the regions the enabled clicks make, with the number of those clicks.
  std::optional<std::pair<std::vector<ZoomRegionModel>, std::size_t>> clickZoomRegions();
  // A waveform of the file, loading; `property` (the one that holds it) is reported changed
  // when its samples arrive.
  Waveform makeWaveform(const Path& file, Property property);
  Player makePlayer(const Path& file, PlaybackMode mode = PlaybackMode::audio);

  // Playback clock hooks installed while opening.
  void setupTimeObservers(MediaPlayer& player);
  void setupAudioSync(MediaPlayer& videoPlayer, const Player& audioPlayer);
  void handleClockTick(media::MediaTime time);
  void handlePlayedToEnd();
  void removeObservers();

  // Project file helpers.
  void applyProject(const ProjectData& data);
  ProjectData makeProjectData() const;
  void setAsideUnreadableProject(const std::string& error);

  void startAutoSave();

  // Webcam filter jobs.
  void handleWebcamFilterChange();
  void startWebcamFilterJob();

  // Edit scopes and undo.
  friend class EditScope;
  void endEdit();
  bool sameContentAs(const EditorSnapshot& snapshot) const;
  void restoreSnapshot(const EditorSnapshot& snapshot);
  // Rebuilds what is derived from the groups (screen transform, code-typing
  // caches, ducking envelopes, music players) where `before` differs from now.
  void refreshDerivedState(const EditorSnapshot& before);
  void syncMusicRegionMedia();
  void syncMusicMirror(const OptionalPath& file, bool hadRegions);
  // Clears every part of the selection that names an item no longer there.
  void dropStaleSelection();
  // The lane's own mark of the selection member `member` (EditorSelection), written.
  void setHighlighted(std::optional<Uuid> EditorSelection::*member, OptionalId id);
  // The kind's remove (region_kinds.h).
  template <class K>
  void removeRegion(Uuid id);
  bool transformMatchesZoomRegions() const;
  // Deletes the imported and removed regions' own music copies that neither
  // the regions, the undo history, the saved project file nor a kept version
  // refer to any more.
  void deleteUnusedMusicCopies();
  // Deletes every music copy and filtered webcam copy of the package that
  // nothing names (namedOwnFiles); after the history dropped versions, and
  // when the editor closes (`closing`).
  void deleteUnnamedPackageFiles(bool closing);

  // Editing helpers.
  void mergeOverlappingTrims();
  void applyAutoDuckEnvelopes();

#define KORVANE_EDITOR_STATE_MEMBER(Type, name, Name, initial) Type name##_ = initial;
  KORVANE_EDITOR_STATE_PROPERTIES(KORVANE_EDITOR_STATE_MEMBER)
#undef KORVANE_EDITOR_STATE_MEMBER
#define KORVANE_EDITOR_GROUP_MEMBER(Group, group, GroupName, TABLE) Group group##_;
  KORVANE_EDITOR_SETTING_GROUPS(KORVANE_EDITOR_GROUP_MEMBER)
#undef KORVANE_EDITOR_GROUP_MEMBER

  PlaybackClock clock_;
  struct PlaybackProgress {
    IdSet activeMusicRegionIDs;
    IndexMap lastKeystrokeIndices;
    double lastClickSoundTime = -1.0;
    double lastClickSoundProcessTimeMs = -std::numeric_limits<double>::infinity();
    double lastKeystrokeTime = -1.0;
  };
  PlaybackProgress progress_;
  EditorServices services_;
  Path sessionDirectory_;
  Path recordingDirectory_;
  EditorUndoStack undoStack_;
  // The open edit: nesting depth, and the outermost scope's name, merge key
  // and state before it.
  int editDepth_ = 0;
  std::string editName_;
  std::string editMergeKey_;
  std::optional<EditorSnapshot> editBefore_;
  // The open drag's merge key, and whether the newest undo step is the drag's
  // and takes further changes.
  std::string dragKey_;
  bool dragStepOpen_ = false;
  // The open edit run, whether the newest undo step is the run's and takes
  // further edits, and the name of the edits it takes.
  bool editRunOpen_ = false;
  bool runStepOpen_ = false;
  std::string runStepName_;
  // The package's own music copies that an import made or a removed region
  // played, each deleted once nothing refers to it.
  std::set<Path> musicCopies_;
  // Copies an import is still making: nothing names them yet.
  std::set<Path> pendingMusicCopies_;
  // What project.json and each kept version name of the editor's own files
  // (package_files.h), read once per file as it stands.
  struct KeptRecord {
    std::filesystem::file_time_type written;
    std::uintmax_t size = 0;
    bool readable = false;
    std::set<Path> music;  // its music files
    CameraFilter filter = CameraFilter::none;
    std::optional<std::string> filterImage;
  };
  mutable std::map<Path, KeptRecord> keptRecords_;
  const KeptRecord& keptRecord(const Path& file) const;
  // The editor's own files named by the state as it stands (unless closing
  // with changes not saved), its undo steps (unless closing), project.json
  // and every kept version; nothing when project.json cannot be read, since
  // what it names is then unknown.
  std::optional<std::set<Path>> namedOwnFiles(bool closing) const;
  TranscriptEngine* transcriptEngine_ = nullptr;  // child object
  KeyframeTrack<AnimatableTransform> screenTransform_;
  QPointer<QObject> previewView_;

  // Observer tokens on `player`, and the auto-save loop.
  TimeObserverToken timeObserver_;
  std::vector<TimeObserverToken> audioSyncObservers_;
  QMetaObject::Connection endObserver_;
  QTimer* autoSaveTimer_ = nullptr;  // child object
  int autoSaveHolds_ = 0;            // holdAutoSave()s alive
  JobHandle webcamFilterJob_;        // the running filter job

  bool mediaLoading_ = false;
  // Where on the screen movie's time the webcam movie's first picture came, when the recording
  // noted it (a webcam movie that ended early, its camera lost).
  std::optional<double> webcamStartInRecording_;
  std::optional<LeftOutPictures> leftOutPictures_;
  bool startUpWaiting_ = false;
  bool openingFinished_ = false;
  // Set when project.json exists but could not be read or decoded and no
  // copy of it could be kept: saving then leaves the file alone.
  bool keepUnreadableProject_ = false;
  std::string saveFailure_;
  std::optional<LoadProblem> loadProblem_;
  void setLoadProblem(std::optional<LoadProblem> problem);

  // --- Editing helpers (see the editing block above) ---
  void continueMusicImport(const Path& copy, const std::string& name, const std::string& sourceName,
                           std::optional<double> atTime, double fileDuration,
                           const std::function<void(std::optional<Uuid>)>& done);
  // Counts envelope rebuilds; a rebuild writes its results only while it is
  // the latest one.
  std::uint64_t autoDuckGeneration_ = 0;

  // --- Playback clock, transport and captions (see the block above) ---
  // The players of recorded sound that follow the video's time: microphone,
  // system audio and, in a project without music regions, the single
  // background-music track.
  std::vector<Player> followerPlayers() const;
  void setActiveMusicRegionIDs(IdSet ids) {
    progress_.activeMusicRegionIDs = std::move(ids);
  }
  void startScrubPreview(double time);
  void endScrub();
  void moveToStartAfterEnd();
  void handleTranscriptEngineChange();
  // Writes `transcript` to transcript.json; the failure's text, if any.
  std::optional<std::string> writeTranscript(const TranscriptData& transcript);
  std::shared_ptr<ScheduledTask> scrubStopTask_;
  bool awaitingTranscript_ = false;
  std::optional<TranscriptData> transcriptBeforeRecognition_;

  // --- Render snapshot --- (editor_render_state.cpp)
  // Drops the parts of the cached snapshot that a change of `property`
  // makes stale; every change notification passes through here.
  void renderInputDidChange(Property property);
  void transcriptDidChange();
  // The last snapshot made, and the shared big parts it was made with; each
  // is made again on the next makeRenderState() after it was dropped.
  struct RenderCache {
    std::shared_ptr<const render::RenderState> snapshot;
    std::uint64_t screenTransformVersion = 0;  // of the track the snapshot copied
    std::shared_ptr<const RecordedInput> recordedInput;
    std::shared_ptr<const render::TypingScheduleMap> codeTypingSchedules;
    std::shared_ptr<const render::SyntaxTokenMap> codeTypingTokens;
    std::shared_ptr<const render::DisplayCodeMap> codeTypingDisplayCode;
    std::shared_ptr<const render::TrackCurveMap> autoDuckEnvelopes;
    std::shared_ptr<const TranscriptData> transcript;
    bool transcriptCurrent = false;  // `transcript` (null for none) is the engine's
  };
  mutable RenderCache renderCache_;
};

// Each kind's remove and list setter, from the kinds' table.
#define KORVANE_REGION_KIND_MEMBERS(kind_, Model, list, List, title, noun, copyable, deleteKey, highlight, \
                                    remove)                                                                \
  template <>                                                                                              \
  inline void EditorState::removeRegion<RegionKind<InspectorSelection::Kind::kind_>>(Uuid id) {            \
    remove(id);                                                                                            \
  }                                                                                                        \
  template <>                                                                                              \
  inline void EditorState::setRegionList<RegionKind<InspectorSelection::Kind::kind_>>(                     \
      std::vector<Model> l) {                                                                              \
    set##List(std::move(l));                                                                               \
  }
KORVANE_REGION_KINDS(KORVANE_REGION_KIND_MEMBERS)
#undef KORVANE_REGION_KIND_MEMBERS

inline std::optional<InspectorSelection::Kind> EditorState::regionKindOf(Property property) {
  switch (property) {
#define KORVANE_REGION_KIND_OF(kind_, Model, list, ...) \
  case Property::list:                                  \
    return InspectorSelection::Kind::kind_;
    KORVANE_REGION_KINDS(KORVANE_REGION_KIND_OF)
#undef KORVANE_REGION_KIND_OF
    default:
      return std::nullopt;
  }
}

}  // namespace korvane
