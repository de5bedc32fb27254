// The inspector panel: every setting of the canvas, cursor, caption style,
// webcam and audio-mix groups and of automatic zoom has a control that
// changes it as one undo step and shows the value again after Undo; each
// region kind has a section of its own whose fields edit that region alone;
// the tabs follow the main menu's "Version History…".

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <any>
#include <cmath>

#include "editor/background_favorites.h"
#include "inspector_fixture.h"
#include "model/editor_settings.h"
#include "model/json_io.h"
#include "model/project_data.h"
#include "model/transcript.h"
#include "render/frame_composer.h"
#include "render/wallpaper_presets.h"
#include "support/wheel_notch.h"
#include "ui/inspector/background_favorites_view.h"
#include "ui/inspector/history_view.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/project_view.h"
#include "ui/inspector/settings_view.h"

namespace korvane::test {
namespace {

using Kind = InspectorSelection::Kind;
using ui::inspector::InspectorPanel;
using ui::inspector::SegmentedPicker;

// A member of a setting group: its name, and its value as the state holds it.
struct Member {
  const char* name;
  std::function<std::any(const EditorState&)> read;
  std::function<bool(const std::any&, const std::any&)> same;
};

#define KORVANE_TEST_MEMBER(group, Type, name, Name, initial)            \
  Member{#name, [](const EditorState& s) { return std::any(s.name()); }, \
         [](const std::any& a, const std::any& b) {                      \
           return std::any_cast<Type>(a) == std::any_cast<Type>(b);      \
         }},

// Every member of the groups the inspector must cover, and automatic zoom.
std::vector<Member> coveredMembers() {
  std::vector<Member> members{KORVANE_CANVAS_SETTINGS(KORVANE_TEST_MEMBER, canvas) KORVANE_CURSOR_SETTINGS(
      KORVANE_TEST_MEMBER, cursor) KORVANE_CAPTION_STYLE(KORVANE_TEST_MEMBER, captionStyle)
                                  KORVANE_WEBCAM_SETTINGS(KORVANE_TEST_MEMBER, webcam)
                                      KORVANE_AUDIO_MIX_SETTINGS(KORVANE_TEST_MEMBER, audioMix)};
  for (const Member& m : std::vector<Member>{KORVANE_TIMELINE_REGIONS(KORVANE_TEST_MEMBER, regions)})
    if (std::string(m.name).starts_with("autoZoom")) members.push_back(m);
  return members;
}
#undef KORVANE_TEST_MEMBER

// What a control shows, as text, to tell whether it follows the state.
QString shown(QWidget* control) {
  if (auto* row = qobject_cast<ui::SettingsRow*>(control)) return row->valueText();
  if (auto* row = qobject_cast<ui::ScrubRow*>(control)) return row->field()->text();
  if (auto* row = qobject_cast<ui::ToggleRow*>(control)) return row->checkBox()->isChecked() ? "on" : "off";
  if (auto* row = qobject_cast<ui::ColorRow*>(control)) return row->swatch()->property("colorHex").toString();
  if (auto* picker = qobject_cast<SegmentedPicker*>(control)) return QString::number(picker->currentIndex());
  if (auto* menu = qobject_cast<QComboBox*>(control)) return QString::number(menu->currentIndex());
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    // A button shows its setting in the label beside it, or by being on or off.
    QString text = button->isEnabled() ? "enabled" : "disabled";
    if (auto* label = button->parentWidget()->findChild<QLabel*>()) text += ":" + label->text();
    return text;
  }
  // The wallpaper swatches: the one checked.
  for (auto* swatch : control->findChildren<QToolButton*>())
    if (swatch->isChecked()) return swatch->objectName();
  return {};
}

// Moves the control to another value, as the user would.
void operate(QWidget* control) {
  if (auto* row = qobject_cast<ui::SettingsRow*>(control)) {
    const int to = row->slider()->value() > 500 ? 150 : 850;
    emit row->slider()->sliderPressed();
    row->slider()->setValue((row->slider()->value() + to) / 2);
    row->slider()->setValue(to);
    emit row->slider()->sliderReleased();
  } else if (auto* row = qobject_cast<ui::ScrubRow*>(control)) {
    const QString before = row->field()->text();
    for (const double dx : {40.0, -40.0}) {
      mouse(row->field(), QEvent::MouseButtonPress, QPointF(20, 5));
      mouse(row->field(), QEvent::MouseMove, QPointF(20 + dx / 2, 5));
      mouse(row->field(), QEvent::MouseMove, QPointF(20 + dx, 5));
      mouse(row->field(), QEvent::MouseButtonRelease, QPointF(20 + dx, 5));
      if (row->field()->text() != before) break;
    }
  } else if (auto* row = qobject_cast<ui::ToggleRow*>(control)) {
    row->checkBox()->click();
  } else if (auto* row = qobject_cast<ui::ColorRow*>(control)) {
    row->swatch()->click();
    auto* dialog = row->findChildren<QColorDialog*>("colorPicker").constLast();
    dialog->setCurrentColor(QColor(0x12, 0x9a, 0x55));
    dialog->setCurrentColor(QColor(0x20, 0x80, 0x40));
    dialog->accept();
  } else if (auto* picker = qobject_cast<SegmentedPicker*>(control)) {
    picker->segment(picker->currentIndex() == 0 ? 1 : 0)->click();
  } else if (auto* menu = qobject_cast<QComboBox*>(control)) {
    const int i = (menu->currentIndex() + 1) % menu->count();
    menu->setCurrentIndex(i);
    emit menu->activated(i);
  } else if (auto* button = qobject_cast<QPushButton*>(control)) {
    button->click();
  } else {
    for (auto* swatch : control->findChildren<QToolButton*>()) {
      if (!swatch->isChecked()) {
        swatch->click();
        break;
      }
    }
  }
}

class InspectorPanelTest : public InspectorTest {
 protected:
  void SetUp() override {
    InspectorTest::SetUp();
    ui::inspector::SettingsContext context;
    context.chooseImage = [this](QWidget*) {
      return std::optional<std::filesystem::path>(dir / "picture.png");
    };
    panel = std::make_unique<InspectorPanel>(state(), viewState, context);
    panel->resize(300, 700);
    panel->show();
  }
  void TearDown() override {
    panel.reset();
    InspectorTest::TearDown();
  }
  ui::inspector::SettingsView& settings() { return *panel->settingsView(); }

