// The sections of the project-wide settings: the canvas (background, frame,
// captions and the audio levels) shown while nothing or the background is
// selected, the screen recording's, the camera's and an audio channel's.

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "render/wallpaper_presets.h"
#include "ui/editorwindow/palette.h"
#include "ui/inspector/background_favorites_view.h"
#include "ui/inspector/camera_inspector.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/setting_bindings.h"
#include "ui/inspector/settings_builder.h"

namespace korvane::ui::inspector {

namespace {

using S = EditorState;

QString fileName(const std::optional<std::filesystem::path>& path) {
  return path ? QString::fromStdString(path->filename().string()) : QString("None");
}

// The background's kind as the type picker shows it: a colour, a gradient, a
// built-in wallpaper, or a picture of the user's.
enum BackgroundKind { kColor, kGradient, kWallpaper, kImage };

BackgroundKind backgroundKind(const EditorState& s) {
  if (s.backgroundType() == "color") return kColor;
  if (s.backgroundType() == "gradient") return kGradient;
  return s.customWallpaperPath() ? kImage : kWallpaper;
}

// The twelve wallpapers as swatches, four to a line, flush with the right edge of the controls
// above (indented like them, four would not fit the narrowest inspector); the one in use is
// checked.
QWidget* wallpaperGrid(SectionBuilder& b) {
  EditorState& s = b.state;
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(4);
  layout->setAlignment(Qt::AlignRight);
  auto* group = new QButtonGroup(grid);
  group->setExclusive(true);
  const auto& presets = render::wallpaperPresets();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    auto* swatch = new QToolButton(grid);
    swatch->setObjectName(QString::fromStdString("wallpaper:" + presets[i].id));
    swatch->setCheckable(true);
    swatch->setToolTip(QString::fromStdString(presets[i].name));
    swatch->setIcon(QPixmap::fromImage(render::wallpaperThumbnail(presets[i], 36, 24)));
    swatch->setIconSize(QSize(36, 24));
    swatch->setStyleSheet(
        "QToolButton { border: 2px solid transparent; border-radius: 4px; padding: 0; }"
        "QToolButton:checked { border-color: #0A84FF; }");
    group->addButton(swatch, int(i));
    layout->addWidget(swatch, int(i) / 4, int(i) % 4);
  }
  QObject::connect(group, &QButtonGroup::idClicked, grid, [&s](int i) {
    const std::string id = render::wallpaperPresets().at(std::size_t(i)).id;
    EditScope scope = s.beginEdit("Wallpaper");
    s.setBackgroundType("image");
    s.setCustomWallpaperPath(std::nullopt);
    s.setWallpaperPresetID(id);
  });
  b.add(grid, "wallpaperPresetID", [&s, group] {
    const auto& all = render::wallpaperPresets();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i].id == s.wallpaperPresetID()) group->button(int(i))->setChecked(true);
  });
  return grid;
}

// Chooses the custom wallpaper; false when the user chose nothing.
bool chooseWallpaper(EditorState& s, const ImageChooser& chooseImage, QWidget* parent) {
  if (!chooseImage) return false;
  const std::optional<std::filesystem::path> chosen = chooseImage(parent);
  if (!chosen) return false;
  EditScope scope = s.beginEdit("Background Image");
  s.setBackgroundType("image");
  s.setCustomWallpaperPath(chosen->string());
  return true;
}

