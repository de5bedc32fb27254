#include "ui/inspector/history_view.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <set>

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

}  // namespace

QString settingLabel(const std::string& key) {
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

std::vector<SettingDifference> projectDifferences(const ProjectData& a, const ProjectData& b) {
  const json::Json ja = a.toJson();
  const json::Json jb = b.toJson();
  std::vector<SettingDifference> differences;
  std::set<std::string> keys;
  for (auto it = ja.begin(); it != ja.end(); ++it) keys.insert(it.key());
  for (auto it = jb.begin(); it != jb.end(); ++it) keys.insert(it.key());
  for (const std::string& key : keys) {
    if (key == "version") continue;
    const json::Json va = ja.contains(key) ? ja.at(key) : json::Json();
    const json::Json vb = jb.contains(key) ? jb.at(key) : json::Json();
    if (va == vb) continue;
    QString from = valueText(va);
    QString to = valueText(vb);
    // Lists of the same length differ in their items.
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
  differences_->header()->setStretchLastSection(false);
  differences_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  differences_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  differences_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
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
  for (const SettingDifference& d : changes) new QTreeWidgetItem(differences_, {d.label, d.from, d.to});
}

void HistoryView::restoreSelected() {
  const int row = list_->currentRow();
  if (row < 0 || std::size_t(row) >= entries_.size() || !entries_[std::size_t(row)].readable) return;
  const std::filesystem::path url = entries_[std::size_t(row)].version.url;
  state_.restoreVersion(url);
  reload();
}

}  // namespace korvane::ui::inspector
