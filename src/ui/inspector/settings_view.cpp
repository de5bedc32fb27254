#include "ui/inspector/settings_view.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/editorwindow/inspector_rows.h"
#include "ui/transcript/transcript_section.h"

namespace korvane::ui::inspector {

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

SettingsView::SettingsView(EditorState& state, SettingsContext context, QWidget* parent)
    : QWidget(parent), state_(state), context_(std::move(context)) {
  setObjectName("settingsView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  title_ = new QLabel(this);
  title_->setObjectName("inspectorTitle");
  QFont font = title_->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  layout->addWidget(title_);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll_, 1);

  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    using P = EditorState::Property;
    switch (p) {
      case P::inspectorSelection:
        rebuild();
        break;
      case P::micAudioURL:
      case P::systemAudioURL:
      case P::bgMusicURL:
        refresh();
        break;
      default:
        break;
    }
  });
  for (auto signal :
       {&EditorState::canvasChanged, &EditorState::cursorChanged, &EditorState::captionStyleChanged,
        &EditorState::webcamChanged, &EditorState::audioMixChanged, &EditorState::regionsChanged,
        &EditorState::recordedInputChanged})
    connect(&state_, signal, this, &SettingsView::refresh);
  rebuild();
}

QString SettingsView::title() const {
  return title_->text();
}

QStringList SettingsView::sectionTitles() const {
  QStringList titles;
  if (!body_) return titles;
  for (auto* section : body_->findChildren<InspectorSection*>())
    if (section->isVisibleTo(body_)) titles << section->header()->text();
  return titles;
}

QWidget* SettingsView::control(const QString& setting) const {
  if (!body_) return nullptr;
  for (auto* widget : body_->findChildren<QWidget*>())
    if (widget->property("setting").toString() == setting) return widget;
  return nullptr;
}

void SettingsView::refresh() {
  for (const auto& r : refreshers_) r();
}

void SettingsView::rebuild() {
  refreshers_.clear();
  detail_ = nullptr;
  if (body_) {
    // The old rows may be running the action that changed the selection.
    QWidget* old = scroll_->takeWidget();
    old->hide();
    old->deleteLater();
  }
  auto* body = new QWidget;
  body->setObjectName("settingsBody");
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(6);
  body_ = body;

  using Kind = InspectorSelection::Kind;
  const InspectorSelection selection = state_.inspectorSelection();
  Kind shown = selection.kind;
  SectionBuilder b(state_, context_, body, layout);
  switch (selection.kind) {
    case Kind::screenRecording:
      buildRecordingSections(b);
      break;
    case Kind::camera:
      buildCameraSections(b);
      break;
    case Kind::micAudio:
    case Kind::systemAudio:
      buildAudioChannelSections(b, selection.kind == Kind::micAudio);
      if (selection.kind == Kind::micAudio)
        layout->addWidget(new TranscriptSection(state_, chooseTranscriptExport, body));
      break;
    case Kind::none:
    case Kind::background:
      buildCanvasSections(b);
      shown = Kind::background;
      break;
    default:
      // A region's section or detail editor, as its kind has (region_sections.cpp).
      if (buildRegionSections(b, selection)) {
        detail_ = b.detail;
      } else {
        buildCanvasSections(b);
        shown = Kind::background;
      }
      break;
  }
  layout->addStretch(1);
  refreshers_ = std::move(b.refreshers);
  title_->setText(kindTitle(shown));
  scroll_->setWidget(body);
  refresh();
}

}  // namespace korvane::ui::inspector
