#include "app/screenshots_inspector.h"

#include <QEventLoop>
#include <QTimer>

#include "editor/editor_state.h"
#include "ui/inspector/inspector_panel.h"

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
