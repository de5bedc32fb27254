// The playback clock: following the screen video's player while playing,
// skipping trims, applying speed, the mix and music regions, the typing and
// click sounds; seeking with the scrub preview; play and pause; the time code.

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "codetyping/code_typing_burst_engine.h"
#include "codetyping/unicode_characters.h"
#include "editor/editor_state.h"
#include "model/ducking.h"

namespace korvane {

namespace {

constexpr media::MediaTime kExact{0, MediaPlayer::kTimescale};
constexpr media::MediaTime kScrubTolerance{30, MediaPlayer::kTimescale};  // 0.05 s
constexpr std::chrono::milliseconds kScrubStopDelay{200};
constexpr double kRestartMargin = 0.1;  // play within this of the end restarts from 0
constexpr float kRateChangeThreshold = 0.01f;
constexpr double kSoundJump = 0.25;  // a longer step between sound checks is a jump

media::MediaTime at(double seconds) {
  return media::MediaTime::fromSeconds(seconds, MediaPlayer::kTimescale);
}

// Plays at normal speed, as starting a player does: a rate left from a scrub
// or a speed region does not carry over.
void start(const EditorState::Player& player) {
  if (!player) return;
  player->setRate(1.0f);
  player->play();
}

void pause(const EditorState::Player& player) {
  if (player) player->pause();
}

void setLevel(const EditorState::Player& player, double level) {
  if (!player) return;
  const float volume = static_cast<float>(level);
  player->setVolume(volume);
  player->setMuted(volume == 0.0f);
}

bool holds(double start, double end, double time) {
  return start <= time && time < end;
}

}  // namespace

std::vector<EditorState::Player> EditorState::followerPlayers() const {
  std::vector<Player> players;
  for (const Player& p : {micPlayer_, systemPlayer_}) {
    if (p) players.push_back(p);
  }
  if (regions_.musicRegions.empty() && bgMusicPlayer_) players.push_back(bgMusicPlayer_);
  return players;
}

// --- The tick --------------------------------------------------------------

void EditorState::handleClockTick(media::MediaTime time) {
  if (!clock_.isPlaying()) return;
  const double t = time.seconds();
  clock_.setCurrentTime(t);

  if (isTimeTrimmed(t)) {
    std::vector<TrimRegionModel> trims = regions_.trimRegions;
    std::stable_sort(trims.begin(), trims.end(), [](const TrimRegionModel& a, const TrimRegionModel& b) {
      return a.startTime < b.startTime;
    });
    const auto trim = std::find_if(trims.begin(), trims.end(), [this](const TrimRegionModel& r) {
      return holds(r.startTime, r.endTime, clock_.currentTime());
    });
    // The tick after this seek finds out whether the end lies in another trim.
    if (trim != trims.end()) seek(trim->endTime);
    return;
  }

  // Compared as the player will take it: a speed outside the players' range
  // plays at the nearest rate they have rather than asking for it on every
  // tick.
  const float speed =
      std::clamp(static_cast<float>(speedAt(t)), MediaPlayer::kMinimumRate, MediaPlayer::kMaximumRate);
  if (player_ && std::fabs(speed - player_->rate()) > kRateChangeThreshold) {
    for (const Player& p : {player_, micPlayer_, systemPlayer_, bgMusicPlayer_}) {
      if (p) p->setRate(speed);
    }
  }
  updatePlayerVolumes();
  syncMusicRegions();
  playKeystrokeSoundsIfNeeded(t);
  playClickSoundsIfNeeded(t);
}

void EditorState::updatePlayerVolumes() {
  const double t = clock_.currentTime();
  if (player_) {
    player_->setVolume(0.0f);
    player_->setMuted(true);
  }
  setLevel(systemPlayer_, effectiveSystemVolume(t));
  setLevel(micPlayer_, effectiveMicVolume(t));

  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    const auto player = musicRegionPlayers_.find(region.id);
    if (player == musicRegionPlayers_.end() || !player->second) continue;
    const double volume = region.effectiveVolume(t);
    const auto envelope = autoDuckEnvelopes_.find(AudioTrackRef::music(region.id));
    const double factor =
        envelope == autoDuckEnvelopes_.end() ? 1.0 : AutoDuckEngine::multiplier(envelope->second, t);
    setLevel(player->second, audioMix_.bgMusicMuted ? 0.0 : volume * factor);
  }

  if (regions_.musicRegions.empty())
    setLevel(bgMusicPlayer_, audioMix_.bgMusicMuted ? 0.0 : audioMix_.bgMusicVolume);
}

