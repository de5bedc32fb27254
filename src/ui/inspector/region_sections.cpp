// The section of each region kind: its span and its own fields, each edit
// one undo step of that region, found by its id.

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ui/inspector/focus_picker.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/region_binding.h"
#include "ui/inspector/setting_bindings.h"
#include "ui/inspector/settings_builder.h"

namespace korvane::ui::inspector {

namespace {

using S = EditorState;

// The shortest span a region is given from the inspector.
constexpr double kShortestSpan = 0.1;

// Start and End of the region's span, in seconds.
template <class Model>
void spanRows(SectionBuilder& b, const RegionBinding<Model>& region, double shortest = kShortestSpan) {
  const double duration = std::max(b.state.clock().duration(), 0.0);
  b.scrub("Start", region.spanEdge(true, shortest), 0, duration, "%.2f", "", 0.01, "startTime");
  b.scrub("End", region.spanEdge(false, shortest), 0, duration, "%.2f", "", 0.01, "endTime");
}

// Removes the region after the current event (its row goes with it), as one
// step that also clears the selection.
void deleteRow(SectionBuilder& b, const QString& text, std::function<void(EditorState&)> remove) {
  QPointer<EditorState> state(&b.state);
  QPushButton* button = b.button(text, [state, remove] {
    QTimer::singleShot(0, state.data(), [state, remove] {
      if (!state) return;
      EditScope scope = state->beginEdit("Delete");
      remove(*state);
      state->select(InspectorSelection{});
    });
  });
  button->setObjectName("deleteRegion");
  QPalette p = button->palette();
  p.setColor(QPalette::ButtonText, QColor(255, 59, 48));
  button->setPalette(p);
}

void zoomSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<ZoomRegionModel> zoom(s, id, "Zoom", &S::zoomRegions, &S::setZoomRegions,
                                      [](ZoomRegionModel& m) { return m.canZoom(); });
  b.section("Zoom");
  spanRows(b, zoom, 2 * ZoomRegionModel::kShortestTransition);
  b.slider("Level", zoom.number("Zoom Level", &ZoomRegionModel::zoomScale), 1, 4, "%.2f", "x", 1,
           "zoomScale");

  b.section("Focus");
  // The picker and the two fields share one merge key, so that a drag of the crosshair is one step.
  auto* picker = new FocusPicker(zoom.number("Zoom Focus", &ZoomRegionModel::focusX),
                                 zoom.number("Zoom Focus", &ZoomRegionModel::focusY));
  b.add(picker, "focus", [picker] { picker->refresh(); });
  if (const std::optional<ZoomRegionModel> m = zoom.current())
    picker->showFrame(s.videoURL(), (m->startTime + m->endTime) / 2);
  b.scrub("Focus X", zoom.number("Zoom Focus", &ZoomRegionModel::focusX), 0, 1, "%.2f", "", 0.003, "focusX");
  b.scrub("Focus Y", zoom.number("Zoom Focus", &ZoomRegionModel::focusY), 0, 1, "%.2f", "", 0.003, "focusY");
  b.add(captionLabel("Drag the crosshair on the preview to aim the zoom.", nullptr, false));