  ui::EditorViewState viewState;
  std::unique_ptr<InspectorPanel> panel;
};

TEST_F(InspectorPanelTest, EverySettingHasAControlThatEditsItAsOneStepAndFollowsUndo) {
  EditorState& s = state();
  writeAudio(dir / "Demo.korvane" / "recording" / "mic.m4a", 1.0);
  writeAudio(dir / "Demo.korvane" / "recording" / "system.m4a", 1.0);
  // Tracks to duck under, and the single music track of an older project.
  s.setMicAudioURL(dir / "Demo.korvane" / "recording" / "mic.m4a");
  s.setSystemAudioURL(dir / "Demo.korvane" / "recording" / "system.m4a");
  s.setBgMusicURL(dir / "Demo.korvane" / "recording" / "system.m4a");

  // Where each control is, and what must hold for it to be shown and to
  // have room to change; the selection is the canvas unless said otherwise.
  struct Where {
    Kind selection = Kind::none;
    std::function<void(EditorState&)> before;
  };
  const auto recording = Where{Kind::screenRecording, {}};
  const auto camera = Where{Kind::camera, {}};
  const std::map<std::string, Where> where{
      {"backgroundColor", {Kind::none, [](EditorState& st) { st.setBackgroundType("color"); }}},
      {"gradientColor1", {Kind::none, [](EditorState& st) { st.setBackgroundType("gradient"); }}},
      {"gradientColor2", {Kind::none, [](EditorState& st) { st.setBackgroundType("gradient"); }}},
      {"webcamFocusX", {Kind::camera, [](EditorState& st) { st.setWebcamZoom(2.0); }}},
      {"webcamFocusY", {Kind::camera, [](EditorState& st) { st.setWebcamZoom(2.0); }}},
      {"wallpaperPresetID", {Kind::none, [](EditorState& st) { st.setBackgroundType("image"); }}},
      {"customWallpaperPath", {Kind::none, [](EditorState& st) { st.setBackgroundType("image"); }}},
      {"recordingOffsetX", {Kind::screenRecording, [](EditorState& st) { st.setRecordingZoom(2.0); }}},
      {"recordingOffsetY", {Kind::screenRecording, [](EditorState& st) { st.setRecordingZoom(2.0); }}},
      {"recordingPositionX", recording},
      {"recordingPositionY", recording},
      {"recordingZoom", recording},
      {"disabledClickTimes",
       {Kind::screenRecording, [](EditorState& st) { st.setDisabledClickTimes({1.0}); }}},
      {"webcamBackgroundImagePath",
       {Kind::camera, [](EditorState& st) { st.setWebcamFilter(CameraFilter::imageBackground); }}},
      {"micAutoDuck", {Kind::micAudio, {}}},
      {"systemAudioAutoDuck", {Kind::systemAudio, {}}},
  };
  const std::set<std::string> cursorMembers{
#define KORVANE_TEST_NAME(group, Type, name, Name, initial) #name,
      KORVANE_CURSOR_SETTINGS(KORVANE_TEST_NAME, _) KORVANE_WEBCAM_SETTINGS(KORVANE_TEST_NAME, _)
#undef KORVANE_TEST_NAME
  };

  for (const Member& member : coveredMembers()) {
    SCOPED_TRACE(member.name);
    const std::string name = member.name;
    Where at;
    if (auto found = where.find(name); found != where.end()) {
      at = found->second;
    } else if (name.starts_with("autoZoom")) {
      at = recording;
    } else if (cursorMembers.contains(name)) {
      at = name.starts_with("webcam") || name == "showWebcam" ? camera : recording;
    }
    if (at.before) at.before(s);
    s.select(InspectorSelection::of(at.selection));
    QCoreApplication::processEvents();  // rows added to a shown view show from the event loop
    QWidget* control = settings().control(QString::fromStdString(name));
    ASSERT_NE(control, nullptr) << "no control";
    EXPECT_TRUE(control->isVisibleTo(panel.get())) << "control hidden";

    const std::any before = member.read(s);
    const QString shownBefore = shown(control);
    const std::size_t steps = undoCount();
    operate(control);
    EXPECT_FALSE(member.same(before, member.read(s))) << "the control changed nothing";
    EXPECT_EQ(undoCount(), steps + 1);
    EXPECT_NE(shown(control), shownBefore) << "the control does not show the change";
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(member.same(before, member.read(s))) << "Undo did not bring the value back";
    EXPECT_EQ(shown(control), shownBefore) << "the control does not follow Undo";
  }
}

TEST_F(InspectorPanelTest, EachRegionKindShowsItsSectionAndEditsThatRegionById) {
  EditorState& s = state();
  writeAudio(dir / "song.m4a", 4.0);
  std::vector<std::optional<Uuid>> music;
  for (double at : {1.0, 6.0})
    s.importBackgroundMusic(dir / "song.m4a", at, [&](std::optional<Uuid> id) { music.push_back(id); });
  ASSERT_TRUE(pumpUntil([&] { return music.size() == 2; }));
  s.edit([&] {
    s.addZoomRegion(1.0);
    s.addZoomRegion(6.0);
    s.addSpeedRegion(1.0, 2.0);
    s.addSpeedRegion(6.0, 2.0);
    s.addTrimRegion(1.0, 2.0);
    s.addTrimRegion(6.0, 7.0);
    s.addCameraPosition(1.0, 2.0, 0.2, 0.2, 1.0);
    s.addCameraPosition(6.0, 7.0, 0.2, 0.2, 1.0);
    s.addMicGainRegion(1.0, 2.0, 1.0);
    s.addMicGainRegion(6.0, 7.0, 1.0);
    s.addSystemGainRegion(1.0, 2.0, 1.0);
    s.addSystemGainRegion(6.0, 7.0, 1.0);
  });

  struct Case {
    Kind kind;
    QString title;
    QString section;
    const char* field;
    std::function<std::vector<Uuid>()> ids;
    // The field's value in every region of the kind, in list order.
    std::function<std::vector<double>()> values;
  };
  auto idsOf = [](const auto& list) {
    std::vector<Uuid> ids;
    for (const auto& m : list) ids.push_back(m.id);
    return ids;
  };
  auto valuesOf = [](const auto& list, auto field) {
    std::vector<double> values;
    for (const auto& m : list) values.push_back(double(m.*field));
    return values;
  };
  const Case cases[] = {
      {Kind::zoomRegion, "Zoom", "ZOOM", "zoomScale", [&] { return idsOf(s.zoomRegions()); },
       [&] { return valuesOf(s.zoomRegions(), &ZoomRegionModel::zoomScale); }},
      {Kind::zoomRegion, "Zoom", "FOCUS", "focusX", [&] { return idsOf(s.zoomRegions()); },
       [&] { return valuesOf(s.zoomRegions(), &ZoomRegionModel::focusX); }},
      {Kind::speedRegion, "Speed", "SPEED", "speed", [&] { return idsOf(s.speedRegions()); },
       [&] { return valuesOf(s.speedRegions(), &SpeedRegionModel::speed); }},
      {Kind::trimRegion, "Trim", "TRIM", "endTime", [&] { return idsOf(s.trimRegions()); },
       [&] { return valuesOf(s.trimRegions(), &TrimRegionModel::endTime); }},
      {Kind::cameraPosition, "Camera Position", "CAMERA POSITION", "size",
       [&] { return idsOf(s.cameraPositions()); },
       [&] { return valuesOf(s.cameraPositions(), &CameraPositionModel::size); }},
      {Kind::micGainRegion, "Gain", "MICROPHONE GAIN", "gain", [&] { return idsOf(s.micGainRegions()); },
       [&] { return valuesOf(s.micGainRegions(), &AudioGainRegionModel::gain); }},
      {Kind::systemGainRegion, "Gain", "SYSTEM AUDIO GAIN", "gain",
       [&] { return idsOf(s.systemGainRegions()); },
       [&] { return valuesOf(s.systemGainRegions(), &AudioGainRegionModel::gain); }},
      {Kind::musicRegion, "Music", "MUSIC", "fadeInDuration", [&] { return idsOf(s.musicRegions()); },
       [&] { return valuesOf(s.musicRegions(), &BGMusicRegionModel::fadeInDuration); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::vector<Uuid> ids = c.ids();
    ASSERT_EQ(ids.size(), 2u);
    // The second region, and then the first: only the one selected changes.
    for (std::size_t chosen : {std::size_t(1), std::size_t(0)}) {
      s.select(InspectorSelection::of(c.kind, ids[chosen]));
      EXPECT_EQ(settings().title(), c.title);
      EXPECT_TRUE(settings().sectionTitles().contains(c.section))
          << settings().sectionTitles().join(",").toStdString();
      QWidget* control = settings().control(c.field);
      ASSERT_NE(control, nullptr);
      const std::vector<double> before = c.values();
      const std::size_t steps = undoCount();
      operate(control);
      const std::vector<double> after = c.values();
      EXPECT_EQ(undoCount(), steps + 1);
      EXPECT_NE(after[chosen], before[chosen]);
      EXPECT_EQ(after[1 - chosen], before[1 - chosen]);
      EXPECT_EQ(c.ids(), ids);  // the regions keep their identity and order
      ASSERT_TRUE(s.undo());
      EXPECT_EQ(c.values(), before);
    }
  }

  // A span cannot be turned inside out: typing an end before the start keeps the region whole.
  s.select(InspectorSelection::trimRegion(s.trimRegions()[1].id));
  auto* end = qobject_cast<ui::ScrubRow*>(settings().control("endTime"));
  ASSERT_NE(end, nullptr);
  end->field()->setText("0.5");
  emit end->field()->editingFinished();
  EXPECT_GT(s.trimRegions()[1].endTime, s.trimRegions()[1].startTime);
  EXPECT_TRUE(s.checkInvariants().empty());

  // Deleting from the section removes that region in one step and leaves the canvas.
  const Uuid zoom = s.zoomRegions()[0].id;
  s.select(InspectorSelection::zoomRegion(zoom));
  settings().findChild<QPushButton*>("deleteRegion")->click();
  ASSERT_TRUE(pumpUntil([&] { return s.zoomRegions().size() == 1; }));
  EXPECT_NE(s.zoomRegions()[0].id, zoom);
  EXPECT_EQ(settings().title(), "Canvas");
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.zoomRegions().size(), 2u);
}

// At the narrowest inspector the editor window allows, the canvas's settings fit its width
// whichever background is chosen (the settings scroll only up and down: anything wider is cut off
// at the right, controls and values with it).
TEST_F(InspectorPanelTest, TheCanvasSettingsFitTheNarrowestInspector) {
  EditorState& s = state();
  panel->resize(240, 700);
  auto* scroll = settings().findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> backgrounds = {
      {"color", [&] { s.setBackgroundType("color"); }},
      {"gradient", [&] { s.setBackgroundType("gradient"); }},
      {"wallpaper",
       [&] {
         s.setBackgroundType("image");
         s.setCustomWallpaperPath(std::nullopt);
       }},
      {"image", [&] { s.setCustomWallpaperPath((dir / "picture.png").string()); }}};
  for (const auto& [name, choose] : backgrounds) {
    choose();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << name;
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width()) << name;
  }
}

// The wheel over a slider, spin box or combo box that was not clicked first scrolls the settings
// and changes nothing (the application gives such a control the focus for the wheel unless told
// not to); the control that has the focus takes the wheel.
TEST_F(InspectorPanelTest, TheWheelScrollsTheSettingsAndEditsOnlyTheFocusedControl) {
  EditorState& s = state();
  panel->resize(300, 360);
  QScrollArea* scroll = settings().scrollArea();
  // A spin box made after the panel: the guard covers the controls of rows built later too.
  auto* spin = new QSpinBox(scroll->widget());
  spin->setRange(0, 10);
  spin->setValue(5);
  scroll->widget()->layout()->addWidget(spin);
  QApplication::processEvents();
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);

