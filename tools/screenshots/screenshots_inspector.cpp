#include "screenshots/screenshots_inspector.h"

#include <QEventLoop>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "editor/editor_state.h"
#include "ui/inspector/history_view.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/inspector/settings_view.h"

namespace korvane::screenshots {

void addInspectorParts(ui::ContentViewParts& parts) {
  ui::inspector::installInspectorPanel(parts,
                                       [](QWidget*) { return std::optional<std::filesystem::path>(); });
}

namespace {

// Lets the live preview draw the edit before the view is grabbed.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(1500, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

void shootInspectorViews(EditorState& s, const std::function<void(const char* view)>& shoot) {
  auto selectFirst = [&](EditorAnnotationType type) {
    for (const AnnotationModel& a : s.annotations()) {
      if (a.type == type) {
        s.select(InspectorSelection::annotation(a.id));
        return a.id;
      }
    }
    return Uuid();
  };

  // The image controls with the shadow on and a slow zoom towards a corner.
  const Uuid image = selectFirst(EditorAnnotationType::image);
  s.editAnnotation(image, "Ken Burns", [](AnnotationModel& a) {
    a.kenBurnsEndScale = 1.6;
    a.kenBurnsEndFocusX = 0.7;
    a.kenBurnsEndFocusY = 0.3;
  });
  settle();
  shoot("inspector-image");

  // Keys of both kinds, the filled style and a border colour of its own.
  const Uuid keys = selectFirst(EditorAnnotationType::keyCombination);
  s.editAnnotation(keys, "Keys", [](AnnotationModel& a) {
    a.keyComboKeys = {KeyComboKey::modifier(KeyComboKey::Modifier::command),
                      KeyComboKey::modifier(KeyComboKey::Modifier::shift), KeyComboKey::text("P")};
    a.keyComboStyle = KeyComboStyle::filled;
    a.keyComboBorderColorHex = "#0A84FF";
  });
  settle();
  shoot("inspector-keys");

  // The views after these show the sample as it was.
  s.undo();
  s.undo();

  // The camera's filter: the person over a blurred background, once the copy is made.
  s.select(InspectorSelection::of(InspectorSelection::Kind::camera));
  s.edit("Webcam Filter", [&] { s.setWebcamFilter(CameraFilter::blurBackground); });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (s.webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing) loop.quit();
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  poll.start(50);
  loop.exec();
  settle();
  shoot("inspector-camera");
  s.undo();
  s.select(InspectorSelection{});
}

}  // namespace korvane::screenshots

namespace korvane::screenshots {

// clang-format off
const char* const kInspectorTabViews[] = {
    "inspector-canvas", "inspector-canvas-end", "inspector-recording", "inspector-recording-end",
    "inspector-camera-settings", "inspector-camera-settings-end", "inspector-microphone",
    "inspector-zoom", "inspector-speed", "inspector-trim", "inspector-camera-position",
    "inspector-gain", "inspector-music", "inspector-project", "inspector-project-narrow", "inspector-history",
};
// clang-format on
const int kInspectorTabViewCount = int(std::size(kInspectorTabViews));

void shootInspectorTabs(EditorState& s, QWidget* window, const std::function<void(const char* view)>& shoot) {
  const QSize size = window->size();
  window->resize(1200, 800);
  auto* panel = window->findChild<ui::inspector::InspectorPanel*>();
  if (!panel) return;
  QScrollBar* scroll = panel->settingsView()->scrollArea()->verticalScrollBar();
  using Kind = InspectorSelection::Kind;
  // Each selection from the top of its sections, and those that run longer from the end too.
  auto both = [&](const InspectorSelection& selection, const char* top, const char* end) {
    s.select(selection);
    settle();
    scroll->setValue(0);
    shoot(top);
    if (end) {
      scroll->setValue(scroll->maximum());
      shoot(end);
      scroll->setValue(0);
    }
  };
  both(InspectorSelection{}, "inspector-canvas", "inspector-canvas-end");
  both(InspectorSelection::of(Kind::screenRecording), "inspector-recording", "inspector-recording-end");
  both(InspectorSelection::of(Kind::camera), "inspector-camera-settings", "inspector-camera-settings-end");
  both(InspectorSelection::of(Kind::micAudio), "inspector-microphone", nullptr);
  both(InspectorSelection::zoomRegion(s.zoomRegions().at(0).id), "inspector-zoom", nullptr);
  both(InspectorSelection::speedRegion(s.speedRegions().at(0).id), "inspector-speed", nullptr);
  both(InspectorSelection::trimRegion(s.trimRegions().at(0).id), "inspector-trim", nullptr);
  both(InspectorSelection::cameraPosition(s.cameraPositions().at(0).id), "inspector-camera-position",
       nullptr);
  both(InspectorSelection::micGainRegion(s.micGainRegions().at(0).id), "inspector-gain", nullptr);
  both(InspectorSelection::musicRegion(s.musicRegions().at(0).id), "inspector-music", nullptr);
  s.select(InspectorSelection{});

  panel->setCurrentTab(ui::inspector::InspectorPanel::Tab::project);
  settle();
  shoot("inspector-project");
  // At the narrowest the window allows, every fact whole.
  const int widest = panel->maximumWidth();
  panel->setMaximumWidth(panel->minimumWidth());
  settle();
  shoot("inspector-project-narrow");
  panel->setMaximumWidth(widest);
  settle();

  // Two saved versions before the one in use; the older chosen to compare.
  for (const double padding : {0.08, 0.12}) {
    s.edit("Padding", [&] { s.setBackgroundPadding(padding); });
    s.saveProject();
    s.saveVersionSnapshot();
  }
  s.edit("Shadow", [&] { s.setShadowIntensity(0.8); });
  panel->setCurrentTab(ui::inspector::InspectorPanel::Tab::history);
  settle();
  if (auto* history = panel->historyView()) history->list()->setCurrentRow(history->list()->count() - 1);
  settle();
  shoot("inspector-history");
  panel->setCurrentTab(ui::inspector::InspectorPanel::Tab::settings);
  s.undo();
  window->resize(size);
}

}  // namespace korvane::screenshots
