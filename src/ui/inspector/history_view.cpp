#include "ui/inspector/history_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "render/wallpaper_presets.h"
#include "ui/editorwindow/palette.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

namespace {

// A stored value as a short text: numbers to three decimals, lists by their
// length, records as "set".
QString valueText(const json::Json& value) {
  if (value.is_null()) return "none";
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_number()) {
    const double v = value.get<double>();
    QString text = QString::number(std::round(v * 1000) / 1000, 'f', 3);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text;
  }
  if (value.is_string()) {
    QString text = QString::fromStdString(value.get<std::string>());
    return text.size() > 40 ? text.left(39) + QString::fromUtf8("\u2026") : text;
  }
  if (value.is_array()) return value.size() == 1 ? QString("1 item") : QString("%1 items").arg(value.size());
  return "set";
}

// How the inspector shows a setting: its label there (with its section where
// the label alone would be ambiguous) and its value as the control shows it.
struct SettingLook {
  const char* key;
  const char* label;
  const char* format = nullptr;  // printf format of a number; nothing for other values
  const char* suffix = "";
  double multiplier = 1;
  // Names for stored texts ("horizontal" → "Wide"), alternating raw and shown.
  std::vector<const char*> names = {};
  // For lists: one item, many items.
  const char* one = nullptr;
  const char* many = nullptr;
};