void buildBackground(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Background");
  QWidget* type = b.choice(
      "Type", {"Color", "Gradient", "Wallpaper", "Image"}, [&s] { return int(backgroundKind(s)); },
      [&s, context = &b.context, body = b.body](int i) {
        if (i == backgroundKind(s)) return;
        switch (i) {
          case kColor:
            s.edit("Background Type", [&] { s.setBackgroundType("color"); });
            break;
          case kGradient:
            s.edit("Background Type", [&] { s.setBackgroundType("gradient"); });
            break;
          case kWallpaper:
            s.edit("Background Type", [&] {
              s.setBackgroundType("image");
              s.setCustomWallpaperPath(std::nullopt);
            });
            break;
          default:
            chooseWallpaper(s, context->chooseImage, body);
            break;
        }
      },
      "backgroundType");
  type->setObjectName("backgroundTypePicker");

  ColorRow* color =
      b.color("Color", bindSetting(s, "Background Color", &S::backgroundColor, &S::setBackgroundColor),
              "backgroundColor");
  b.showWhen(color, [&s] { return backgroundKind(s) == kColor; });
  ColorRow* start = b.color(
      "Start", bindSetting(s, "Gradient Color", &S::gradientColor1, &S::setGradientColor1), "gradientColor1");
  ColorRow* end = b.color("End", bindSetting(s, "Gradient Color", &S::gradientColor2, &S::setGradientColor2),
                          "gradientColor2");
  b.showWhen(start, [&s] { return backgroundKind(s) == kGradient; });
  b.showWhen(end, [&s] { return backgroundKind(s) == kGradient; });

  QWidget* grid = wallpaperGrid(b);
  b.showWhen(grid, [&s] { return backgroundKind(s) == kWallpaper; });

  auto* imageLine = new QWidget;
  auto* line = new QHBoxLayout(imageLine);
  line->setContentsMargins(0, 0, 0, 0);
  auto* name = new QLabel(imageLine);
  name->setObjectName("wallpaperFileName");
  QFont font = name->font();
  font.setPixelSize(11);
  name->setFont(font);
  auto* choose = new QPushButton("Choose\u2026", imageLine);
  choose->setObjectName("chooseWallpaper");
  choose->setFont(font);
  QObject::connect(choose, &QPushButton::clicked, choose,
                   [&s, context = &b.context, choose] { chooseWallpaper(s, context->chooseImage, choose); });
  line->addWidget(name, 1);
  line->addWidget(choose);
  QWidget* imageRow = labelledRow("Picture", imageLine, nullptr);
  b.add(imageRow);
  b.tag(choose, "customWallpaperPath");
  b.onRefresh([&s, name] {
    const auto& path = s.customWallpaperPath();
    name->setText(path ? fileName(std::filesystem::path(*path)) : QString("None"));
    name->setToolTip(path ? QString::fromStdString(*path) : QString());
  });
  // A picture of one's own can be chosen while looking at the wallpapers, too.
  b.showWhen(imageRow, [&s] { return backgroundKind(s) >= kWallpaper; });

  if (b.context.favorites) {
    b.section("Favorites");
    b.add(new BackgroundFavoritesView(s, *b.context.favorites));
  }
}

void buildFrame(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Frame");
  QStringList ratios;
  for (const AspectRatioText& entry : kAspectRatioTexts.entries())
    ratios << QString::fromUtf8(entry.raw.data(), qsizetype(entry.raw.size()));
  b.choice(
      "Aspect Ratio", ratios,
      [&s] {
        const auto all = allAspectRatioOptions;
        return int(std::find(all.begin(), all.end(), s.aspectRatio()) - all.begin());
      },
      [&s](int i) {
        const auto all = allAspectRatioOptions;
        if (i < 0 || i >= int(all.size())) return;
        s.edit("Aspect Ratio", [&] { s.setAspectRatio(all[std::size_t(i)]); });
      },
      "aspectRatio");
  b.slider("Padding", bindSetting(s, "Padding", &S::backgroundPadding, &S::setBackgroundPadding), 0, 0.3,
           "%.0f", "%", 100, "backgroundPadding");
  b.slider("Corners", bindSetting(s, "Corner Radius", &S::windowCornerRadius, &S::setWindowCornerRadius), 0,
           40, "%.0f", " pt", 1, "windowCornerRadius");
  b.slider("Shadow", bindSetting(s, "Shadow", &S::shadowIntensity, &S::setShadowIntensity), 0, 1, "%.0f", "%",
           100, "shadowIntensity");
  b.slider("Shadow Blur", bindSetting(s, "Shadow Blur", &S::shadowBlur, &S::setShadowBlur), 0, 60, "%.0f",
           " pt", 1, "shadowBlur");
}