  std::vector<QWidget*> controls{spin};
  const auto firstShown = [&](auto* kind) -> QWidget* {
    for (auto* control : scroll->widget()->findChildren<std::remove_pointer_t<decltype(kind)>*>())
      if (control->isVisibleTo(scroll->widget())) return control;
    return nullptr;
  };
  controls.push_back(firstShown(static_cast<QSlider*>(nullptr)));
  controls.push_back(firstShown(static_cast<QComboBox*>(nullptr)));
  ASSERT_TRUE(controls[1] && controls[2]) << "the canvas has a slider and a combo box";
  const auto value = [](QWidget* control) {
    if (auto* slider = qobject_cast<QSlider*>(control)) return slider->value();
    if (auto* menu = qobject_cast<QComboBox*>(control)) return menu->currentIndex();
    return static_cast<QSpinBox*>(control)->value();
  };

  const json::Json before = s.currentProjectData().toJson();
  const std::size_t steps = undoCount();
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->metaObject()->className());
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
    scroll->ensureWidgetVisible(control);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    const int was = value(control);
    const int top = scroll->verticalScrollBar()->value();
    wheelNotch(control, -120);
    EXPECT_EQ(value(control), was);
    EXPECT_GT(scroll->verticalScrollBar()->value(), top) << "the settings scroll down";
    wheelNotch(control, 120);
    EXPECT_EQ(value(control), was);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), top) << "and up again";
  }
  EXPECT_EQ(s.currentProjectData().toJson(), before);
  EXPECT_EQ(undoCount(), steps);

  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->metaObject()->className());
    control->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const int was = value(control);
    const int top = scroll->verticalScrollBar()->value();
    wheelNotch(control, was > 0 ? 120 : -120);
    EXPECT_NE(value(control), was) << "a focused control takes the wheel";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), top);
  }
}