const std::vector<SettingLook>& settingLooks() {
  static const std::vector<SettingLook> looks = {
      {"backgroundType",
       "Background type",
       nullptr,
       "",
       1,
       {"color", "Color", "gradient", "Gradient", "image", "Wallpaper"}},
      {"backgroundPadding", "Padding", "%.0f", "%", 100},
      {"wallpaperPresetID", "Wallpaper"},
      {"customWallpaperPath", "Background picture"},
      {"backgroundColorHex", "Background color"},
      {"gradientColor1Hex", "Gradient start"},
      {"gradientColor2Hex", "Gradient end"},
      {"shadowIntensity", "Shadow", "%.0f", "%", 100},
      {"shadowBlur", "Shadow blur", "%.0f", " pt"},
      {"windowCornerRadius", "Corners", "%.0f", " pt"},
      {"recordingOffsetX", "Recording pan X", "%.2f"},
      {"recordingOffsetY", "Recording pan Y", "%.2f"},
      {"recordingZoom", "Recording zoom", "%.2f", "x"},
      {"recordingPositionX", "Recording position X", "%.2f"},
      {"recordingPositionY", "Recording position Y", "%.2f"},
      {"aspectRatio", "Aspect ratio"},
      {"cursorSize", "Cursor size", "%.1f", "x"},
      {"showCursor", "Show cursor"},
      {"smoothCursorMovement", "Smooth cursor movement"},
      {"clickEffect",
       "Click effect",
       nullptr,
       "",
       1,
       {"none", "None", "highlight", "Highlight", "ripple", "Ripple"}},
      {"clickEffectColorHex", "Click color"},
      {"clickEffectSize", "Click size", "%.0f", " pt"},
      {"clickSoundVolume", "Click sound", "%.0f", "%", 100},
      {"webcamShape",
       "Camera shape",
       nullptr,
       "",
       1,
       {"square", "Square", "horizontal", "Wide", "vertical", "Tall", "original", "Original"}},
      {"showKeystrokes", "Show keystrokes"},
      {"keystrokeDisplayDuration", "Keystroke duration", "%.1f", " s"},
      {"showTranscript", "Show captions"},
      {"transcriptBackgroundColorHex", "Caption background"},
      {"transcriptBackgroundOpacity", "Caption opacity", "%.0f", "%", 100},
      {"transcriptBackgroundCornerRadius", "Caption corners", "%.0f", "%", 100},
      {"transcriptTextColorHex", "Caption text color"},
      {"transcriptFontSize", "Caption font size", "%.1f", "%", 100},
      {"transcriptPositionX", "Caption position X", "%.2f"},
      {"transcriptPositionY", "Caption position Y", "%.2f"},
      {"showWebcam", "Show camera"},
      {"webcamSize", "Camera size", "%.0f", "%", 100},
      {"webcamCornerRadius", "Camera corners", "%.0f", "%", 100},
      {"webcamBorderEnabled", "Camera border"},
      {"webcamBorderWidth", "Camera border width", "%.1f", " px"},
      {"webcamBorderColorHex", "Camera border color"},
      {"webcamBorderOpacity", "Camera border opacity", "%.0f", "%", 100},
      {"webcamPositionX", "Camera position X", "%.2f"},
      {"webcamPositionY", "Camera position Y", "%.2f"},
      {"webcamBaseOpacity", "Camera opacity", "%.0f", "%", 100},
      {"webcamZoom", "Camera zoom", "%.2f", "x"},
      {"webcamFocusX", "Camera focus X", "%.2f"},
      {"webcamFocusY", "Camera focus Y", "%.2f"},
      {"webcamMirrored", "Mirror camera"},
      {"webcamFilter",
       "Camera filter",
       nullptr,
       "",
       1,
       {"none", "None", "removeBackground", "Remove Background", "blurBackground", "Blur Background",
        "imageBackground", "Image Background", "blackAndWhite", "Black & White"}},
      {"webcamBackgroundImagePath", "Camera background picture"},
      {"disabledClickTimes", "Clicks turned off", nullptr, "", 1, {}, "1 click", "%1 clicks"},
      {"timelineHeaderWidth", "Timeline header width", "%.0f", " pt"},
      {"autoZoomScale", "Auto zoom scale", "%.2f", "x"},
      {"autoZoomDuration", "Auto zoom duration", "%.1f", " s"},
      {"micVolume", "Microphone level", "%.0f", "%", 100},
      {"systemAudioVolume", "System audio level", "%.0f", "%", 100},
      {"micMuted", "Mute microphone"},
      {"systemMuted", "Mute system audio"},
      {"micGainRegions", "Microphone gain", nullptr, "", 1, {}, "1 region", "%1 regions"},
      {"systemGainRegions", "System audio gain", nullptr, "", 1, {}, "1 region", "%1 regions"},
      {"bgMusicVolume", "Music level", "%.0f", "%", 100},
      {"bgMusicMuted", "Mute music"},
      {"bgMusicFilename", "Music file"},
      {"micAutoDuck", "Microphone ducking"},
      {"systemAudioAutoDuck", "System audio ducking"},
      {"cameraPositions", "Camera positions", nullptr, "", 1, {}, "1 position", "%1 positions"},
      {"zoomRegions", "Zoom regions", nullptr, "", 1, {}, "1 region", "%1 regions"},
      {"trimRegions", "Trims", nullptr, "", 1, {}, "1 trim", "%1 trims"},
      {"speedRegions", "Speed regions", nullptr, "", 1, {}, "1 region", "%1 regions"},
      {"annotations", "Annotations", nullptr, "", 1, {}, "1 annotation", "%1 annotations"},
      {"codeTypingRegions", "Code typing", nullptr, "", 1, {}, "1 region", "%1 regions"},
      {"musicRegions", "Music", nullptr, "", 1, {}, "1 region", "%1 regions"},
  };
  return looks;
}

const SettingLook* lookOf(const std::string& key) {
  for (const SettingLook& look : settingLooks())
    if (key == look.key) return &look;
  return nullptr;
}

