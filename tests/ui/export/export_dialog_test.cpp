// The export sheet: its defaults and tables, the proposed file names, the
// information lines, and its runs (complete, cancelled, failed), with the
// real exporters on a small recording.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_fixture.h"
#include "editor/webcam_filter_processor.h"
#include "support/private_session_bus.h"
#include "ui/editorwindow/window_fixture.h"
#include "ui/export/export_dialog_view.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;
using ui::ExportDialogView;

struct Project {
  TempDir dir;
  std::unique_ptr<OpenedEditor> editor;
  std::vector<std::string> proposed;  // names the sheet proposed
  std::optional<fs::path> reveal;
  std::optional<QString> revealFails;  // set: showing in the file manager fails with this

  // `prepare` adds files to the recording's folder before it is opened.
  explicit Project(bool withVideo = true, double seconds = 2.0,
                   const std::function<void(const fs::path& recording)>& prepare = {}) {
    const fs::path recording = dir / "Demo.take2" / "recording";
    fs::create_directories(recording);
    if (withVideo) writeMovie(recording / "channel-2-display-0.mp4", seconds);
    if (prepare) prepare(recording);
    editor = openEditor(dir / "Demo.take2");
  }
  EditorState& state() { return *editor->state; }

  // A sheet whose save dialog answers `destination` (nothing: cancelled).
  std::unique_ptr<ExportDialogView> sheet(
      std::optional<std::string> destination = std::nullopt,
      const std::function<void(ExportDialogView::Services&)>& adjust = {}) {
    ExportDialogView::Services services;
    services.chooseDestination = [this, destination](const ui::ExportFormat&, const std::string& name) {
      proposed.push_back(name);
      return destination ? std::optional<fs::path>(dir / *destination) : std::nullopt;
    };
    services.revealFile = [this](const fs::path& file, const std::function<void(const QString&)>& failed) {
      reveal = file;
      if (revealFails) failed(*revealFails);
    };
    if (adjust) adjust(services);
    auto view = std::make_unique<ExportDialogView>(state(), nullptr, services);
    view->show();
    return view;
  }
};

template <class T = QWidget>
T* part(ExportDialogView& view, const char* name) {
  T* found = view.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

std::string label(ExportDialogView& view, const char* name) {
  QLabel* line = part<QLabel>(view, name);
  return line && line->isVisible() ? line->text().toStdString() : std::string();
}

int page(ExportDialogView& view) {
  return view.findChild<QStackedWidget*>()->currentIndex();
}

TEST(ExportDialog, EveryPresentationStartsFromTheDefaults) {
  Project project;
  {
    auto first = project.sheet();
    first->setSelectedFormat("GIF");
    first->setSelectedResolution("4K");
    part<QCheckBox>(*first, "includeCursor")->setChecked(false);
  }
  auto view = project.sheet();
  EXPECT_EQ(view->selectedFormat(), "MP4");
  EXPECT_EQ(view->selectedResolution(), "1080p");
  EXPECT_EQ(view->selectedFPS(), 60);
  EXPECT_TRUE(view->includeWebcam() && view->includeCursor() && view->includeMicAudio());
  EXPECT_EQ(part<QComboBox>(*view, "formatPicker")->currentText().toStdString(), "MP4 (H.264)");
  EXPECT_EQ(part<QComboBox>(*view, "resolutionPicker")->currentText().toStdString(), "1080p");
  EXPECT_TRUE(part<QAbstractButton>(*view, "fps60")->isChecked());
  EXPECT_EQ(label(*view, "outputLine"), "Output: 1920\u00D71080");
  EXPECT_EQ(page(*view), 0);
  EXPECT_TRUE(part<QPushButton>(*view, "exportButton")->isEnabled());
  EXPECT_TRUE(part<QCheckBox>(*view, "includeCursor")->isEnabled());
}

// A switch for a webcam or a microphone the recording does not have would be a promise the
// export cannot keep (shown ticked, it said the webcam would be included): it is not shown.
// With the movie or the sound it is there, ticked and free to change, in the formats that use it.
TEST(ExportDialog, TheWebcamAndMicrophoneSwitchesShowOnlyWhatTheRecordingHas) {
  struct Case {
    bool webcam, microphone;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "webcam " << c.webcam << ", microphone " << c.microphone);
    Project project(true, 1.0, [&](const fs::path& recording) {
      if (c.webcam) writeMovie(recording / "channel-4-webcam-0.mp4", 1.0);
      if (c.microphone) writeAudio(recording / "channel-3-microphone-0.m4a", 1.0);
    });
    auto view = project.sheet();
    QCheckBox* webcam = part<QCheckBox>(*view, "includeWebcam");
    QCheckBox* microphone = part<QCheckBox>(*view, "includeMicAudio");
    EXPECT_EQ(webcam->isVisible(), c.webcam);
    EXPECT_EQ(microphone->isVisible(), c.microphone);
    EXPECT_TRUE(part<QCheckBox>(*view, "includeCursor")->isVisible());
    for (QCheckBox* shown : {webcam, microphone}) {
      if (!shown->isVisible()) continue;
      EXPECT_TRUE(shown->isEnabled() && shown->isChecked()) << shown->text().toStdString();
    }
    view->setSelectedFormat("GIF");
    EXPECT_EQ(webcam->isVisible(), c.webcam);
    EXPECT_FALSE(microphone->isVisible());
  }
}