// A run of wheel steps on a focused slider is one undo step, as a drag is: Undo goes back to the
// value before the run. The run ends when the wheel rests; the steps after it are a step of their own.
TEST_F(InspectorPanelTest, ARunOfTheWheelIsOneUndoStep) {
  EditorState& s = state();
  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  QSlider* slider = nullptr;
  for (auto* candidate : settings().scrollArea()->widget()->findChildren<QSlider*>())
    if (!slider && candidate->isVisibleTo(settings().scrollArea()->widget())) slider = candidate;
  ASSERT_NE(slider, nullptr);
  settings().scrollArea()->ensureWidgetVisible(slider);
  slider->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(slider->hasFocus());
  const int dy = slider->value() < (slider->minimum() + slider->maximum()) / 2 ? 120 : -120;
  const auto notches = [&](int count) {
    for (int i = 0; i < count; ++i) wheelNotch(slider, dy);
  };

  const json::Json before = s.currentProjectData().toJson();
  const int was = slider->value();
  const std::size_t steps = undoCount();
  notches(4);
  const json::Json afterRun = s.currentProjectData().toJson();
  const int moved = slider->value();
  EXPECT_NE(moved, was);
  EXPECT_EQ(undoCount(), steps + 1);

  ASSERT_TRUE(pumpUntil([&] { return !s.isInEditRun(); })) << "the run ends when the wheel rests";
  notches(2);
  EXPECT_NE(slider->value(), moved);
  EXPECT_EQ(undoCount(), steps + 2);

  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.currentProjectData().toJson(), afterRun);
  EXPECT_EQ(slider->value(), moved);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.currentProjectData().toJson(), before);
  EXPECT_EQ(slider->value(), was);
}