// A setting's value as the inspector shows it; `record` is the whole record
// the value comes from.
QString shownValue(const std::string& key, const json::Json& value, const json::Json& record) {
  const SettingLook* look = lookOf(key);
  if (!look) return valueText(value);
  if (value.is_null()) {
    if (key.ends_with("AutoDuck")) return "off";
    return "none";
  }
  if (look->format && value.is_number())
    return QString::asprintf(look->format, value.get<double>() * look->multiplier) + look->suffix;
  if (look->one && value.is_array())
    return value.size() == 1 ? QString(look->one) : QString(look->many).arg(value.size());
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (key == "wallpaperPresetID") {
      if (const render::WallpaperPreset* preset = render::findWallpaperPreset(text))
        return QString::fromStdString(preset->name);
    }
    if (key == "backgroundType" && text == "image" && record.contains("customWallpaperPath") &&
        record.at("customWallpaperPath").is_string())
      return "Image";
    for (std::size_t i = 0; i + 1 < look->names.size(); i += 2)
      if (text == look->names[i]) return look->names[i + 1];
    // A file by its name, as the inspector's rows show it.
    if (key.ends_with("Path") || key == "bgMusicFilename")
      return QString::fromStdString(std::filesystem::path(text).filename().string());
  }
  if (value.is_object() && key.ends_with("AutoDuck")) return "on";
  return valueText(value);
}

// Rows as tall as their texts need, wrapped at the width of their columns:
// the tree's own rows keep one line's height and cut the rest off.
class WrappingDelegate : public QStyledItemDelegate {
 public:
  explicit WrappingDelegate(QTreeWidget* tree) : QStyledItemDelegate(tree), tree_(tree) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const int width = tree_->header()->sectionSize(index.column()) - 8;
    if (width <= 0) return size;
    const QRect needed =
        QFontMetrics(option.font)
            .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, index.data().toString());
    size.setHeight(std::max(size.height(), needed.height() + 4));
    return size;
  }

 private:
  QTreeWidget* tree_;
};

}  // namespace

QString settingLabel(const std::string& key) {
  if (const SettingLook* look = lookOf(key)) return look->label;
  QString label;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool upper = c >= 'A' && c <= 'Z';
    // "clickEffectColorHex" → "Click effect color"; "bgMusicVolume" → "Background music volume".
    if (i > 0 && upper && !(key[i - 1] >= 'A' && key[i - 1] <= 'Z')) label += ' ';
    label += upper && i > 0 ? QChar(c).toLower() : QChar(c);
  }
  if (label.endsWith(" hex")) label.chop(4);
  if (label.endsWith(" i d")) label = label.chopped(4) + " ID";
  if (label.startsWith("bg ")) label = "background " + label.mid(3);
  if (!label.isEmpty()) label[0] = label[0].toUpper();
  return label;
}

namespace {

// A project as a compare reads it: what it plays and shows, in its stored form. Left out are the
// identifiers of region records, which a load gives anew (every zoom region and annotation, and a
// code-typing region whose stored one is no identifier), so that two loads of one file compare
// equal; and, beside music regions, the single music file, which then only mirrors a region's file
// and plays nothing of its own.
json::Json comparedForm(const ProjectData& project) {
  json::Json stored = project.toJson();
  for (auto& [key, value] : stored.items()) {
    if (!value.is_array()) continue;
    for (json::Json& record : value)
      if (record.is_object()) record.erase("id");
  }
  if (!project.musicRegions.empty()) stored.erase("bgMusicFilename");
  return stored;
}

}  // namespace

std::vector<SettingDifference> projectDifferences(const ProjectData& a, const ProjectData& b) {
  const json::Json ja = comparedForm(a);
  const json::Json jb = comparedForm(b);
  std::vector<SettingDifference> differences;
  std::set<std::string> keys;
  for (auto it = ja.begin(); it != ja.end(); ++it) keys.insert(it.key());
  for (auto it = jb.begin(); it != jb.end(); ++it) keys.insert(it.key());
  for (const std::string& key : keys) {
    if (key == "version") continue;
    const json::Json va = ja.contains(key) ? ja.at(key) : json::Json();
    const json::Json vb = jb.contains(key) ? jb.at(key) : json::Json();
    if (va == vb) continue;
    QString from = shownValue(key, va, ja);
    QString to = shownValue(key, vb, jb);
    // A number may differ by less than the inspector shows: it is told
    // closer; lists of the same length differ in their items.
    if (from == to && va.is_number() && vb.is_number()) {
      const SettingLook* look = lookOf(key);
      const double multiplier = look ? look->multiplier : 1;
      const QString suffix = look ? look->suffix : "";
      from = valueText(json::Json(va.get<double>() * multiplier)) + suffix;
      to = valueText(json::Json(vb.get<double>() * multiplier)) + suffix;
    }
    if (from == to) from = "changed", to = "changed";
    differences.push_back({settingLabel(key), from, to});
  }
  return differences;
}