TEST(ExportDialog, FormatsSizesAndFrameRates) {
  std::vector<std::string> labels;
  for (const ui::ExportFormat& f : ui::exportFormats()) labels.push_back(f.tag + "=" + f.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"MP4=MP4 (H.264)", "GIF=GIF", "FCPXML=Final Cut Pro XML"}));

  // The Part's heights; widths follow the project's aspect ratio, even.
  const auto sizes = [](double aspect) {
    std::vector<std::string> out;
    for (const ui::ExportResolution& r : ui::resolutionOptions(aspect))
      out.push_back(r.name + " " + std::to_string(r.width) + "x" + std::to_string(r.height));
    return out;
  };
  EXPECT_EQ(sizes(16.0 / 9.0), (std::vector<std::string>{"720p 1280x720", "1080p 1920x1080",
                                                         "1440p 2560x1440", "4K 3840x2160"}));
  EXPECT_EQ(sizes(9.0 / 16.0),
            (std::vector<std::string>{"720p 406x720", "1080p 608x1080", "1440p 810x1440", "4K 1216x2160"}));
  EXPECT_EQ(sizes(1.0),
            (std::vector<std::string>{"720p 720x720", "1080p 1080x1080", "1440p 1440x1440", "4K 2160x2160"}));

  Project project;
  project.state().setAspectRatio(AspectRatioOption::nineBySixteen);
  auto view = project.sheet();
  EXPECT_EQ(label(*view, "outputLine"), "Output: 608\u00D71080");
  view->setSelectedResolution("4K");
  EXPECT_EQ(label(*view, "outputLine"), "Output: 1216\u00D72160");

  // Rates snap to what the format offers: never a GIF at 60.
  view->setSelectedFormat("GIF");
  EXPECT_EQ(view->selectedFPS(), 30);
  for (const char* name : {"fps10", "fps15", "fps20", "fps30"})
    EXPECT_NE(view->findChild<QAbstractButton*>(name), nullptr);
  EXPECT_EQ(view->findChild<QAbstractButton*>("fps60"), nullptr);
  part<QAbstractButton>(*view, "fps15")->click();
  EXPECT_EQ(view->selectedFPS(), 15);
  view->setSelectedFormat("MP4");
  EXPECT_EQ(view->selectedFPS(), 30);
  EXPECT_TRUE(part<QAbstractButton>(*view, "fps30")->isChecked());
  EXPECT_EQ(ui::snappedFrameRate("GIF", 60), 30);
  EXPECT_EQ(ui::snappedFrameRate("GIF", 12), 10);
  EXPECT_EQ(ui::snappedFrameRate("MP4", 15), 30);
}