TEST_F(InspectorPanelTest, TheTabsFollowTheVersionHistoryCommandAndOpenOnSettings) {
  EXPECT_EQ(panel->currentTab(), InspectorPanel::Tab::settings);
  viewState.setInspectorTab(ui::InspectorTab::history);  // "Version History…"
  EXPECT_EQ(panel->currentTab(), InspectorPanel::Tab::history);
  EXPECT_TRUE(panel->historyView()->isVisible());
  panel->tabBar()->segment(0)->click();
  EXPECT_EQ(panel->currentTab(), InspectorPanel::Tab::project);
  EXPECT_NE(viewState.inspectorTab(), ui::InspectorTab::history);
  EXPECT_TRUE(panel->projectView()->isVisible());
  panel->tabBar()->segment(1)->click();
  EXPECT_EQ(panel->currentTab(), InspectorPanel::Tab::settings);
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

TEST_F(InspectorPanelTest, HistoryListsTheVersionsNewestFirstComparesAndRestoresAsOneStep) {
  EditorState& s = state();
  for (const double padding : {0.1, 0.2}) {
    s.edit([&] { s.setBackgroundPadding(padding); });
    ASSERT_TRUE(s.saveProject());
    s.saveVersionSnapshot();
  }
  s.edit([&] { s.setBackgroundPadding(0.25); });  // not saved
  const std::vector<EditorState::Version> versions = s.listVersions();
  ASSERT_EQ(versions.size(), 2u);

  viewState.setInspectorTab(ui::InspectorTab::history);
  ui::inspector::HistoryView& history = *panel->historyView();
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading(); }));
  ASSERT_EQ(history.list()->count(), 2);
  // Newest first, each saying what it changed from the one before it.
  EXPECT_EQ(history.list()->item(0)->toolTip().toStdString(), versions[0].url.filename().string());
  EXPECT_TRUE(history.list()->item(0)->text().contains("Padding"))
      << history.list()->item(0)->text().toStdString();
  EXPECT_TRUE(history.list()->item(1)->text().endsWith("Oldest version"));
  EXPECT_FALSE(history.restoreButton()->isEnabled());

  // The older version beside the project as it stands.
  history.list()->setCurrentRow(1);
  QTreeWidget* differences = history.differences();
  ASSERT_EQ(differences->topLevelItemCount(), 1);
  EXPECT_EQ(differences->topLevelItem(0)->text(0), "Padding");
  EXPECT_EQ(differences->topLevelItem(0)->text(1), "10%");
  EXPECT_EQ(differences->topLevelItem(0)->text(2), "25%");

  const std::size_t steps = undoCount();
  history.restoreButton()->click();
  EXPECT_DOUBLE_EQ(s.backgroundPadding(), 0.1);
  EXPECT_EQ(undoCount(), steps + 1);
  ASSERT_TRUE(s.undo());
  EXPECT_DOUBLE_EQ(s.backgroundPadding(), 0.25);
}

TEST_F(InspectorPanelTest, HistoryComparesValuesAsTheInspectorShowsThemAndCutsNoLabelOff) {
  EditorState& s = state();
  s.edit([&] {
    s.setBackgroundPadding(0.191);
    s.setBackgroundType("image");
    s.setWallpaperPresetID("sequoia-dark");
    s.setTranscriptBackgroundCornerRadius(0.5);
    s.setWebcamFilter(CameraFilter::blackAndWhite);
    s.setCursorSize(1.0);
  });
  ASSERT_TRUE(s.saveProject());
  const render::WallpaperPreset& other = render::wallpaperPresets().back();
  s.edit([&] {
    s.setBackgroundPadding(0.05);
    s.setWallpaperPresetID(other.id);
    s.setTranscriptBackgroundCornerRadius(0.25);
    s.setWebcamFilter(CameraFilter::none);
    s.setCursorSize(2.5);
  });

  viewState.setInspectorTab(ui::InspectorTab::history);
  ui::inspector::HistoryView& history = *panel->historyView();
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading(); }));
  history.list()->setCurrentRow(0);
  QTreeWidget* differences = history.differences();
  std::map<QString, std::pair<QString, QString>> shown;
  for (int i = 0; i < differences->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = differences->topLevelItem(i);
    shown[item->text(0)] = {item->text(1), item->text(2)};
  }
  const std::map<QString, std::pair<QString, QString>> expected = {
      {"Padding", {"19%", "5%"}},
      {"Wallpaper",
       {QString::fromStdString(render::findWallpaperPreset("sequoia-dark")->name),
        QString::fromStdString(other.name)}},
      {"Caption corners", {"50%", "25%"}},
      {"Camera filter", {"Black & White", "None"}},
      {"Cursor size", {"1.0x", "2.5x"}},
  };
  EXPECT_EQ(shown, expected);

  // In the inspector's narrow column every label is shown whole, on more lines where needed.
  panel->resize(300, 900);
  panel->show();
  ASSERT_TRUE(
      pumpUntil([&] { return differences->isVisible() && differences->header()->sectionSize(0) > 0; }));
  QApplication::processEvents();
  const QFontMetrics metrics(differences->font());
  for (int i = 0; i < differences->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = differences->topLevelItem(i);
    for (int column = 0; column < 3; ++column) {
      const QRect cell = differences->visualRect(differences->indexFromItem(item, column));
      const QRect needed =
          metrics.boundingRect(QRect(0, 0, cell.width() - 8, 10000), Qt::TextWordWrap, item->text(column));
      EXPECT_LE(needed.width(), cell.width() - 4) << item->text(column).toStdString();
      EXPECT_LE(needed.height(), cell.height()) << item->text(column).toStdString();
    }
  }
}

TEST_F(InspectorPanelTest, RestoringAVersionWhoseMusicIsGoneSaysWhatWasLeftOut) {
  EditorState& s = state();
  const std::filesystem::path package = s.sessionDirectory();
  writeText(package / "history" / "project-2024-03-04T15-07-09Z.json",
            R"({"backgroundPadding": 0.12, "musicRegions": [{"startTime": 1, "endTime": 4, "clipStartTime": 0,
               "fileName": "bgmusic-00C0FFEE.m4a", "fileBaseName": "Theme", "volume": 0.3, "fadeInDuration": 0,
               "fadeOutDuration": 0, "fileDuration": 3}]})");
  viewState.setInspectorTab(ui::InspectorTab::history);
  panel->show();
  ui::inspector::HistoryView& history = *panel->historyView();
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading() && history.list()->count() == 1; }));
  history.list()->setCurrentRow(0);
  history.restoreButton()->click();

  EXPECT_DOUBLE_EQ(s.backgroundPadding(), 0.12);
  auto* alert = panel->window()->findChild<QMessageBox*>("restoreVersionAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->text().contains("4 March 2024")) << alert->text().toStdString();
  EXPECT_TRUE(alert->informativeText().contains("bgmusic-00C0FFEE.m4a"))
      << alert->informativeText().toStdString();
  EXPECT_TRUE(alert->informativeText().contains(QString::fromUtf8("\u201CTheme\u201D")))
      << alert->informativeText().toStdString();
  alert->close();
}