void buildCaptions(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Captions");
  b.toggle("Show captions", bindSetting(s, "Captions", &S::showTranscript, &S::setShowTranscript),
           "showTranscript");
  b.color("Text Color",
          bindHexColor(s, "Caption Text Color", &S::transcriptTextColorHex, &S::setTranscriptTextColorHex),
          "transcriptTextColorHex");
  b.color("Background",
          bindHexColor(s, "Caption Background", &S::transcriptBackgroundColorHex,
                       &S::setTranscriptBackgroundColorHex),
          "transcriptBackgroundColorHex");
  b.slider(
      "Opacity",
      bindSetting(s, "Caption Opacity", &S::transcriptBackgroundOpacity, &S::setTranscriptBackgroundOpacity),
      0, 1, "%.0f", "%", 100, "transcriptBackgroundOpacity");
  b.slider("Corners",
           bindSetting(s, "Caption Corners", &S::transcriptBackgroundCornerRadius,
                       &S::setTranscriptBackgroundCornerRadius),
           0, 1, "%.0f", "%", 100, "transcriptBackgroundCornerRadius");
  b.slider("Font Size", bindSetting(s, "Caption Size", &S::transcriptFontSize, &S::setTranscriptFontSize),
           0.015, 0.08, "%.1f", "%", 100, "transcriptFontSize");
  b.scrub("Position X",
          bindSetting(s, "Caption Position", &S::transcriptPositionX, &S::setTranscriptPositionX), 0, 1,
          "%.2f", "", 0.003, "transcriptPositionX");
  b.scrub("Position Y",
          bindSetting(s, "Caption Position", &S::transcriptPositionY, &S::setTranscriptPositionY), 0, 1,
          "%.2f", "", 0.003, "transcriptPositionY");
}

void buildAudioLevels(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Audio");
  b.slider("Microphone", bindSetting(s, "Microphone Level", &S::micVolume, &S::setMicVolume), 0, 2, "%.0f",
           "%", 100, "micVolume");
  b.toggle("Mute microphone", bindSetting(s, "Mute Microphone", &S::micMuted, &S::setMicMuted), "micMuted");
  b.slider("System", bindSetting(s, "System Audio Level", &S::systemAudioVolume, &S::setSystemAudioVolume), 0,
           2, "%.0f", "%", 100, "systemAudioVolume");
  b.toggle("Mute system audio", bindSetting(s, "Mute System Audio", &S::systemMuted, &S::setSystemMuted),
           "systemMuted");
  // The single music track of older projects has a level of its own; music regions have theirs.
  SettingsRow* music =
      b.slider("Music", bindSetting(s, "Music Level", &S::bgMusicVolume, &S::setBgMusicVolume), 0, 1, "%.0f",
               "%", 100, "bgMusicVolume");
  b.showWhen(music, [&s] { return s.bgMusicURL().has_value() && s.musicRegions().empty(); });
  b.toggle("Mute music", bindSetting(s, "Mute Music", &S::bgMusicMuted, &S::setBgMusicMuted), "bgMusicMuted");
}

}  // namespace