TEST(ExportDialog, ProposedNamesLoseTheTextFromTheLastDot) {
  Project project;
  project.state().setProjectName("Demo.take2");
  auto view = project.sheet();
  for (const char* format : {"MP4", "GIF", "FCPXML"}) {
    view->setSelectedFormat(format);
    view->startExport();  // the save dialog is cancelled: nothing starts
    EXPECT_FALSE(view->isExporting());
  }
  EXPECT_EQ(project.proposed, (std::vector<std::string>{"Demo.mp4", "Demo.gif", "Demo.fcpxml"}));
  EXPECT_EQ(ui::proposedFileName("Plain", "GIF"), "Plain.gif");
  EXPECT_EQ(ui::proposedFileName("a.b.c", "MP4"), "a.b.mp4");
}

TEST(ExportDialog, InformationLines) {
  Project project;
  auto view = project.sheet();
  EXPECT_EQ(label(*view, "durationLine"), "Duration: 00:02.000");
  EXPECT_EQ(label(*view, "trimmedLine"), "");
  EXPECT_EQ(label(*view, "effectiveLine"), "");

  project.state().addTrimRegion(0.5, 1.0);
  project.state().addTrimRegion(1.2, 2.0);
  EXPECT_EQ(label(*view, "trimmedLine"), "Trimmed: 00:01.300 (2 cuts)");
  EXPECT_EQ(label(*view, "effectiveLine"), "Effective: 00:00.700");

  TrimRegionModel longer;
  longer.startTime = 0.0;
  longer.endTime = 5.0;
  project.state().setTrimRegions({longer});
  EXPECT_EQ(label(*view, "trimmedLine"), "Trimmed: 00:05.000 (1 cut)");
  EXPECT_EQ(label(*view, "effectiveLine"), "Effective: 00:00.000");
}

TEST(ExportDialog, TheEffectiveLengthIsThatOfTheOutputTimeline) {
  Project project;
  auto view = project.sheet();
  // The second second plays twice as fast: 1.5 s of output, nothing trimmed.
  project.state().addSpeedRegion(1.0, 2.0);
  EXPECT_EQ(label(*view, "durationLine"), "Duration: 00:02.000");
  EXPECT_EQ(label(*view, "trimmedLine"), "");
  EXPECT_EQ(label(*view, "effectiveLine"), "Effective: 00:01.500");
  // Half a second cut before it.
  project.state().addTrimRegion(0.0, 0.5);
  EXPECT_EQ(label(*view, "trimmedLine"), "Trimmed: 00:00.500 (1 cut)");
  EXPECT_EQ(label(*view, "effectiveLine"), "Effective: 00:01.000");
}

// A Final Cut Pro XML cuts and retimes nothing: the sheet gives no effective length for it but
// the length of the sequence the file holds, and the edits marked on it.
TEST(ExportDialog, TheFinalCutProXmlLinesSayWhatTheFileHolds) {
  Project project;
  auto view = project.sheet("Demo.fcpxml");
  view->setSelectedFormat("FCPXML");
  EXPECT_EQ(label(*view, "sequenceLine"), "") << "nothing to mark";
  EXPECT_EQ(label(*view, "markedLine"), "");

  project.state().addTrimRegion(0.0, 0.5);
  project.state().addSpeedRegion(1.0, 2.0);
  project.state().addZoomRegion(1.2);
  view->setSelectedFormat("MP4");
  EXPECT_FALSE(label(*view, "effectiveLine").empty());
  EXPECT_EQ(label(*view, "sequenceLine"), "");
  view->setSelectedFormat("FCPXML");
  EXPECT_EQ(label(*view, "durationLine"), "Duration: 00:02.000");
  EXPECT_EQ(label(*view, "trimmedLine"), "");
  EXPECT_EQ(label(*view, "effectiveLine"), "");
  EXPECT_EQ(label(*view, "sequenceLine"), "Sequence: 00:02.000, the whole recording");
  EXPECT_EQ(label(*view, "markedLine"),
            "Marked, not applied: 1 cut and 1 zoom as comments, 1 speed change as a marker");

  // What the written file holds.
  view->startExport();
  ASSERT_TRUE(view->exportComplete());
  const QString xml = QString::fromStdString(readText(project.dir / "Demo.fcpxml"));
  const QRegularExpressionMatch sequence =
      QRegularExpression(R"(<sequence [^>]*duration="(\d+)/(\d+)s")").match(xml);
  ASSERT_TRUE(sequence.hasMatch()) << xml.toStdString();
  EXPECT_DOUBLE_EQ(sequence.captured(1).toDouble() / sequence.captured(2).toDouble(), 2.0);
  EXPECT_EQ(xml.count("<!-- Trim:"), 1);
  EXPECT_EQ(xml.count(QRegularExpression(R"(<!-- Zoom [\d.]+x from)")), 1);
  EXPECT_EQ(xml.count(R"(<marker )"), 1);
}