// A version that plays music names its file twice: in its music region and as the single music
// file. Restored, it compares as the same as the project; a save while the tab is shown lists its
// version at once.
TEST_F(InspectorPanelTest, ARestoredVersionWithMusicMatchesTheProjectAndASaveListsItsVersion) {
  EditorState& s = state();
  const std::filesystem::path package = s.sessionDirectory();
  writeText(package / "bgmusic-0000CCCC.m4a", std::string(3000, 'm'));
  writeText(package / "history" / "project-2024-03-04T15-07-09Z.json",
            R"({"backgroundPadding": 0.12, "bgMusicFilename": "bgmusic-0000CCCC.m4a", "musicRegions": [
               {"startTime": 1, "endTime": 4, "clipStartTime": 0, "fileName": "bgmusic-0000CCCC.m4a",
               "fileBaseName": "Theme", "volume": 0.3, "fadeInDuration": 0, "fadeOutDuration": 0,
               "fileDuration": 3}]})");
  viewState.setInspectorTab(ui::InspectorTab::history);
  ui::inspector::HistoryView& history = *panel->historyView();
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading() && history.list()->count() == 1; }));
  history.list()->setCurrentRow(0);
  history.restoreButton()->click();
  ASSERT_EQ(s.musicRegions().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading(); }));
  int kept = -1;
  for (int row = 0; row < history.list()->count(); ++row)
    if (history.list()->item(row)->toolTip() == "project-2024-03-04T15-07-09Z.json") kept = row;
  ASSERT_GE(kept, 0);
  history.list()->setCurrentRow(kept);
  EXPECT_EQ(history.findChild<QLabel*>("comparisonHeading")->text().toStdString(),
            "This version has the same settings as the project now.");
  EXPECT_EQ(history.differences()->topLevelItemCount(), 0);

  // Saved while the list is shown: the new version is listed, newest first.
  const int versions = history.list()->count();
  s.edit([&] { s.setBackgroundPadding(0.3); });
  ASSERT_TRUE(s.saveProject());
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading(); }));
  ASSERT_EQ(history.list()->count(), versions + 1);
  EXPECT_EQ(history.list()->item(0)->toolTip().toStdString(),
            s.listVersions().front().url.filename().string());
}

// Every load gives zoom regions and annotations new identifiers: a reopened project saved unchanged,
// or a version restored, is no difference in a version's summary or a compare; a change of a region is.
TEST_F(InspectorPanelTest, IdentifiersGivenAtLoadAreNoDifferenceInASummaryOrACompare) {
  state().addZoomRegion(2.0);
  addAnnotation(EditorAnnotationType::text);
  ASSERT_TRUE(state().saveProject());
  const std::filesystem::path first = state().listVersions().front().url;

  // Reopened and saved: its new identifiers make a version of its own.
  panel.reset();
  editor = openEditor(dir / "Demo.korvane");
  ASSERT_EQ(state().zoomRegions().size(), 1u);
  ASSERT_TRUE(state().saveProject());
  ASSERT_EQ(state().listVersions().size(), 2u);
  panel = std::make_unique<InspectorPanel>(state(), viewState, ui::inspector::SettingsContext{});
  panel->resize(300, 700);
  panel->show();
  viewState.setInspectorTab(ui::InspectorTab::history);
  ui::inspector::HistoryView& history = *panel->historyView();
  const auto rowOf = [&](const std::filesystem::path& version) {
    for (int row = 0; row < history.list()->count(); ++row)
      if (history.list()->item(row)->toolTip().toStdString() == version.filename().string()) return row;
    return -1;
  };
  const auto heading = [&] { return history.findChild<QLabel*>("comparisonHeading")->text().toStdString(); };
  const std::string same = "This version has the same settings as the project now.";
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading() && history.list()->count() == 2; }));
  EXPECT_TRUE(history.list()->item(0)->text().endsWith("No setting changed"))
      << history.list()->item(0)->text().toStdString();
  history.list()->setCurrentRow(rowOf(first));
  EXPECT_EQ(heading(), same);

  // Restored: the project's file is the version's, read again with new identifiers.
  history.restoreButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return !history.isLoading(); }));
  ASSERT_EQ(readText(state().sessionDirectory() / "project.json"), readText(first));
  history.list()->setCurrentRow(rowOf(first));
  EXPECT_EQ(heading(), same);

  // A zoom region changed is a difference.
  state().edit([&] {
    std::vector<ZoomRegionModel> zooms = state().zoomRegions();
    zooms[0].zoomScale += 0.5;
    state().setZoomRegions(zooms);
  });
  QTreeWidget* differences = history.differences();
  ASSERT_EQ(differences->topLevelItemCount(), 1) << heading();
  EXPECT_EQ(differences->topLevelItem(0)->text(0), "Zoom regions");
}