void EditorState::syncMusicRegions() {
  const double t = clock_.currentTime();
  IdSet active = progress_.activeMusicRegionIDs;
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    const auto entry = musicRegionPlayers_.find(region.id);
    if (entry == musicRegionPlayers_.end() || !entry->second) continue;
    const Player& player = entry->second;
    if (clock_.isPlaying() && holds(region.startTime, region.endTime, t)) {
      if (active.insert(region.id).second) {
        player->seek(at(t - region.startTime + region.clipStartTime));
        start(player);
      }
    } else if (active.erase(region.id) > 0) {
      player->pause();
    }
  }
  setActiveMusicRegionIDs(std::move(active));
}

void EditorState::playKeystrokeSoundsIfNeeded(double time) {
  const double step = time - progress_.lastKeystrokeTime;
  const bool jump = progress_.lastKeystrokeTime < 0 || step < 0 || step > kSoundJump;
  progress_.lastKeystrokeTime = time;

  IndexMap indices = progress_.lastKeystrokeIndices;
  if (jump) {
    // Catch up without a sound: nothing passed by a jump is played.
    for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) {
      const auto schedule = codeTypingSchedules_.find(region.id);
      if (schedule == codeTypingSchedules_.end()) continue;
      const std::vector<TypingEvent>& events = schedule->second;
      const double local = time - region.startTime;
      const auto passed = std::upper_bound(events.begin(), events.end(), local,
                                           [](double t, const TypingEvent& e) { return t < e.time; });
      indices[region.id] = static_cast<int>(passed - events.begin()) - 1;
    }
    setLastKeystrokeIndices(std::move(indices));
    return;
  }

  for (const CodeTypingRegionModel& region : regions_.codeTypingRegions) {
    if (!region.soundEnabled || !holds(region.startTime, region.endTime, time)) continue;
    const auto schedule = codeTypingSchedules_.find(region.id);
    if (schedule == codeTypingSchedules_.end() || schedule->second.empty()) continue;
    const std::vector<TypingEvent>& events = schedule->second;
    const double local = time - region.startTime;
    const auto stored = indices.find(region.id);
    const int last = stored == indices.end() ? -1 : stored->second;
    int handled = last;
    std::optional<std::vector<std::string>> chars;  // split only when a key is due
    for (int i = std::max(last + 1, 0); i < static_cast<int>(events.size()) && events[i].time <= local; ++i) {
      if (!chars) {
        const auto display = codeTypingDisplayCode_.find(region.id);
        const std::string& text =
            display != codeTypingDisplayCode_.end() ? display->second : region.sourceCode;
        chars = codetyping::characters(codetyping::validUtf8(text));
      }
      if (services_.typingSoundEngine && codetyping::CodeTypingBurstEngine::shouldClickForEvent(
                                             events, static_cast<std::size_t>(i), *chars)) {
        services_.typingSoundEngine->play(i, region.soundVolume);
      }
      handled = i;
    }
    indices[region.id] = handled;
  }
  setLastKeystrokeIndices(std::move(indices));
}

void EditorState::playClickSoundsIfNeeded(double time) {
  if (cursor_.clickSoundVolume <= 0) {
    progress_.lastClickSoundTime = time;
    return;
  }
  const double step = time - progress_.lastClickSoundTime;
  const bool jump = progress_.lastClickSoundTime < 0 || step < 0 || step > kSoundJump;
  progress_.lastClickSoundTime = time;

  const std::vector<ClickMarker> markers = clickMarkers();
  if (jump) {
    // Every click up to here counts as sounded, switched off or not.
    double latest = -std::numeric_limits<double>::infinity();
    for (const ClickMarker& marker : markers) {
      if (marker.time <= time) latest = std::max(latest, marker.id);
    }
    progress_.lastClickSoundProcessTimeMs = latest;
    return;
  }
  double latest = progress_.lastClickSoundProcessTimeMs;
  for (const ClickMarker& marker : markers) {
    if (!marker.isEnabled || marker.time > time || !(marker.id > latest)) continue;
    if (services_.clickSoundEngine) services_.clickSoundEngine->play(cursor_.clickSoundVolume);
    latest = marker.id;
  }
  progress_.lastClickSoundProcessTimeMs = latest;
}

// --- The end of the recording ----------------------------------------------

// Playback stops at the end and the playhead returns to the start. The sound
// stops with it: no scrub preview is started, which would play the audio
// players on past the end.
void EditorState::handlePlayedToEnd() {
  clock_.setIsPlaying(false);
  moveToStartAfterEnd();
}

void EditorState::moveToStartAfterEnd() {
  for (const Player& p : followerPlayers()) p->pause();
  for (const auto& entry : musicRegionPlayers_) pause(entry.second);
  setActiveMusicRegionIDs({});
  if (player_) player_->seek(at(0.0), kExact, kExact);
  for (const Player& p : followerPlayers()) p->seek(at(0.0), kExact, kExact);
  clock_.setCurrentTime(0.0);
}

// --- Seeking and the scrub preview -----------------------------------------