TEST(ExportDialog, EachFormatShowsWhatItUsesAndSaysWhatItLeavesOut) {
  Project project(true, 2.0, [](const fs::path& recording) {
    writeMovie(recording / "channel-4-webcam-0.mp4", 2.0);
    writeAudio(recording / "channel-3-microphone-0.m4a", 2.0);
  });
  auto view = project.sheet();
  const auto shown = [&](const char* name) { return part<QCheckBox>(*view, name)->isVisible(); };
  EXPECT_EQ(label(*view, "formatNotice"), "");
  EXPECT_TRUE(shown("includeWebcam") && shown("includeCursor") && shown("includeMicAudio"));

  view->setSelectedFormat("GIF");
  EXPECT_EQ(
      label(*view, "formatNotice"),
      "A GIF shows the recording with its background, zoom and webcam. It has no sound and leaves out the "
      "cursor, clicks, keystrokes, annotations, captions, code typing, rounded corners and the shadow.");
  EXPECT_TRUE(shown("includeWebcam"));
  EXPECT_FALSE(shown("includeCursor") || shown("includeMicAudio"));

  view->setSelectedFormat("FCPXML");
  EXPECT_EQ(label(*view, "formatNotice"), "");
  EXPECT_FALSE(shown("includeWebcam") || shown("includeCursor") || shown("includeMicAudio"));
}

TEST(ExportDialog, AWebcamMovieThatCannotBeOpenedIsNamedBeforeTheExport) {
  Project project(true, 2.0, [](const fs::path& recording) {
    writeText(recording / "channel-4-webcam-0.mov", "not a movie");
  });
  ASSERT_TRUE(project.state().webcamURL());
  auto view = project.sheet();
  EXPECT_TRUE(view->webcamUnreadable());
  const std::string notice = "The webcam movie cannot be opened: the export will leave the webcam out.";
  EXPECT_EQ(label(*view, "webcamNotice"), notice);
  view->setSelectedFormat("GIF");
  EXPECT_EQ(label(*view, "webcamNotice"), notice);
  // Left out anyway: nothing to say.
  part<QCheckBox>(*view, "includeWebcam")->setChecked(false);
  EXPECT_EQ(label(*view, "webcamNotice"), "");
  part<QCheckBox>(*view, "includeWebcam")->setChecked(true);
  project.state().setShowWebcam(false);
  EXPECT_EQ(label(*view, "webcamNotice"), "");
  project.state().setShowWebcam(true);
  view->setSelectedFormat("FCPXML");
  EXPECT_EQ(label(*view, "webcamNotice"), "");

  // A webcam movie that opens gives no notice.
  Project readable(true, 2.0,
                   [](const fs::path& recording) { writeMovie(recording / "channel-4-webcam-0.mp4", 2.0); });
  auto fine = readable.sheet();
  EXPECT_FALSE(fine->webcamUnreadable());
  EXPECT_EQ(label(*fine, "webcamNotice"), "");
}