// The single music file is the project's whole-length music only without music regions; beside them it
// names one region's file (the newest imported, else the first) and is no setting of its own.
TEST(HistoryCompare, TheSingleMusicFileCountsOnlyWithoutMusicRegions) {
  const auto project = [](std::optional<std::string> single, std::vector<std::string> regionFiles) {
    ProjectData d;
    d.bgMusicFilename = std::move(single);
    for (const std::string& file : regionFiles) {
      MusicRegionData region;
      region.startTime = 1;
      region.endTime = 3;
      region.fileName = file;
      region.fileBaseName = file;
      d.musicRegions.push_back(region);
    }
    return d;
  };
  struct Case {
    const char* name;
    ProjectData from, to;
    QStringList labels;
  };
  const Case cases[] = {
      {"a second region imported",
       project("song.m4a", {"song.m4a"}),
       project("jingle.m4a", {"song.m4a", "jingle.m4a"}),
       {"Music"}},
      {"the whole-length music replaced", project("song.m4a", {}), project("jingle.m4a", {}), {"Music file"}},
      {"the whole-length music made a region",
       project("song.m4a", {}),
       project("song.m4a", {"song.m4a"}),
       {"Music file", "Music"}},
  };
  for (const Case& c : cases) {
    QStringList labels;
    for (const auto& difference : ui::inspector::projectDifferences(c.from, c.to)) labels << difference.label;
    EXPECT_EQ(labels.join(", ").toStdString(), c.labels.join(", ").toStdString()) << c.name;
  }
}

TEST_F(InspectorPanelTest, ProjectTabTellsThePackagesSizeWhatTheHistoryAloneKeepsAndTheFilterCopies) {
  namespace fs = std::filesystem;
  EditorState& s = state();
  const fs::path package = s.sessionDirectory();
  const fs::path webcam = package / "recording" / "channel-4-webcam-0.mp4";
  writeText(webcam, std::string(1000, 'w'));
  s.setWebcamURL(webcam);
  writeText(package / "recording" / "channel-4-webcam-0.removeBackground.mov", std::string(7000, 'p'));
  writeText(package / "recording" / "channel-4-webcam-0.blackAndWhite.mp4", std::string(2000, 'g'));
  // Music that only an older version plays, and music the project plays.
  writeText(package / "bgmusic-0000AAAA.m4a", std::string(30000, 'm'));
  writeText(package / "bgmusic-0000BBBB.m4a", std::string(50000, 'n'));
  const std::string region = R"({"startTime": 1, "endTime": 4, "clipStartTime": 0, "fileName": "%1",
      "fileBaseName": "Theme", "volume": 0.3, "fadeInDuration": 0, "fadeOutDuration": 0, "fileDuration": 3})";
  writeText(package / "history" / "project-2024-03-04T15-07-09Z.json",
            QString(R"({"musicRegions": [%1]})")
                .arg(QString::fromStdString(region).arg("bgmusic-0000AAAA.m4a"))
                .toStdString());
  writeText(package / "project.json", QString(R"({"musicRegions": [%1]})")
                                          .arg(QString::fromStdString(region).arg("bgmusic-0000BBBB.m4a"))
                                          .toStdString());

  ui::inspector::ProjectView& project = *panel->projectView();
  project.measurePackage();
  ASSERT_TRUE(pumpUntil([&] { return project.measured(); }));
  std::uintmax_t total = 0, history = 0;
  for (const auto& entry : fs::recursive_directory_iterator(package))
    if (entry.is_regular_file()) total += entry.file_size();
  for (const auto& entry : fs::directory_iterator(package / "history")) history += entry.file_size();
  const auto bytes = [](std::uintmax_t n) {
    return QLocale().formattedDataSize(qint64(n), 1, QLocale::DataSizeSIFormat);
  };
  EXPECT_EQ(
      project.fact("Package"),
      QString("%1, of which the version history alone keeps %2").arg(bytes(total), bytes(history + 30000)));
  EXPECT_EQ(project.fact("Filter copies"), bytes(9000));
}

// After a transcription, at the narrowest and the widest inspector the editor window allows, every
// fact of the Project tab is shown whole: a long name on more lines, a path and file names broken
// where they must be, the package's size with what the history alone keeps. Shorter than its facts (a tall
// timeline below it), the tab scrolls rather than squeezing them.
TEST_F(InspectorPanelTest, ProjectTabRowsTakeTheHeightTheirTextsNeedAtEveryWidth) {
  namespace fs = std::filesystem;
  const fs::path package = dir / "Recordings of the quarterly review" /
                           "team-presentations-archive-2025-second-half" / "Demo.korvane";
  writeMovie(package / "recording" / "channel-2-display-0.mp4", 2.0);
  writeText(package / "history" / "project-2024-03-04T15-07-09Z.json", R"({"backgroundPadding": 0.12})");
  auto opened = openEditor(package);
  EditorState& s = *opened->state;
  s.setProjectName("Quarterly review of the new editor for the whole team");
  writeText(package / "bgmusic-3B83AABC.m4a", std::string(3000, 'm'));
  s.setBgMusicURL(package / "bgmusic-3B83AABC.m4a");
  TranscriptData transcript;
  transcript.language = "en-US";
  transcript.words = {{"Hello", 0, 400, 0.9}, {"there.", 400, 900, 0.9}};
  transcript.segments = {{"Hello there.", 0, 900, {0, 1}, std::nullopt}};
  s.transcriptEngine().setTranscript(transcript);
  ui::EditorViewState view;
  view.setInspectorTab(ui::InspectorTab::project);
  InspectorPanel inspector(s, view, {});
  ui::inspector::ProjectView& project = *inspector.projectView();
  inspector.resize(240, 800);
  inspector.show();
  ASSERT_TRUE(pumpUntil([&] { return project.measured() && project.probed(); }));
  ASSERT_TRUE(project.fact("Package").contains("version history")) << project.fact("Package").toStdString();
  EXPECT_EQ(project.fact("Music"), "bgmusic-3B83AABC.m4a");

  for (const QSize size : {QSize(240, 800), QSize(340, 800), QSize(240, 300), QSize(340, 300)}) {
    SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    inspector.resize(size);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    ASSERT_EQ(inspector.size(), size);
    // Within the tab's width, and within its height once scrolled to.
    auto* scroll = project.findChild<QScrollArea*>();
    for (auto* label : project.findChildren<QLabel*>()) {
      if (!label->isVisibleTo(&project) || label->text().isEmpty()) continue;
      SCOPED_TRACE(label->text().toStdString());
      QWidget* frame = scroll && scroll->widget()->isAncestorOf(label) ? scroll->widget() : &project;
      const QRect place(label->mapTo(frame, QPoint(0, 0)), label->size());
      EXPECT_TRUE(frame->rect().contains(place)) << "within the tab";
      EXPECT_LE(frame->width(), project.width());
      const QRect needed = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                             Qt::TextWordWrap, label->text());
      EXPECT_LE(needed.width(), label->contentsRect().width());
      EXPECT_LE(needed.height(), label->contentsRect().height());
    }
  }
}