  b.section("Transition");
  b.toggle("Instant cut", zoom.flag("Zoom Transition", &ZoomRegionModel::instantTransition),
           "instantTransition");
  auto eased = [zoom] {
    const auto m = zoom.current();
    return m && !m->instantTransition;
  };
  b.showWhen(b.slider("In", zoom.number("Zoom Transition In", &ZoomRegionModel::transitionIn),
                      ZoomRegionModel::kShortestTransition, 2, "%.2f", " s", 1, "transitionIn"),
             eased);
  b.showWhen(b.slider("Out", zoom.number("Zoom Transition Out", &ZoomRegionModel::transitionOut),
                      ZoomRegionModel::kShortestTransition, 2, "%.2f", " s", 1, "transitionOut"),
             eased);
  deleteRow(b, "Delete Zoom", [id](EditorState& st) { st.removeZoomRegion(id); });
}

void speedSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<SpeedRegionModel> speed(
      s, id, "Speed", &S::speedRegions, &S::setSpeedRegions,
      [](SpeedRegionModel& m) { return SpeedRegionModel::isOfferedSpeed(m.speed); });
  b.section("Speed");
  spanRows(b, speed);
  QStringList titles;
  for (double option : SpeedRegionModel::speedOptions)
    titles << QString::fromStdString(SpeedRegionModel{Uuid(), 0, 0, option}.label());
  b.choice(
      "Rate", titles,
      [speed] {
        const auto m = speed.current();
        const auto& all = SpeedRegionModel::speedOptions;
        const auto found = m ? std::find(all.begin(), all.end(), m->speed) : all.end();
        return found == all.end() ? -1 : int(found - all.begin());
      },
      [speed](int i) {
        if (i >= 0 && i < int(SpeedRegionModel::speedOptions.size()))
          speed.write("Speed",
                      [&](SpeedRegionModel& m) { m.speed = SpeedRegionModel::speedOptions[std::size_t(i)]; });
      },
      "speed");
  b.scrub("Exact", speed.number("Speed", &SpeedRegionModel::speed), SpeedRegionModel::kMinimumSpeed,
          SpeedRegionModel::kMaximumSpeed, "%.2f", "x", 0.01, "speedExact");
  deleteRow(b, "Delete Speed", [id](EditorState& st) { st.removeSpeedRegion(id); });
}

void trimSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<TrimRegionModel> trim(s, id, "Trim", &S::trimRegions, &S::setTrimRegions, {},
                                      [](EditorState& st) { st.tidyTrimRegions(); });
  b.section("Trim");
  spanRows(b, trim);
  b.info("Cut", [trim] {
    const auto m = trim.current();
    return m ? QString::asprintf("%.2f s left out of the video", m->endTime - m->startTime) : QString();
  });
  deleteRow(b, "Delete Trim", [id](EditorState& st) { st.removeTrimRegion(id); });
}

void cameraPositionSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<CameraPositionModel> camera(s, id, "Camera Position", &S::cameraPositions,
                                            &S::setCameraPositions);
  b.section("Camera Position");
  spanRows(b, camera);
  b.scrub("Position X", camera.number("Camera Position", &CameraPositionModel::positionX), 0, 1, "%.2f", "",
          0.003, "positionX");
  b.scrub("Position Y", camera.number("Camera Position", &CameraPositionModel::positionY), 0, 1, "%.2f", "",
          0.003, "positionY");
  b.slider("Size", camera.number("Camera Size", &CameraPositionModel::size), 0.25, 2, "%.2f", "x", 1, "size");
  static const char* const shapes[] = {"square", "horizontal", "vertical", "original"};
  b.choice(
      "Shape", {"Square", "Wide", "Tall", "Original"},
      [camera] {
        const auto m = camera.current();
        for (int i = 0; i < 4; ++i)
          if (m && m->shape == shapes[i]) return i;
        return 0;
      },
      [camera](int i) { camera.write("Camera Shape", [&](CameraPositionModel& m) { m.shape = shapes[i]; }); },
      "shape");
  b.slider("Opacity", camera.number("Camera Opacity", &CameraPositionModel::opacity), 0, 1, "%.0f", "%", 100,
           "opacity");
  deleteRow(b, "Delete Camera Position", [id](EditorState& st) { st.removeCameraPosition(id); });
}