TEST(ExportDialog, AFinalCutProXmlOfAnUnsavedRecordingAsksToSaveFirst) {
  Project project;
  bool unsaved = true;
  int saves = 0;
  auto view = project.sheet("Demo.fcpxml", [&](ExportDialogView::Services& services) {
    services.isUnsavedRecording = [&] { return unsaved; };
    services.saveProject = [&] { ++saves; };
  });
  // Other formats copy the pictures and sound: they export as they are.
  EXPECT_FALSE(view->needsSaveFirst());
  EXPECT_TRUE(part<QPushButton>(*view, "exportButton")->isVisible());
  EXPECT_FALSE(part<QPushButton>(*view, "saveFirstButton")->isVisible());

  view->setSelectedFormat("FCPXML");
  EXPECT_TRUE(view->needsSaveFirst());
  EXPECT_EQ(
      label(*view, "formatNotice"),
      "This recording hasn't been saved yet. A Final Cut Pro XML points at the recording's files, which "
      "move into the project package when it is saved: save the project, then export.");
  EXPECT_FALSE(part<QPushButton>(*view, "exportButton")->isVisible());
  EXPECT_TRUE(part<QPushButton>(*view, "saveFirstButton")->isVisible());
  EXPECT_TRUE(part<QPushButton>(*view, "saveFirstButton")->isDefault());
  // No document points at the working folder.
  view->startExport();
  EXPECT_TRUE(project.proposed.empty());
  EXPECT_FALSE(view->exportComplete());
  EXPECT_FALSE(fs::exists(project.dir / "Demo.fcpxml"));

  part<QPushButton>(*view, "saveFirstButton")->click();
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(view->isVisible());

  // Once saved, the document is written.
  unsaved = false;
  auto saved = project.sheet("Demo.fcpxml", [&](ExportDialogView::Services& services) {
    services.isUnsavedRecording = [&] { return unsaved; };
    services.saveProject = [&] { ++saves; };
  });
  saved->setSelectedFormat("FCPXML");
  EXPECT_FALSE(saved->needsSaveFirst());
  saved->startExport();
  EXPECT_TRUE(saved->exportComplete());
  EXPECT_TRUE(fs::exists(project.dir / "Demo.fcpxml"));
}

TEST(ExportDialog, TheEditorWindowTellsAnUnsavedRecordingAndSavesIt) {
  TempDir dir;
  const fs::path working = dir / "InProgress";
  ui::ContentViewParts parts;
  parts.exportSheet = [&](EditorState& state, QWidget* parent) -> QDialog* {
    ExportDialogView::Services services;
    services.chooseDestination = [&](const ui::ExportFormat&, const std::string& name) {
      return std::optional<fs::path>(dir / name);
    };
    return new ExportDialogView(state, parent, services);
  };
  for (const bool temporary : {true, false}) {
    SCOPED_TRACE(temporary);
    const fs::path folder = temporary ? working / "Recording 1" : dir / "Demo.korvane";
    auto w = openWindow(makePackage(folder), working, parts);
    int saveRequests = 0;
    QObject::connect(w->controller.get(), &ui::EditorWindowController::saveRequested,
                     [&] { ++saveRequests; });
    w->child("exportButton")->click();
    auto* sheet = w->window()->findChild<ExportDialogView*>();
    ASSERT_NE(sheet, nullptr);
    sheet->setSelectedFormat("FCPXML");
    EXPECT_EQ(sheet->needsSaveFirst(), temporary);
    if (temporary) {
      part<QPushButton>(*sheet, "saveFirstButton")->click();
      // Asked for once the sheet has closed.
      EXPECT_EQ(saveRequests, 0);
      EXPECT_TRUE(pumpUntil([&] { return saveRequests == 1; }));
    } else {
      sheet->startExport();
      EXPECT_TRUE(sheet->exportComplete());
      EXPECT_EQ(saveRequests, 0);
      sheet->accept();
    }
  }
}

TEST(ExportDialog, FinalCutProXmlCompletesAtOnce) {
  Project project;
  auto view = project.sheet("Demo.fcpxml");
  view->setSelectedFormat("FCPXML");
  view->startExport();
  EXPECT_TRUE(view->exportComplete());
  EXPECT_FALSE(view->isExporting());
  EXPECT_EQ(view->progress(), 1.0);
  EXPECT_EQ(page(*view), 2);
  EXPECT_TRUE(fs::exists(project.dir / "Demo.fcpxml"));
  part<QPushButton>(*view, "showInFinderButton")->click();
  EXPECT_EQ(project.reveal, project.dir / "Demo.fcpxml");
  EXPECT_FALSE(view->isVisible());
}