void buildDucking(SectionBuilder& b, const AudioTrackRef& track, std::function<std::optional<AutoDuck>()> get,
                  std::function<void(std::optional<AutoDuck>)> set, const char* setting) {
  EditorState& s = b.state;
  b.section("Ducking");
  auto parents = [&s, track] { return s.availableAutoDuckParents(track); };
  ToggleRow* on = b.toggle("Lower under another track",
                           bindEdit<bool>(
                               s, "Ducking", [get] { return get().has_value(); },
                               [get, set, parents](bool wanted) {
                                 if (!wanted) {
                                   set(std::nullopt);
                                   return;
                                 }
                                 if (get()) return;
                                 const auto all = parents();
                                 if (all.empty()) return;
                                 AutoDuck duck;
                                 duck.parent = all.front().first;
                                 set(duck);
                               }),
                           setting);
  b.onRefresh([on, parents, get] { on->checkBox()->setEnabled(get().has_value() || !parents().empty()); });
  auto field = [get, set, &s](const char* name, double AutoDuck::*member) {
    return bindEdit<double>(
        s, name, [get, member] { return get() ? (*get()).*member : AutoDuck{}.*member; },
        [get, set, member](double v) {
          if (std::optional<AutoDuck> duck = get()) {
            (*duck).*member = v;
            set(duck);
          }
        });
  };
  QWidget* parent = b.choice(
      "Under", {},
      [get, parents] {
        const std::optional<AutoDuck> duck = get();
        if (!duck) return -1;
        const auto all = parents();
        for (std::size_t i = 0; i < all.size(); ++i)
          if (all[i].first == duck->parent) return int(i);
        return -1;
      },
      [get, set, parents, &s](int i) {
        const auto all = parents();
        std::optional<AutoDuck> duck = get();
        if (!duck || i < 0 || i >= int(all.size())) return;
        duck->parent = all[std::size_t(i)].first;
        s.edit("Ducking", [&] { set(duck); });
      },
      nullptr);
  // The parents change with the project's tracks: the menu is filled at each refresh.
  if (auto* menu = qobject_cast<QComboBox*>(parent)) {
    b.refreshers.insert(b.refreshers.end() - 1, [menu, parents] {
      QSignalBlocker block(menu);
      QStringList names;
      for (const auto& [ref, name] : parents()) names << QString::fromStdString(name);
      QStringList shown;
      for (int i = 0; i < menu->count(); ++i) shown << menu->itemText(i);
      if (shown != names) {
        menu->clear();
        menu->addItems(names);
      }
    });
  }
  SettingsRow* amount =
      b.slider("Lowered to", field("Ducking Amount", &AutoDuck::duckAmount), 0, 1, "%.0f", "%", 100, nullptr);
  SettingsRow* threshold =
      b.slider("Threshold", field("Ducking Threshold", &AutoDuck::threshold), 0, 0.5, "%.2f", "", 1, nullptr);
  SettingsRow* attack =
      b.slider("Attack", field("Ducking Attack", &AutoDuck::attack), 0.01, 1, "%.2f", " s", 1, nullptr);
  SettingsRow* release =
      b.slider("Release", field("Ducking Release", &AutoDuck::release), 0.05, 2, "%.2f", " s", 1, nullptr);
  for (QWidget* row :
       {parent->parentWidget(), static_cast<QWidget*>(amount), static_cast<QWidget*>(threshold),
        static_cast<QWidget*>(attack), static_cast<QWidget*>(release)})
    b.showWhen(row, [get] { return get().has_value(); });
}

void buildCanvasSections(SectionBuilder& b) {
  buildBackground(b);
  buildFrame(b);
  buildCaptions(b);
  buildAudioLevels(b);
}