QString versionMoment(std::filesystem::file_time_type date) {
  if (date == std::filesystem::file_time_type::min()) return "Unknown date";
  const auto since = std::chrono::file_clock::to_sys(date).time_since_epoch();
  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return QLocale().toString(when, "d MMMM yyyy 'at' HH:mm:ss");
}

HistoryView::HistoryView(EditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("historyView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* title = new QLabel("Version History", this);
  QFont font = title->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  layout->addWidget(title);
  layout->addWidget(captionLabel(
      "A version is kept each time the project is saved. Restoring one can be undone.", this, false));

  list_ = new QListWidget(this);
  list_->setObjectName("versionList");
  list_->setAlternatingRowColors(true);
  QFont small = list_->font();
  small.setPixelSize(11);
  list_->setFont(small);
  list_->setWordWrap(true);
  layout->addWidget(list_, 3);
  empty_ = captionLabel("No versions yet. Save the project to keep its first version.", this, false);
  empty_->setObjectName("noVersions");
  layout->addWidget(empty_);

  heading_ = new QLabel(this);
  heading_->setObjectName("comparisonHeading");
  heading_->setFont(small);
  heading_->setWordWrap(true);
  layout->addWidget(heading_);
  differences_ = new QTreeWidget(this);
  differences_->setObjectName("versionDifferences");
  differences_->setColumnCount(3);
  differences_->setHeaderLabels({"Setting", "Version", "Now"});
  differences_->setRootIsDecorated(false);
  differences_->setFont(small);
  // The columns share the width and a text that does not fit goes on to
  // another line rather than being cut off.
  differences_->setWordWrap(true);
  differences_->setUniformRowHeights(false);
  differences_->header()->setStretchLastSection(false);
  differences_->header()->setSectionResizeMode(QHeaderView::Stretch);
  differences_->setItemDelegate(new WrappingDelegate(differences_));
  connect(differences_->header(), &QHeaderView::sectionResized, differences_,
          [tree = differences_] { tree->doItemsLayout(); });
  layout->addWidget(differences_, 2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  restore_ = new QPushButton("Restore This Version", this);
  restore_->setObjectName("restoreVersion");
  restore_->setFont(small);
  restore_->setEnabled(false);
  buttons->addWidget(restore_);
  layout->addLayout(buttons);

  connect(list_, &QListWidget::currentRowChanged, this, [this] { showComparison(); });
  connect(restore_, &QPushButton::clicked, this, &HistoryView::restoreSelected);
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    // A save keeps a version; the comparison is with the state as it stands.
    if (p == EditorState::Property::hasUnsavedChanges && isVisible()) reload();
  });
  // A save keeps its version after it has marked the project saved.
  connect(&state_, &EditorState::versionsChanged, this, [this] {
    if (isVisible()) reload();
  });
  for (auto signal :
       {&EditorState::canvasChanged, &EditorState::cursorChanged, &EditorState::captionStyleChanged,
        &EditorState::webcamChanged, &EditorState::audioMixChanged, &EditorState::regionsChanged})
    connect(&state_, signal, this, [this] {
      if (isVisible()) showComparison();
    });
  showEntries({});
}

void HistoryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

