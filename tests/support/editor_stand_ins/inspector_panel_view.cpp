#include "support/editor_stand_ins/inspector_panel_view.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "editor/editor_state.h"
#include "ui/editorwindow/inspector_rows.h"
#include "ui/editorwindow/palette.h"

namespace korvane::ui {

namespace {

QString kindTitle(InspectorSelection::Kind kind) {
  using Kind = InspectorSelection::Kind;
  if (const char* title = regionKindTitle(kind)) return title;
  switch (kind) {
    case Kind::screenRecording:
      return "Screen Recording";
    case Kind::camera:
      return "Camera";
    case Kind::micAudio:
      return "Microphone";
    case Kind::systemAudio:
      return "System Audio";
    default:
      return "Canvas";
  }
}

}  // namespace

InspectorPanelView::InspectorPanelView(EditorState& state,
                                       std::map<InspectorSelection::Kind, DetailFactory> details,
                                       QWidget* parent)
    : QWidget(parent), state_(state), details_(std::move(details)) {
  setObjectName("inspector");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  title_ = new QLabel(this);
  title_->setObjectName("inspectorTitle");
  QFont font = title_->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  layout->addWidget(title_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = new QWidget(scroll);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(6);
  scroll->setWidget(body_);
  layout->addWidget(scroll, 1);

  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    if (p == EditorState::Property::inspectorSelection) rebuild();
  });
  for (auto signal : {&EditorState::regionsChanged, &EditorState::canvasChanged, &EditorState::cursorChanged,
                      &EditorState::captionStyleChanged})
    connect(&state_, signal, this, &InspectorPanelView::refreshRows);
  rebuild();
}

QString InspectorPanelView::title() const {
  return title_->text();
}

void InspectorPanelView::refreshRows() {
  for (const auto& refresh : refreshers_) refresh();
}

void InspectorPanelView::rebuild() {
  refreshers_.clear();
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const InspectorSelection selection = state_.inspectorSelection();
  using Kind = InspectorSelection::Kind;
  // The title names what the rows below edit: a selection without an editor of its own (a
  // zoom pill, the music lane) shows the canvas under the canvas's title.
  Kind shown = selection.kind;
  if (auto factory = details_.find(selection.kind); factory != details_.end() && factory->second) {
    detail_ = factory->second(state_, selection.id, body_);
    if (detail_) bodyLayout_->addWidget(detail_);
  } else {
    buildCanvasRows();
    shown = Kind::background;
  }
  title_->setText(kindTitle(shown));
  bodyLayout_->addStretch(1);
}

void InspectorPanelView::buildCanvasRows() {
  auto* canvas = new InspectorSection("Background", body_);
  // A canvas setting: a slider drag is one edit.
  auto setting = [this](const char* name, const char* key, const double& (EditorState::*get)() const,
                        void (EditorState::*set)(double)) {
    return Binding<double>{[this, get] { return (state_.*get)(); },
                           [this, name, key, set](double v) {
                             EditScope scope = state_.beginEdit(name, key);
                             (state_.*set)(v);
                           },
                           [this, key] { state_.beginDrag(key); }, [this] { state_.endDrag(); }};
  };
  auto* padding = new SettingsRow("Padding",
                                  setting("Padding", "inspector:padding", &EditorState::backgroundPadding,
                                          &EditorState::setBackgroundPadding),
                                  0, 0.3, "%.0f", "%", 100);
  auto* corners =
      new SettingsRow("Corners",
                      setting("Corner Radius", "inspector:corners", &EditorState::windowCornerRadius,
                              &EditorState::setWindowCornerRadius),
                      0, 40, "%.0f", "pt");
  // Picking a colour makes the background that colour, whatever kind it was; when the picker
  // closes on the colour it opened with (Cancel), the kind goes back too.
  struct PickStart {
    std::string type;
    Color color;
  };
  auto start = std::make_shared<PickStart>();
  const std::string pickKey = "inspector:background";
  auto* color = new ColorRow(
      "Background colour", Binding<Color>{[this] { return state_.backgroundColor(); },
                                          [this, pickKey](Color c) {
                                            EditScope scope = state_.beginEdit("Background Colour", pickKey);
                                            state_.setBackgroundType("color");
                                            state_.setBackgroundColor(c);
                                          },
                                          [this, start, pickKey] {
                                            *start = {state_.backgroundType(), state_.backgroundColor()};
                                            state_.beginDrag(pickKey);
                                          },
                                          [this, start, pickKey] {
                                            if (state_.backgroundColor() == start->color) {
                                              EditScope scope =
                                                  state_.beginEdit("Background Colour", pickKey);
                                              state_.setBackgroundType(start->type);
                                            }
                                            state_.endDrag();
                                          }});
  canvas->addRow(padding);
  canvas->addRow(corners);
  canvas->addRow(color);
  bodyLayout_->addWidget(canvas);
  auto* overlays = new InspectorSection("Overlays", body_);
  auto* cursor = new ToggleRow(
      "Show cursor",
      Binding<bool>{[this] { return state_.showCursor(); },
                    [this](bool on) { state_.edit("Cursor", [&] { state_.setShowCursor(on); }); }});
  auto* keys = new ToggleRow(
      "Show keystrokes",
      Binding<bool>{[this] { return state_.showKeystrokes(); },
                    [this](bool on) { state_.edit("Keystrokes", [&] { state_.setShowKeystrokes(on); }); }});
  auto* captions = new ToggleRow(
      "Show captions",
      Binding<bool>{[this] { return state_.showTranscript(); },
                    [this](bool on) { state_.edit("Captions", [&] { state_.setShowTranscript(on); }); }});
  overlays->addRow(cursor);
  overlays->addRow(keys);
  overlays->addRow(captions);
  bodyLayout_->addWidget(overlays);
  refreshers_.push_back([=] {
    padding->refresh();
    corners->refresh();
    color->refresh();
    cursor->refresh();
    keys->refresh();
    captions->refresh();
  });
}

}  // namespace korvane::ui
