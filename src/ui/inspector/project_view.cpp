#include "ui/inspector/project_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "editor/package_files.h"
#include "jobs/job.h"
#include "model/left_out_pictures.h"
#include "ui/editorwindow/inspector_rows.h"
#include "ui/inspector/inspector_widgets.h"

namespace korvane::ui::inspector {

namespace {

// Where a line may break inside a file's name: U+200B, the zero-width space, after its dashes and
// dots. "bgmusic-3B83AABC.m4a" has no place to break otherwise (none before a digit), and is wider
// than a value of the narrowest inspector.
constexpr QChar kBreak(0x200B);

QString breakable(QString name) {
  for (qsizetype i = name.size() - 1; i > 0; --i)
    if (name[i - 1] == '-' || name[i - 1] == '.' || name[i - 1] == '_') name.insert(i, kBreak);
  return name;
}

QString fileText(const std::optional<std::filesystem::path>& path) {
  return path ? breakable(QString::fromStdString(path->filename().string())) : QString();
}

QLabel* valueLabel(const QString& text, const QString& name) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

ProjectView::ProjectView(EditorState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName("projectView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* title = new QLabel("Project", this);
  QFont font = title->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  layout->addWidget(title);
  // The facts scroll when the inspector is shorter than they are, rather than being squeezed
  // into rows too low for their lines.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("projectScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll, 1);
  auto* body = new QWidget;
  body->setObjectName("projectBody");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 4, 0);
  column->setSpacing(6);
  facts_ = new QWidget(body);
  // A grid rather than a form layout: a form gives its wrapped values the heights they need at
  // another width than the one they get, which cuts their last lines off in a narrow inspector.
  grid_ = new QGridLayout(facts_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(6);
  grid_->setVerticalSpacing(4);
  grid_->setColumnStretch(1, 1);
  column->addWidget(facts_);

  auto* section = new InspectorSection("Transcript", body);
  transcript_ = valueLabel({}, "transcriptState");
  section->addRow(transcript_);
  transcribe_ = new QPushButton("Transcribe Microphone", body);
  transcribe_->setObjectName("transcribe");
  QFont small = transcribe_->font();
  small.setPixelSize(11);
  transcribe_->setFont(small);
  connect(transcribe_, &QPushButton::clicked, this, [this] { state_.startTranscription(); });
  section->addRow(transcribe_);
  column->addWidget(section);
  column->addStretch(1);
  scroll->setWidget(body);

  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    using P = EditorState::Property;
    switch (p) {
      case P::projectName:
      case P::videoURL:
      case P::micAudioURL:
      case P::systemAudioURL:
      case P::webcamURL:
      case P::bgMusicURL:
      case P::recordedAt:
        refresh();
        break;
      default:
        break;
    }
  });
  connect(&state_, &EditorState::regionsChanged, this, &ProjectView::refresh);
  // What the recording's metadata tells (the pictures it left out) is known once it opened.
  connect(&state_, &EditorState::openingFinished, this, &ProjectView::refresh);
  // The package changes on disk with saves and with the filter's copies.
  connect(&state_, &EditorState::changed, this, [this](EditorState::Property p) {
    using P = EditorState::Property;
    if (p == P::hasUnsavedChanges || p == P::webcamURL ||
        (p == P::webcamFilterStatus &&
         state_.webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing))
      measurePackage();
  });
  connect(&state_.clock(), &PlaybackClock::durationChanged, this, &ProjectView::refresh);
  connect(&state_.transcriptEngine(), &TranscriptEngine::changed, this, &ProjectView::refresh);
  refresh();
  measurePackage();
}

QString ProjectView::fact(const QString& label) const {
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const auto widgetAt = [&](int column) {
      QLayoutItem* item = grid_->itemAtPosition(row, column);
      return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    };
    QLabel* name = widgetAt(0);
    QLabel* value = widgetAt(1);
    if (name && value && name->text() == label) return value->text().remove(kBreak);
  }
  return {};
}

void ProjectView::probeMovie() {
  const std::optional<std::filesystem::path> file = state_.videoURL();
  if (file == probedFile_) return;
  probedFile_ = file;
  movie_.reset();
  probed_ = !file;
  if (!file) return;
  runJob(
      this, "project facts", [path = *file] { return media::probe(path); },
      [this, path = *file](JobOutcome<media::Result<media::MediaInfo>> outcome) {
        if (probedFile_ != path) return;
        if (outcome.succeeded() && outcome.value->ok()) movie_ = **outcome.value;
        probed_ = true;
        refresh();
        emit probeFinished();
      });
}

namespace {

// The bytes of the regular files under `folder` (links not followed).
std::uintmax_t folderSize(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) {
      const std::uintmax_t size = it->file_size(ignored);
      if (!ignored) total += size;
    }
  }
  return total;
}

QString bytesText(std::uintmax_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

}  // namespace