// The sheet closes when asked to show the file; when nothing could be shown, the editor window
// says so.
TEST(ExportDialog, ShowInFileManagerSaysWhenNothingCouldBeShown) {
  Project project;
  project.revealFails = "xdg-open is not installed.";
  QWidget window;
  window.show();
  ExportDialogView::Services services;
  services.chooseDestination = [&](const ui::ExportFormat&, const std::string&) {
    return std::optional<fs::path>(project.dir / "Demo.fcpxml");
  };
  services.revealFile = [&](const fs::path& file, const std::function<void(const QString&)>& failed) {
    project.reveal = file;
    failed(*project.revealFails);
  };
  auto* view = new ExportDialogView(project.state(), &window, services);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->show();
  view->setSelectedFormat("FCPXML");
  view->startExport();
  ASSERT_TRUE(view->exportComplete());
  part<QPushButton>(*view, "showInFinderButton")->click();
  EXPECT_EQ(project.reveal, project.dir / "Demo.fcpxml");
  auto* alert = window.findChild<QMessageBox*>("revealFailedAlert");
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->parentWidget(), &window);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->text(), "Korvane could not open the file manager.");
  EXPECT_EQ(alert->informativeText(), "xdg-open is not installed.");
}

TEST(ExportDialog, ShowInFileManagerSelectsTheExportedFile) {
  // The desktop's session bus is a private one with a file manager on it.
  test::PrivateSessionBus bus;
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
  test::FakeFileManager manager(bus.connect("file-manager"));
  Project project;
  ExportDialogView::Services services;
  services.chooseDestination = [&](const ui::ExportFormat&, const std::string&) {
    return std::optional<fs::path>(project.dir / "Demo.fcpxml");
  };
  ExportDialogView view(project.state(), nullptr, services);
  view.show();
  view.setSelectedFormat("FCPXML");
  view.startExport();
  ASSERT_TRUE(view.exportComplete());
  part<QPushButton>(view, "showInFinderButton")->click();
  const QDeadlineTimer deadline(30000);
  while (manager.shown.empty() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(manager.shown.size(), 1u);
  EXPECT_EQ(
      manager.shown[0],
      QStringList{
          QUrl::fromLocalFile(QString::fromStdString((project.dir / "Demo.fcpxml").string())).toString()});
}

// The save dialog opens in the user's Videos folder, or in the home folder where there is none;
// never in the program's working folder (the build or source folder when started from there).
TEST(ExportDialog, TheSaveDialogOpensInTheVideosFolderOrElseTheHome) {
  Project project;
  TempDir home;
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QByteArray::fromStdString(home.path().string()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
  ExportDialogView::Services services;
  services.revealFile = [](const fs::path&, const auto&) {};
  ExportDialogView view(project.state(), nullptr, services);
  view.show();
  view.setSelectedFormat("FCPXML");
  // The folder the modal save dialog shows, which is then cancelled.
  auto openedFolder = [&] {
    QString folder;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        folder = dialog->directory().absolutePath();
        dialog->reject();
      }
    });
    poll.start(20);
    view.startExport();
    return fs::path(folder.toStdString());
  };
  EXPECT_EQ(openedFolder(), home.path());
  fs::create_directories(home / "Videos");
  EXPECT_EQ(openedFolder(), home / "Videos");
  EXPECT_FALSE(view.isExporting());
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(ExportDialog, AGifRunsWithExportDisabledUntilItCompletes) {
  Project project;
  project.state().togglePlayPause();
  ASSERT_TRUE(project.state().clock().isPlaying());
  auto view = project.sheet("clip.gif");
  view->setSelectedFormat("GIF");
  view->setSelectedResolution("720p");
  view->startExport();
  EXPECT_FALSE(project.state().clock().isPlaying());
  EXPECT_TRUE(view->isExporting());
  EXPECT_EQ(page(*view), 1);
  EXPECT_FALSE(part<QPushButton>(*view, "exportButton")->isEnabled());
  // Until a first frame is written (the palette comes first) the bar shows work going on.
  auto* bar = part<QProgressBar>(*view, "progressBar");
  EXPECT_EQ(bar->maximum(), 0);
  // Neither Escape nor a second start interrupts it.
  view->reject();
  EXPECT_TRUE(view->isVisible());
  view->startExport();
  EXPECT_EQ(project.proposed.size(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !view->isExporting(); }, 120000));
  EXPECT_TRUE(view->exportComplete());
  EXPECT_EQ(page(*view), 2);
  EXPECT_TRUE(fs::exists(project.dir / "clip.gif"));
  EXPECT_EQ(label(*view, "completeTitle"), "Export Complete!");
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 1000);
}