void EditorState::seek(double time) {
  double target = std::isnan(time) ? 0.0 : std::min(clock_.duration(), time);
  if (!(target >= 0)) target = 0.0;

  if (clock_.isPlaying()) {
    if (player_) player_->seek(at(target), kExact, kExact);
    for (const Player& p : followerPlayers()) p->seek(at(target), kExact, kExact);
    seekMusicRegions(target);
    clock_.setCurrentTime(target);
    return;
  }

  const double previous = clock_.currentTime();
  clock_.setCurrentTime(target);
  if (player_) player_->seek(at(target), kExact, kExact);
  if (!clock_.isScrubbing()) startScrubPreview(target);

  const float rate = target - previous >= 0 ? 1.0f : -1.0f;
  if (rate != clock_.scrubRate()) {
    clock_.setScrubRate(rate);
    // Audio cannot play backwards: a backward drag plays it forward at half speed.
    const float playerRate = std::max(0.5f, rate);
    for (const Player& p : followerPlayers()) p->setRate(playerRate);
    for (const auto& entry : musicRegionPlayers_) {
      if (entry.second) entry.second->setRate(playerRate);
    }
  }

  if (scrubStopTask_) scrubStopTask_->cancel();
  if (!services_.scheduler) services_.scheduler = std::make_shared<QtTaskScheduler>();
  QPointer<EditorState> self(this);
  scrubStopTask_ = services_.scheduler->schedule(kScrubStopDelay, [self] {
    if (!self || self->clock_.isPlaying()) return;
    self->endScrub();
  });
}

// The audio under the playhead, from the first paused seek of a drag.
void EditorState::startScrubPreview(double time) {
  clock_.setIsScrubbing(true);
  updatePlayerVolumes();
  for (const Player& p : {systemPlayer_, micPlayer_}) {
    if (p) p->seek(at(time), kScrubTolerance, kScrubTolerance);
  }
  if (regions_.musicRegions.empty() && bgMusicPlayer_)
    bgMusicPlayer_->seek(at(time), kScrubTolerance, kScrubTolerance);
  for (const Player& p : {systemPlayer_, micPlayer_}) start(p);
  if (regions_.musicRegions.empty()) start(bgMusicPlayer_);
  for (const BGMusicRegionModel& region : regions_.musicRegions) {
    const auto entry = musicRegionPlayers_.find(region.id);
    if (entry == musicRegionPlayers_.end() || !entry->second) continue;
    if (!holds(region.startTime, region.endTime, time)) continue;
    entry->second->seek(at(time - region.startTime + region.clipStartTime), kScrubTolerance, kScrubTolerance);
    start(entry->second);
  }
}

// The scrub is over: its audio stops and the next paused seek starts a new one.
void EditorState::endScrub() {
  if (scrubStopTask_) {
    scrubStopTask_->cancel();
    scrubStopTask_.reset();
  }
  clock_.setIsScrubbing(false);
  clock_.setScrubRate(1.0f);
  for (const Player& p : followerPlayers()) p->pause();
  for (const auto& entry : musicRegionPlayers_) pause(entry.second);
}

bool EditorState::hasPendingScrubStop() const {
  return scrubStopTask_ && scrubStopTask_->isPending();
}

// --- Play and pause --------------------------------------------------------

void EditorState::togglePlayPause() {
  if (!player_) return;

  if (clock_.isPlaying()) {
    player_->pause();
    for (const Player& p : followerPlayers()) p->pause();
    for (const auto& entry : musicRegionPlayers_) pause(entry.second);
    setActiveMusicRegionIDs({});
    clock_.setIsPlaying(false);
    return;
  }

  if (clock_.currentTime() >= clock_.duration() - kRestartMargin) seek(0.0);
  // A scrub still running (the restart's own, or a drag that ended less than
  // 0.2 s ago) ends here; left running, it would keep its half-speed rates
  // and make the next drag silent.
  if (clock_.isScrubbing() || scrubStopTask_) endScrub();

  updatePlayerVolumes();
  start(player_);
  for (const Player& p : followerPlayers()) start(p);
  // Playing first: the music regions under the playhead start only while
  // playing.
  clock_.setIsPlaying(true);
  syncMusicRegions();
}

// --- Time code -------------------------------------------------------------

std::string EditorState::formatTime(double seconds) {
  if (!std::isfinite(seconds)) return "00:00.000";
  seconds = std::max(seconds, 0.0);
  const double whole = std::trunc(seconds);
  // Beyond what 64 bits count, the largest count stands in.
  constexpr double kLimit = 9.2e18;
  const std::int64_t s =
      whole < kLimit ? static_cast<std::int64_t>(whole) : std::numeric_limits<std::int64_t>::max();
  // Truncated thousandths; the tiny allowance keeps 1.2 from showing as 1.199.
  const int ms = std::clamp(static_cast<int>((seconds - whole) * 1000.0 + 1e-6), 0, 999);
  char text[64];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ".%03d", s / 60, s % 60, ms);
  return text;
}

}  // namespace korvane