void ProjectView::measurePackage() {
  if (measuring_) {
    measureAgain_ = true;
    return;
  }
  measuring_ = true;
  measureAgain_ = false;
  const EditorState::OwnFiles own = state_.ownFiles();
  runJob(
      this, "package size",
      [package = state_.sessionDirectory(), history = state_.historyDirectory(), own] {
        PackageSize size;
        size.total = folderSize(package);
        size.historyOnly = folderSize(history) + totalSize(own.keptOnlyByHistory);
        size.filterCopies = totalSize(own.filterCopies);
        return size;
      },
      [this](JobOutcome<PackageSize> outcome) {
        measuring_ = false;
        if (outcome.succeeded()) size_ = *outcome.value;
        measured_ = true;
        if (measureAgain_) {
          measurePackage();
          return;
        }
        refresh();
        emit measureFinished();
      });
}

void ProjectView::refresh() {
  probeMovie();
  while (QLayoutItem* item = grid_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  int rows = 0;
  auto add = [this, &rows](const QString& label, const QString& value, const char* name) {
    if (value.isEmpty()) return;
    QLabel* key = rowLabel(label, nullptr, 0);
    key->setMinimumWidth(72);
    grid_->addWidget(key, rows, 0, Qt::AlignLeft | Qt::AlignTop);
    grid_->addWidget(valueLabel(value, name), rows, 1);
    ++rows;
  };
  add("Name", QString::fromStdString(state_.projectName()), "projectName");
  add("Location", QString::fromStdString(state_.sessionDirectory().parent_path().string()),
      "projectLocation");
  if (state_.recordedAt())
    add("Recorded", QLocale().toString(*state_.recordedAt(), QLocale::LongFormat), "recordedAt");
  add("Length",
      state_.clock().duration() > 0
          ? QString::fromStdString(EditorState::formatTime(state_.clock().duration()))
          : "—",
      "length");
  if (const media::TrackInfo* video = movie_ ? movie_->firstVideoTrack() : nullptr) {
    add("Size", QString("%1 × %2").arg(video->width).arg(video->height), "pictureSize");
    // The rate the recording was made at, which its movie declares; a movie whose pictures
    // came irregularly (a still screen sends none) has a lower average.
    const double rate = video->declaredFrameRate > 0 ? video->declaredFrameRate : video->frameRate;
    if (rate > 0) add("Frame rate", QString::number(std::round(rate * 100) / 100) + " fps", "frameRate");
  } else if (probed_ && state_.videoURL()) {
    add("Size", "The movie's headers cannot be read", "pictureSize");
  }
  if (const auto& left = state_.leftOutPictures(); left && left->count > 0) {
    add("Left out", QString::fromStdString(leftOutCount(*left)) + " (the machine was busy)",
        "leftOutPictures");
  }
  add("Screen", state_.videoURL() ? fileText(state_.videoURL()) : "None", "screenFile");
  add("Microphone", state_.micAudioURL() ? fileText(state_.micAudioURL()) : "None", "micFile");
  add("System audio", state_.systemAudioURL() ? fileText(state_.systemAudioURL()) : "None", "systemFile");
  add("Camera", state_.webcamURL() ? fileText(state_.webcamURL()) : "None", "cameraFile");
  QStringList music;
  for (const BGMusicRegionModel& region : state_.musicRegions()) {
    const QString name = breakable(QString::fromStdString(region.fileURL.filename().string()));
    if (!music.contains(name)) music << name;
  }
  if (music.isEmpty() && state_.bgMusicURL()) music << fileText(state_.bgMusicURL());
  add("Music", music.isEmpty() ? QString("None") : music.join("\n"), "musicFiles");
  if (size_) {
    add("Package",
        size_->historyOnly > 0 ? QString("%1, of which the version history alone keeps %2")
                                     .arg(bytesText(size_->total), bytesText(size_->historyOnly))
                               : bytesText(size_->total),
        "packageSize");
    if (state_.webcamURL())
      add("Filter copies", size_->filterCopies > 0 ? bytesText(size_->filterCopies) : QString("None"),
          "filterCopies");
  }

  const TranscriptEngine& engine = state_.transcriptEngine();
  QString text;
  if (engine.isTranscribing()) {
    text = QString("Transcribing… %1%").arg(int(std::floor(engine.fractionDone() * 100)));
  } else if (engine.error()) {
    text = QString::fromStdString(*engine.error());
  } else if (const auto& t = engine.transcript()) {
    const auto count = [](std::size_t n, const char* one, const char* many) {
      return n == 1 ? QString("1 %1").arg(one) : QString("%1 %2").arg(n).arg(many);
    };
    text = count(t->captionCount(), "segment", "segments");
    // The words of the texts as corrected, not those the recogniser heard.
    if (const std::size_t words = t->wordCount(); words > 0) text += ", " + count(words, "word", "words");
    if (!t->language.empty()) text += QString(" (%1)").arg(QString::fromStdString(t->language));
  } else {
    text = state_.micAudioURL() ? "Not transcribed yet" : "No microphone recording to transcribe";
  }
  transcript_->setText(text);
  transcribe_->setVisible(state_.micAudioURL().has_value());
  transcribe_->setEnabled(!engine.isTranscribing());
  transcribe_->setText(engine.transcript() ? "Transcribe Again" : "Transcribe Microphone");
}

}  // namespace korvane::ui::inspector