void HistoryView::reload() {
  if (job_.isValid()) job_.cancel();
  loading_ = true;
  const std::vector<EditorState::Version> versions = state_.listVersions();
  job_ = runJob(
      this, "version history",
      [versions](std::stop_token stop) {
        std::vector<Entry> entries;
        for (const EditorState::Version& version : versions) {
          if (stop.stop_requested()) break;
          Entry entry{version, false, nullptr, {}};
          try {
            entry.data = std::make_shared<const ProjectData>(readProjectFile(version.url));
            entry.readable = true;
          } catch (const std::exception&) {
            entry.summary = "Cannot be read";
          }
          entries.push_back(std::move(entry));
        }
        // Newest first: each is described by what it changed from the one after it.
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (!entries[i].readable) continue;
          const Entry* older = nullptr;
          for (std::size_t j = i + 1; j < entries.size() && !older; ++j)
            if (entries[j].readable) older = &entries[j];
          if (!older) {
            entries[i].summary = "Oldest version";
            continue;
          }
          const auto changes = projectDifferences(*older->data, *entries[i].data);
          if (changes.empty()) {
            entries[i].summary = "No setting changed";
          } else {
            QStringList names;
            for (std::size_t k = 0; k < changes.size() && k < 3; ++k) names << changes[k].label;
            entries[i].summary = names.join(", ");
            if (changes.size() > 3) entries[i].summary += QString(" and %1 more").arg(changes.size() - 3);
          }
        }
        return entries;
      },
      [this](JobOutcome<std::vector<Entry>> outcome) {
        // Replaced by a newer load, which ends the loading.
        if (outcome.cancelled()) return;
        loading_ = false;
        if (outcome.succeeded()) showEntries(std::move(*outcome.value));
        emit loaded();
      });
}

void HistoryView::showEntries(std::vector<Entry> entries) {
  const QString chosen =
      list_->currentRow() >= 0 && std::size_t(list_->currentRow()) < entries_.size()
          ? QString::fromStdString(entries_[std::size_t(list_->currentRow())].version.url.string())
          : QString();
  entries_ = std::move(entries);
  QSignalBlocker block(list_);
  list_->clear();
  int again = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    auto* item = new QListWidgetItem(versionMoment(e.version.date) + "\n" + e.summary, list_);
    item->setToolTip(QString::fromStdString(e.version.url.filename().string()));
    if (!e.readable) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    if (QString::fromStdString(e.version.url.string()) == chosen) again = int(i);
  }
  list_->setVisible(!entries_.empty());
  empty_->setVisible(entries_.empty());
  list_->setCurrentRow(again);
  showComparison();
}

void HistoryView::showComparison() {
  differences_->clear();
  const int row = list_->currentRow();
  const bool chosen = row >= 0 && std::size_t(row) < entries_.size() && entries_[std::size_t(row)].readable;
  restore_->setEnabled(chosen);
  differences_->setVisible(chosen);
  if (!chosen) {
    heading_->setText(entries_.empty() ? QString()
                                       : QString("Choose a version to compare it with the project."));
    return;
  }
  const Entry& e = entries_[std::size_t(row)];
  const auto changes = projectDifferences(*e.data, state_.currentProjectData());
  if (changes.empty()) {
    heading_->setText("This version has the same settings as the project now.");
    differences_->setVisible(false);
    return;
  }
  heading_->setText(QString("%1 %2 from the project now:")
                        .arg(changes.size())
                        .arg(changes.size() == 1 ? "setting differs" : "settings differ"));
  for (const SettingDifference& d : changes) {
    auto* item = new QTreeWidgetItem(differences_, {d.label, d.from, d.to});
    for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
  }
}

QMessageBox* showRestoreResult(QWidget* parent, const EditorState::RestoreResult& result,
                               const QString& moment) {
  if (result.complete()) return nullptr;
  auto* alert = new QMessageBox(parent ? parent->window() : nullptr);
  alert->setObjectName("restoreVersionAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QString::fromStdString(result.headline(moment.toStdString())));
  alert->setInformativeText(QString::fromStdString(result.explanation()));
  alert->addButton(QMessageBox::Ok);
  alert->open();
  return alert;
}

void HistoryView::restoreSelected() {
  const int row = list_->currentRow();
  if (row < 0 || std::size_t(row) >= entries_.size() || !entries_[std::size_t(row)].readable) return;
  const EditorState::Version version = entries_[std::size_t(row)].version;
  const EditorState::RestoreResult result = state_.restoreVersion(version.url);
  showRestoreResult(this, result, versionMoment(version.date));
  reload();
}

}  // namespace korvane::ui::inspector