TEST(ExportDialog, ACancelledExportIsReportedAsCancelled) {
  for (const char* format : {"GIF", "MP4"}) {
    SCOPED_TRACE(format);
    Project project(true, 10.0);
    const std::string name = std::string("cancelled.") + (format == std::string("GIF") ? "gif" : "mp4");
    auto view = project.sheet(name);
    view->setSelectedFormat(format);
    view->startExport();
    ASSERT_TRUE(view->isExporting());
    part<QPushButton>(*view, "cancelExportButton")->click();
    ASSERT_TRUE(pumpUntil([&] { return !view->isExporting(); }, 120000));
    EXPECT_TRUE(view->exportCancelled());
    EXPECT_FALSE(view->exportComplete());
    EXPECT_EQ(view->statusMessage(), "Cancelled");
    EXPECT_EQ(page(*view), 0);
    EXPECT_EQ(label(*view, "cancelledLine"), "Export cancelled");
    EXPECT_TRUE(part<QPushButton>(*view, "exportButton")->isEnabled());
    EXPECT_FALSE(fs::exists(project.dir / name));
  }
}

TEST(ExportDialog, AFailureShowsItsDescriptionOnTheSettingsForm) {
  Project project(false);
  auto view = project.sheet("none.gif");
  view->setSelectedFormat("GIF");
  view->startExport();
  ASSERT_TRUE(pumpUntil([&] { return !view->isExporting(); }));
  EXPECT_FALSE(view->exportComplete());
  EXPECT_EQ(page(*view), 0);
  EXPECT_EQ(label(*view, "errorLine"), "No video to export");
  view->setSelectedFormat("FCPXML");
  view->startExport();
  EXPECT_EQ(label(*view, "errorLine"), "No video to export");
}