void buildRecordingSections(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Recording");
  b.slider("Zoom", bindSetting(s, "Recording Zoom", &S::recordingZoom, &S::setRecordingZoom), 1, 3, "%.2f",
           "x", 1, "recordingZoom");
  b.scrub("Position X",
          bindSetting(s, "Recording Position", &S::recordingPositionX, &S::setRecordingPositionX), -1, 1,
          "%.2f", "", 0.005, "recordingPositionX");
  b.scrub("Position Y",
          bindSetting(s, "Recording Position", &S::recordingPositionY, &S::setRecordingPositionY), -1, 1,
          "%.2f", "", 0.005, "recordingPositionY");
  // Panning the zoomed recording, within what the zoom leaves to show.
  auto pan = [&s](double (S::*clamp)(double) const, void (S::*set)(double)) {
    return [&s, clamp, set](double v) { (s.*set)((s.*clamp)(v)); };
  };
  b.scrub("Pan X",
          bindEdit<double>(
              s, "Recording Pan", [&s] { return s.recordingOffsetX(); },
              pan(&S::clampedRecordingOffsetX, &S::setRecordingOffsetX)),
          -1, 1, "%.2f", "", 0.003, "recordingOffsetX");
  b.scrub("Pan Y",
          bindEdit<double>(
              s, "Recording Pan", [&s] { return s.recordingOffsetY(); },
              pan(&S::clampedRecordingOffsetY, &S::setRecordingOffsetY)),
          -1, 1, "%.2f", "", 0.003, "recordingOffsetY");

  b.section("Cursor");
  b.toggle("Show cursor", bindSetting(s, "Cursor", &S::showCursor, &S::setShowCursor), "showCursor");
  b.toggle("Smooth movement",
           bindSetting(s, "Smooth Cursor", &S::smoothCursorMovement, &S::setSmoothCursorMovement),
           "smoothCursorMovement");
  b.slider("Size", bindSetting(s, "Cursor Size", &S::cursorSize, &S::setCursorSize), 0.5, 3, "%.1f", "x", 1,
           "cursorSize");

  b.section("Clicks");
  static const char* const effects[] = {"none", "highlight", "ripple"};
  b.choice(
      "Effect", {"None", "Highlight", "Ripple"},
      [&s] {
        for (int i = 0; i < 3; ++i)
          if (s.clickEffect() == effects[i]) return i;
        return -1;
      },
      [&s](int i) { s.edit("Click Effect", [&] { s.setClickEffect(effects[i]); }); }, "clickEffect");
  b.color("Color", bindSetting(s, "Click Color", &S::clickEffectColor, &S::setClickEffectColor),
          "clickEffectColor");
  b.slider("Size", bindSetting(s, "Click Size", &S::clickEffectSize, &S::setClickEffectSize), 10, 100, "%.0f",
           " pt", 1, "clickEffectSize");
  b.slider("Sound", bindSetting(s, "Click Sound", &S::clickSoundVolume, &S::setClickSoundVolume), 0, 1,
           "%.0f", "%", 100, "clickSoundVolume");
  b.info("Recorded", [&s] {
    const auto markers = s.clickMarkers();
    const auto off =
        std::count_if(markers.begin(), markers.end(), [](const auto& m) { return !m.isEnabled; });
    if (markers.empty()) return QString("No clicks");
    const QString clicks =
        markers.size() == 1 ? QString("1 click") : QString("%1 clicks").arg(markers.size());
    return off ? QString("%1, %2 turned off").arg(clicks).arg(off) : clicks;
  });
  QPushButton* allOn = b.button(
      "Turn All Clicks On", [&s] { s.edit("Turn Clicks On", [&] { s.setDisabledClickTimes({}); }); },
      "disabledClickTimes");
  b.onRefresh([&s, allOn] { allOn->setEnabled(!s.disabledClickTimes().empty()); });

  b.section("Keystrokes");
  b.toggle("Show keystrokes", bindSetting(s, "Keystrokes", &S::showKeystrokes, &S::setShowKeystrokes),
           "showKeystrokes");
  b.slider(
      "Duration",
      bindSetting(s, "Keystroke Duration", &S::keystrokeDisplayDuration, &S::setKeystrokeDisplayDuration),
      0.5, 5, "%.1f", " s", 1, "keystrokeDisplayDuration");

  b.section("Auto Zoom");
  b.toggle(
      "Zoom in on clicks",
      bindEdit<bool>(
          s, "Auto Zoom", [&s] { return s.autoZoomEnabled(); }, [&s](bool on) { s.setZoomOnClicks(on); }),
      "autoZoomEnabled");
  b.slider("Scale", bindSetting(s, "Auto Zoom Scale", &S::autoZoomScale, &S::setAutoZoomScale), 1.25, 4,
           "%.2f", "x", 1, "autoZoomScale");
  b.slider("Duration", bindSetting(s, "Auto Zoom Duration", &S::autoZoomDuration, &S::setAutoZoomDuration),
           0.5, 5, "%.1f", " s", 1, "autoZoomDuration");
  QPushButton* regenerate = b.button("Regenerate Zooms", [&s] { s.generateAutoZoom(); });
  regenerate->setObjectName("regenerateAutoZoom");
  regenerate->setToolTip("Replaces the zoom regions with one for each click that is turned on");
}

