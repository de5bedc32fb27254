// The render snapshot: making the immutable RenderState that preview and
// export draw from, and keeping it between changes.

#include "editor/editor_state.h"
#include "editor/package_files.h"

namespace korvane {

namespace {

template <class T>
std::shared_ptr<const T> shared(const T& value) {
  return std::make_shared<const T>(value);
}

}  // namespace

std::shared_ptr<const render::RenderState> EditorState::makeRenderState() const {
  RenderCache& cache = renderCache_;
  if (cache.snapshot && cache.screenTransformVersion == screenTransform_.version()) return cache.snapshot;

  if (!cache.recordedInput) cache.recordedInput = shared(recordedInput_);
  if (!cache.codeTypingSchedules) cache.codeTypingSchedules = shared(codeTypingSchedules_);
  if (!cache.codeTypingTokens) cache.codeTypingTokens = shared(codeTypingTokens_);
  if (!cache.codeTypingDisplayCode) cache.codeTypingDisplayCode = shared(codeTypingDisplayCode_);
  if (!cache.autoDuckEnvelopes) cache.autoDuckEnvelopes = shared(autoDuckEnvelopes_);
  if (!cache.transcriptCurrent) {
    const std::optional<TranscriptData>& transcript = transcriptEngine_->transcript();
    cache.transcript = transcript ? shared(*transcript) : nullptr;
    cache.transcriptCurrent = true;
  }

  auto state = std::make_shared<render::RenderState>();
  state->canvas = canvas_;
  state->cursor = cursor_;
  state->captionStyle = captionStyle_;
  state->webcam = webcam_;
  state->audioMix = audioMix_;
  state->regions = regions_;
  state->screenTransform = screenTransform_;
  state->recordedInput = cache.recordedInput;
  state->codeTypingSchedules = cache.codeTypingSchedules;
  state->codeTypingTokens = cache.codeTypingTokens;
  state->codeTypingDisplayCode = cache.codeTypingDisplayCode;
  state->autoDuckEnvelopes = cache.autoDuckEnvelopes;
  state->transcript = cache.transcript;
  state->duration = clock_.duration();
  state->webcamStartOffsetSec = webcamStartOffsetSec_;
  state->webcamNaturalSize = webcamNaturalSize_;
  // The single music field is the whole-length background music only while no music region exists:
  // beside regions it merely mirrors one region's file, which that region plays over its own span.
  state->media = {videoURL_, micAudioURL_, systemAudioURL_, effectiveWebcamURL(),
                  regions_.musicRegions.empty() ? bgMusicURL_ : std::nullopt};
  state->sessionDirectory = sessionDirectory_;
  std::vector<Path> read;
  const render::MediaFiles& media = state->media;
  for (const OptionalPath& file :
       {media.video, media.microphone, media.systemAudio, media.webcam, media.backgroundMusic})
    if (file) read.push_back(*file);
  for (const BGMusicRegionModel& region : regions_.musicRegions) read.push_back(region.fileURL);
  state->filesRead = holdFilesForReading(read);

  cache.snapshot = std::move(state);
  cache.screenTransformVersion = screenTransform_.version();
  return cache.snapshot;
}

void EditorState::renderInputDidChange(Property property) {
  RenderCache& cache = renderCache_;
  switch (property) {
    // What a frame never shows: the package's name and flags, players and
    // waveforms, where the preview laid the frame out, and the selection.
    case Property::projectName:
    case Property::recordedAt:
    case Property::hasUnsavedChanges:
    case Property::player:
    case Property::micPlayer:
    case Property::systemPlayer:
    case Property::micWaveform:
    case Property::systemWaveform:
    case Property::musicRegionPlayers:
    case Property::musicRegionWaveforms:
    case Property::bgMusicPlayer:
    case Property::bgMusicWaveform:
    case Property::timelineHeaderWidth:
    case Property::previewScreenWidth:
    case Property::previewOutputFrame:
    case Property::previewVideoFrame:
    case Property::inspectorSelection:
    case Property::selectedZoomRegionID:
    case Property::selectedAnnotationID:
    case Property::selectedCameraPositionID:
    case Property::selectedCodeTypingID:
    case Property::timelineClipboard:
    case Property::autoDuckParentRMS:
      return;
    case Property::codeTypingSchedules:
      cache.codeTypingSchedules.reset();
      break;
    case Property::codeTypingTokens:
      cache.codeTypingTokens.reset();
      break;
    case Property::codeTypingDisplayCode:
      cache.codeTypingDisplayCode.reset();
      break;
    case Property::autoDuckEnvelopes:
      cache.autoDuckEnvelopes.reset();
      break;
    default:
      if (groupOf(property) == SettingGroup::recordedInput) cache.recordedInput.reset();
      break;
  }
  cache.snapshot.reset();
}

void EditorState::transcriptDidChange() {
  renderCache_.transcriptCurrent = false;
  renderCache_.snapshot.reset();
}

}  // namespace korvane