// A webcam filter whose copy is made only when the test says so, as a real
// movie, or fails.
class HeldFilter : public WebcamFilterProcessor {
 public:
  std::optional<std::string> process(const fs::path&, const fs::path& output, CameraFilter,
                                     const std::optional<std::string>&,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    progress(0.4);
    std::unique_lock lock(mutex_);
    released_.wait(lock, stop, [this] { return outcome_ != 0; });
    if (outcome_ != 1) return "Writer failed: disk full";
    MovieSpec spec;
    spec.frameRate = 10;
    spec.frames = 20;
    const std::string error = writeIndexedMovie(output, spec);
    return error.empty() ? std::nullopt : std::optional<std::string>(error);
  }
  // 1 makes the copy, 2 fails it.
  void release(int outcome) {
    {
      std::lock_guard lock(mutex_);
      outcome_ = outcome;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any released_;
  int outcome_ = 0;
};

TEST(ExportDialog, AWebcamFilterStillBeingMadeIsToldAndTheExportCanWaitForIt) {
  Project project(true, 2.0,
                  [](const fs::path& recording) { writeMovie(recording / "channel-4-webcam-0.mp4", 2.0); });
  auto filter = std::make_shared<HeldFilter>();
  project.editor.reset();
  project.editor = openEditor(project.dir / "Demo.take2",
                              [&](EditorServices& services) { services.webcamFilterProcessor = filter; });
  EditorState& s = project.state();
  s.edit([&] { s.setWebcamFilter(CameraFilter::blackAndWhite); });
  ASSERT_TRUE(pumpUntil([&] { return s.webcamFilterStatus().progress > 0.3; }));

  auto view = project.sheet("Demo.mp4");
  EXPECT_EQ(label(*view, "filterNotice"),
            "The webcam filter's copy is still being made (40%). Exported now, the webcam shows without its "
            "filter.");
  auto* wait = part<QPushButton>(*view, "waitForFilterButton");
  ASSERT_TRUE(wait->isVisible());
  // Nothing to wait for when the webcam is left out.
  part<QCheckBox>(*view, "includeWebcam")->setChecked(false);
  EXPECT_EQ(label(*view, "filterNotice"), "");
  EXPECT_FALSE(wait->isVisible());
  part<QCheckBox>(*view, "includeWebcam")->setChecked(true);

  // Waiting: the export starts once the copy is made, and draws the copy.
  std::optional<WebcamFilterStatus::Kind> statusAtStart;
  std::optional<fs::path> webcamAtStart;
  QObject::connect(view.get(), &ExportDialogView::stateChanged, [&] {
    if (view->isExporting() && !statusAtStart) {
      statusAtStart = s.webcamFilterStatus().kind;
      webcamAtStart = s.makeRenderState()->media.webcam;
    }
  });
  wait->click();
  EXPECT_TRUE(view->waitingForFilter());
  EXPECT_FALSE(view->isExporting());
  EXPECT_FALSE(part<QPushButton>(*view, "exportButton")->isEnabled());
  EXPECT_EQ(label(*view, "filterNotice"),
            "Waiting for the webcam filter's copy (40%); the export starts when it is made.");
  filter->release(1);
  ASSERT_TRUE(pumpUntil([&] { return view->exportComplete(); }));
  EXPECT_EQ(statusAtStart, WebcamFilterStatus::Kind::ready);
  EXPECT_EQ(webcamAtStart,
            WebcamFilterProcessor::processedFileURL(*s.webcamURL(), CameraFilter::blackAndWhite, {}));
  EXPECT_TRUE(fs::exists(project.dir / "Demo.mp4"));
}

TEST(ExportDialog, AWebcamFilterThatFailedIsToldAndEndsAWait) {
  Project project(true, 2.0,
                  [](const fs::path& recording) { writeMovie(recording / "channel-4-webcam-0.mp4", 2.0); });
  auto filter = std::make_shared<HeldFilter>();
  project.editor.reset();
  project.editor = openEditor(project.dir / "Demo.take2",
                              [&](EditorServices& services) { services.webcamFilterProcessor = filter; });
  EditorState& s = project.state();
  s.edit([&] { s.setWebcamFilter(CameraFilter::blurBackground); });
  ASSERT_TRUE(pumpUntil([&] { return s.webcamFilterStatus().progress > 0.3; }));
  auto view = project.sheet("Demo.gif");
  view->setSelectedFormat("GIF");
  part<QPushButton>(*view, "waitForFilterButton")->click();
  ASSERT_TRUE(view->waitingForFilter());

  filter->release(2);
  ASSERT_TRUE(pumpUntil([&] { return s.webcamFilterStatus().kind == WebcamFilterStatus::Kind::failed; }));
  EXPECT_FALSE(view->waitingForFilter());
  EXPECT_FALSE(view->isExporting()) << "the unfiltered webcam is not exported unasked";
  EXPECT_EQ(
      label(*view, "filterNotice"),
      "The webcam filter could not be applied (Writer failed: disk full). Exported now, the webcam shows "
      "without its filter.");
  EXPECT_FALSE(part<QPushButton>(*view, "waitForFilterButton")->isVisible());
  EXPECT_TRUE(part<QPushButton>(*view, "exportButton")->isEnabled());
  EXPECT_FALSE(fs::exists(project.dir / "Demo.gif"));
}

}  // namespace
}  // namespace korvane::test