void gainSection(SectionBuilder& b, const Uuid& id, bool microphone) {
  EditorState& s = b.state;
  RegionBinding<AudioGainRegionModel> gain(s, id, "Gain",
                                           microphone ? &S::micGainRegions : &S::systemGainRegions,
                                           microphone ? &S::setMicGainRegions : &S::setSystemGainRegions);
  b.section(microphone ? "Microphone Gain" : "System Audio Gain");
  spanRows(b, gain);
  QStringList steps;
  for (const auto& step : AudioGainRegionModel::dBLabels)
    steps << QString::fromUtf8(step.db.data(), qsizetype(step.db.size()));
  b.choice(
      "Preset", steps,
      [gain] {
        const auto m = gain.current();
        for (std::size_t i = 0; i < AudioGainRegionModel::dBLabels.size(); ++i)
          if (m && std::abs(m->gain - AudioGainRegionModel::dBLabels[i].gain) < 1e-9) return int(i);
        return -1;
      },
      [gain](int i) {
        if (i >= 0 && i < int(AudioGainRegionModel::dBLabels.size()))
          gain.write("Gain", [&](AudioGainRegionModel& m) {
            m.gain = AudioGainRegionModel::dBLabels[std::size_t(i)].gain;
          });
      },
      "gainPreset");
  b.slider("Level", gain.number("Gain", &AudioGainRegionModel::gain), 0, 2.83, "%.0f", "%", 100, "gain");
  b.info("Change", [gain] {
    const auto m = gain.current();
    return m ? QString::fromStdString(m->label()) : QString();
  });
  deleteRow(b, "Delete Gain", [id, microphone](EditorState& st) {
    if (microphone)
      st.removeMicGainRegion(id);
    else
      st.removeSystemGainRegion(id);
  });
}

void musicSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<BGMusicRegionModel> music(s, id, "Music", &S::musicRegions, &S::setMusicRegions);
  b.section("Music");
  b.info("File", [music] {
    const auto m = music.current();
    return m ? QString::fromStdString(m->fileName) : QString();
  });
  spanRows(b, music);
  b.slider("Volume", music.number("Music Volume", &BGMusicRegionModel::volume), 0, 2, "%.0f", "%", 100,
           "volume");
  b.slider("Fade In", music.number("Music Fade In", &BGMusicRegionModel::fadeInDuration), 0, 10, "%.1f", " s",
           1, "fadeInDuration");
  b.slider("Fade Out", music.number("Music Fade Out", &BGMusicRegionModel::fadeOutDuration), 0, 10, "%.1f",
           " s", 1, "fadeOutDuration");
  buildDucking(
      b, AudioTrackRef::music(id),
      [music] {
        const auto m = music.current();
        return m ? m->autoDuck : std::nullopt;
      },
      [music](std::optional<AutoDuck> duck) {
        music.write("Ducking", [&](BGMusicRegionModel& m) { m.autoDuck = duck; });
      },
      "autoDuck");
  b.section("Music Lane");
  b.toggle("Mute all music", bindSetting(s, "Mute Music", &S::bgMusicMuted, &S::setBgMusicMuted),
           "bgMusicMuted");
  deleteRow(b, "Delete Music", [id](EditorState& st) { st.removeMusicRegion(id); });
}

}  // namespace

// Each kind's own section, found through the kinds' table; a kind without one (the annotations and
// code-typing regions have detail editors of their own) shows none.
template <class K>
bool regionSection(SectionBuilder&, const Uuid&) {
  return false;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::zoomRegion>>(SectionBuilder& b, const Uuid& id) {
  zoomSection(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::speedRegion>>(SectionBuilder& b, const Uuid& id) {
  speedSection(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::trimRegion>>(SectionBuilder& b, const Uuid& id) {
  trimSection(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::cameraPosition>>(SectionBuilder& b, const Uuid& id) {
  cameraPositionSection(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::micGainRegion>>(SectionBuilder& b, const Uuid& id) {
  gainSection(b, id, true);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::systemGainRegion>>(SectionBuilder& b,
                                                                           const Uuid& id) {
  gainSection(b, id, false);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::musicRegion>>(SectionBuilder& b, const Uuid& id) {
  musicSection(b, id);
  return true;
}

bool buildRegionSections(SectionBuilder& b, const InspectorSelection& selection) {
  if (!selection.carriesId() || !b.state.namesExistingItem(selection)) return false;
  return visitRegionKind<bool>(selection.kind, false,
                               [&]<class K>() { return regionSection<K>(b, selection.id); });
}

}  // namespace korvane::ui::inspector