TEST_F(InspectorPanelTest, ProjectTabTellsTheRecordingsFacts) {
  ui::inspector::ProjectView& project = *panel->projectView();
  ASSERT_TRUE(pumpUntil([&] { return project.probed(); }));
  EXPECT_EQ(project.fact("Name").toStdString(), state().projectName());
  EXPECT_EQ(project.fact("Location").toStdString(), dir.path().string());
  EXPECT_EQ(project.fact("Screen"), "channel-2-display-0.mp4");
  EXPECT_EQ(project.fact("Microphone"), "None");
  EXPECT_EQ(project.fact("Frame rate"), "10 fps");
  EXPECT_TRUE(project.fact("Length").startsWith("00:12")) << project.fact("Length").toStdString();
  EXPECT_FALSE(project.fact("Size").isEmpty());
}

}  // namespace
}  // namespace korvane::test

namespace korvane::test {
namespace {

TEST_F(InspectorPanelTest, FavoritesAreKeptAppliedAndToldWhenTheirFileWasUnreadable) {
  EditorState& s = state();
  writeText(dir / "favorites" / "backgrounds.json", "{ damaged");
  BackgroundFavoritesStore store(dir / "favorites");
  ui::inspector::SettingsContext context;
  context.favorites = &store;
  InspectorPanel withFavorites(s, viewState, context);
  auto* view = withFavorites.findChild<ui::inspector::BackgroundFavoritesView*>();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->note().contains("could not be read")) << view->note().toStdString();
  EXPECT_TRUE(view->swatches().isEmpty());

  // A built-in wallpaper is not kept, and the view says why.
  s.edit([&] { s.setBackgroundType("image"); });
  view->addButton()->click();
  EXPECT_TRUE(store.favorites().empty());
  EXPECT_TRUE(view->note().contains("Built-in wallpapers")) << view->note().toStdString();

  s.edit([&] {
    s.setBackgroundType("color");
    s.setBackgroundColor(Color::fromHex("#208040"));
  });
  view->addButton()->click();
  ASSERT_EQ(store.favorites().size(), 1u);
  ASSERT_EQ(view->swatches().size(), 1);
  s.edit([&] { s.setBackgroundType("gradient"); });
  const std::size_t steps = undoCount();
  qobject_cast<QToolButton*>(view->swatches()[0])->click();
  EXPECT_EQ(s.backgroundType(), "color");
  EXPECT_EQ(s.backgroundColor().hexString(), "#208040");
  EXPECT_EQ(undoCount(), steps + 1);

  // A second view of the same store (another window) is told nothing again, and sees the swatch.
  InspectorPanel another(s, viewState, context);
  auto* second = another.findChild<ui::inspector::BackgroundFavoritesView*>();
  EXPECT_TRUE(second->note().isEmpty());
  EXPECT_EQ(second->swatches().size(), 1);
  store.remove(store.favorites()[0].id);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second->swatches().isEmpty());
}

// A gradient favourite's swatch runs from its first colour to its second in
// the direction the background it applies does: the rendered background's
// top-left corner and the swatch's both show the start colour.
TEST_F(InspectorPanelTest, GradientFavoriteSwatchRunsTheWayItsBackgroundIsDrawn) {
  EditorState& s = state();
  BackgroundFavoritesStore store(dir / "favorites");
  s.edit([&] {
    s.setBackgroundType("gradient");
    s.setGradientColor1(Color::fromHex("#FF0000"));
    s.setGradientColor2(Color::fromHex("#0000FF"));
    s.setBackgroundPadding(0.1);
  });
  ASSERT_TRUE(store.saveCurrent(s));
  ASSERT_EQ(store.favorites().size(), 1u);
  const QImage swatch = ui::inspector::favoriteSwatch(store, store.favorites()[0], 36, 24);

  s.edit([&] { s.setBackgroundType("color"); });
  store.apply(store.favorites()[0], s);
  QImage rendered(64, 36, QImage::Format_ARGB32_Premultiplied);
  render::FrameComposer composer;
  composer.compose(*s.makeRenderState(), render::FrameInput{}, render::FrameTarget::of(rendered));

  // Corners a little inside each picture: red leads at the start, blue at the end.
  struct Corner {
    const char* name;
    QColor swatch, rendered;
  };
  for (const Corner& c : {Corner{"start", swatch.pixelColor(2, 2), rendered.pixelColor(2, 2)},
                          Corner{"end", swatch.pixelColor(33, 21), rendered.pixelColor(61, 33)}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.swatch.red() > c.swatch.blue(), c.rendered.red() > c.rendered.blue())
        << "swatch " << c.swatch.name().toStdString() << ", background " << c.rendered.name().toStdString();
    EXPECT_GT(std::abs(c.rendered.red() - c.rendered.blue()), 100);
  }
  EXPECT_GT(swatch.pixelColor(2, 2).red(), swatch.pixelColor(2, 2).blue());
}

}  // namespace
}  // namespace korvane::test
