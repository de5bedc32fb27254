// The section of each region kind: its span and its own fields, each edit
// one undo step of that region, found by its id.

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ui/inspector/annotation_inspector.h"
#include "ui/inspector/code_typing_inspector.h"
#include "ui/inspector/focus_picker.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/region_binding.h"
#include "ui/inspector/setting_bindings.h"
#include "ui/inspector/settings_builder.h"

namespace korvane::ui::inspector {

namespace {

using S = EditorState;
using Kind = InspectorSelection::Kind;
using ZoomKind = RegionKind<Kind::zoomRegion>;
using SpeedKind = RegionKind<Kind::speedRegion>;
using TrimKind = RegionKind<Kind::trimRegion>;
using CameraKind = RegionKind<Kind::cameraPosition>;
using MusicKind = RegionKind<Kind::musicRegion>;

// The shortest span a region is given from the inspector.
constexpr double kShortestSpan = 0.1;

// Start and End of the region's span, in seconds.
template <class K>
void spanRows(SectionBuilder& b, const RegionBinding<K>& region, double shortest = kShortestSpan) {
  const double duration = std::max(b.state.clock().duration(), 0.0);
  b.scrub("Start", region.spanEdge(true, shortest), 0, duration, "%.2f", "", 0.01, "startTime");
  b.scrub("End", region.spanEdge(false, shortest), 0, duration, "%.2f", "", 0.01, "endTime");
}

// "Delete <title>": removes the region after the current event (its row goes with it), as its
// kind's remove does, in one step that also clears the selection.
template <class K>
void deleteRow(SectionBuilder& b, const Uuid& id) {
  QPointer<EditorState> state(&b.state);
  QPushButton* button = b.button(QString("Delete ") + K::title, [state, id] {
    QTimer::singleShot(0, state.data(), [state, id] {
      if (!state) return;
      EditScope scope = state->beginEdit("Delete");
      state->removeRegion(InspectorSelection::of(K::kind, id));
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
  RegionBinding<ZoomKind> zoom(s, id, [](ZoomRegionModel& m) { return m.canZoom(); });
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
  deleteRow<ZoomKind>(b, id);
}

void speedSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<SpeedKind> speed(
      s, id, [](SpeedRegionModel& m) { return SpeedRegionModel::isOfferedSpeed(m.speed); });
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
  deleteRow<SpeedKind>(b, id);
}

void trimSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<TrimKind> trim(s, id, {}, [](EditorState& st) { st.tidyTrimRegions(); });
  b.section("Trim");
  spanRows(b, trim);
  b.info("Cut", [trim] {
    const auto m = trim.current();
    return m ? QString::asprintf("%.2f s left out of the video", m->endTime - m->startTime) : QString();
  });
  deleteRow<TrimKind>(b, id);
}

void cameraPositionSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<CameraKind> camera(s, id);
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
  deleteRow<CameraKind>(b, id);
}

template <class K>
void gainSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<K> gain(s, id);
  b.section(K::kind == InspectorSelection::Kind::micGainRegion ? "Microphone Gain" : "System Audio Gain");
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
  deleteRow<K>(b, id);
}

void musicSection(SectionBuilder& b, const Uuid& id) {
  EditorState& s = b.state;
  RegionBinding<MusicKind> music(s, id);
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
  deleteRow<MusicKind>(b, id);
}

}  // namespace

// Each kind's own section (or detail editor), found through the kinds' table; a kind without one
// shows none.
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
  gainSection<RegionKind<InspectorSelection::Kind::micGainRegion>>(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::systemGainRegion>>(SectionBuilder& b,
                                                                           const Uuid& id) {
  gainSection<RegionKind<InspectorSelection::Kind::systemGainRegion>>(b, id);
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::musicRegion>>(SectionBuilder& b, const Uuid& id) {
  musicSection(b, id);
  return true;
}

template <>
bool regionSection<RegionKind<InspectorSelection::Kind::annotation>>(SectionBuilder& b, const Uuid& id) {
  b.addDetail(new AnnotationInspectorDetail(b.state, id, b.context.chooseImage, b.body));
  return true;
}
template <>
bool regionSection<RegionKind<InspectorSelection::Kind::codeTyping>>(SectionBuilder& b, const Uuid& id) {
  b.addDetail(new CodeTypingInspectorDetail(b.state, id, b.body));
  return true;
}

bool buildRegionSections(SectionBuilder& b, const InspectorSelection& selection) {
  if (!selection.carriesId() || !b.state.namesExistingItem(selection)) return false;
  return visitRegionKind<bool>(selection.kind, false,
                               [&]<class K>() { return regionSection<K>(b, selection.id); });
}

}  // namespace korvane::ui::inspector