void buildCameraSections(SectionBuilder& b) {
  EditorState& s = b.state;
  b.section("Camera");
  b.toggle("Show camera", bindSetting(s, "Camera", &S::showWebcam, &S::setShowWebcam), "showWebcam");
  static const char* const shapes[] = {"square", "horizontal", "vertical", "original"};
  b.choice(
      "Shape", {"Square", "Wide", "Tall", "Original"},
      [&s] {
        for (int i = 0; i < 4; ++i)
          if (s.webcamShape() == shapes[i]) return i;
        return 0;  // any other text draws a square
      },
      [&s](int i) { s.edit("Camera Shape", [&] { s.setWebcamShape(shapes[i]); }); }, "webcamShape");
  b.slider("Size", bindSetting(s, "Camera Size", &S::webcamSize, &S::setWebcamSize), 0.1, 0.5, "%.0f", "%",
           100, "webcamSize");
  b.slider("Corners", bindSetting(s, "Camera Corners", &S::webcamCornerRadius, &S::setWebcamCornerRadius), 0,
           0.5, "%.0f", "%", 100, "webcamCornerRadius");
  b.slider("Opacity", bindSetting(s, "Camera Opacity", &S::webcamBaseOpacity, &S::setWebcamBaseOpacity), 0, 1,
           "%.0f", "%", 100, "webcamBaseOpacity");
  b.scrub("Position X", bindSetting(s, "Camera Position", &S::webcamPositionX, &S::setWebcamPositionX), 0, 1,
          "%.2f", "", 0.003, "webcamPositionX");
  b.scrub("Position Y", bindSetting(s, "Camera Position", &S::webcamPositionY, &S::setWebcamPositionY), 0, 1,
          "%.2f", "", 0.003, "webcamPositionY");

  b.section("Border");
  b.toggle("Show border",
           bindSetting(s, "Camera Border", &S::webcamBorderEnabled, &S::setWebcamBorderEnabled),
           "webcamBorderEnabled");
  auto bordered = [&s] { return s.webcamBorderEnabled(); };
  b.showWhen(
      b.slider("Width", bindSetting(s, "Border Width", &S::webcamBorderWidth, &S::setWebcamBorderWidth), 0,
               10, "%.1f", " px", 1, "webcamBorderWidth"),
      bordered);
  b.showWhen(
      b.color("Color", bindHexColor(s, "Border Color", &S::webcamBorderColorHex, &S::setWebcamBorderColorHex),
              "webcamBorderColorHex"),
      bordered);
  b.showWhen(b.slider("Opacity",
                      bindSetting(s, "Border Opacity", &S::webcamBorderOpacity, &S::setWebcamBorderOpacity),
                      0, 1, "%.0f", "%", 100, "webcamBorderOpacity"),
             bordered);

  b.section("Framing");
  b.slider("Zoom", bindSetting(s, "Camera Zoom", &S::webcamZoom, &S::setWebcamZoom), 1, 3, "%.2f", "x", 1,
           "webcamZoom");
  b.scrub("Focus X",
          bindEdit<double>(
              s, "Camera Focus", [&s] { return s.webcamFocusX(); },
              [&s](double v) { s.setWebcamFocusX(s.clampedWebcamFocusX(v)); }),
          0, 1, "%.2f", "", 0.003, "webcamFocusX");
  b.scrub("Focus Y",
          bindEdit<double>(
              s, "Camera Focus", [&s] { return s.webcamFocusY(); },
              [&s](double v) { s.setWebcamFocusY(s.clampedWebcamFocusY(v)); }),
          0, 1, "%.2f", "", 0.003, "webcamFocusY");
  b.toggle("Mirror", bindSetting(s, "Mirror Camera", &S::webcamMirrored, &S::setWebcamMirrored),
           "webcamMirrored");

  // The filter with its background picture and the copy's progress.
  auto* filter = new CameraInspectorDetail(s, b.context.chooseImage, b.body);
  b.body->layout()->addWidget(filter);
}

void buildAudioChannelSections(SectionBuilder& b, bool microphone) {
  EditorState& s = b.state;
  b.section(microphone ? "Microphone" : "System Audio");
  b.info("File", [&s, microphone] { return fileName(microphone ? s.micAudioURL() : s.systemAudioURL()); });
  if (microphone) {
    b.slider("Level", bindSetting(s, "Microphone Level", &S::micVolume, &S::setMicVolume), 0, 2, "%.0f", "%",
             100, "micVolume");
    b.toggle("Mute", bindSetting(s, "Mute Microphone", &S::micMuted, &S::setMicMuted), "micMuted");
    buildDucking(
        b, AudioTrackRef::mic(), [&s] { return s.micAutoDuck(); },
        [&s](std::optional<AutoDuck> d) { s.setMicAutoDuck(std::move(d)); }, "micAutoDuck");
  } else {
    b.slider("Level", bindSetting(s, "System Audio Level", &S::systemAudioVolume, &S::setSystemAudioVolume),
             0, 2, "%.0f", "%", 100, "systemAudioVolume");
    b.toggle("Mute", bindSetting(s, "Mute System Audio", &S::systemMuted, &S::setSystemMuted), "systemMuted");
    buildDucking(
        b, AudioTrackRef::systemAudio(), [&s] { return s.systemAudioAutoDuck(); },
        [&s](std::optional<AutoDuck> d) { s.setSystemAudioAutoDuck(std::move(d)); }, "systemAudioAutoDuck");
  }
}

}  // namespace korvane::ui::inspector
