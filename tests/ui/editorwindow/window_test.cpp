// The editor window: the close test and its save prompt, the Don't Save
// removal of never-saved recordings, a failed save, the inspector toggle.

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "editor/webcam_filter_processor.h"
#include "ui/editorwindow/app_theme.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/temporary_recording.h"
#include "window_fixture.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

QMessageBox* prompt(OpenWindow& w) {
  for (QMessageBox* box : w.window()->findChildren<QMessageBox*>("savePrompt"))
    if (box->isVisible()) return box;
  return nullptr;
}

QStringList buttonTexts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* b : box->buttons()) texts << b->text();
  texts.sort();
  return texts;
}

void answer(OpenWindow& w, const char* button) {
  QMessageBox* box = prompt(w);
  ASSERT_NE(box, nullptr);
  box->findChild<QPushButton*>(button)->click();
}

class EditorWindowTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path working = dir / "Velmora" / "Recordings" / "InProgress";
};

TEST_F(EditorWindowTest, SavedProjectWithoutChangesClosesAtOnceAndSaysSoOnce) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  EXPECT_EQ(w->window()->size(), QSize(1200, 800));
  EXPECT_EQ(w->window()->minimumSize(), QSize(900, 600));
  EXPECT_TRUE(w->window()->close());
  EXPECT_EQ(prompt(*w), nullptr);
  EXPECT_FALSE(w->window()->isVisible());
  EXPECT_TRUE(pumpUntil([&] { return w->closedCount == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(w->closedCount, 1);
}

TEST_F(EditorWindowTest, TheNextWindowTakesTheFrameTheLastOneHad) {
  auto first = openWindow(makePackage(dir / "Demo.korvane"), working);
  first->window()->setGeometry(100, 120, 1000, 700);
  first->window()->close();
  auto second = openWindow(dir / "Demo.korvane", working, {}, {}, /*forgetFrame=*/false);
  EXPECT_EQ(second->window()->size(), QSize(1000, 700));
}

TEST_F(EditorWindowTest, ChangesAskBeforeClosingAndCancelKeepsEverything) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  w->state().setProjectName("My \"best\" take");
  w->state().addAnnotation(EditorAnnotationType::text, 0.5);
  ASSERT_TRUE(w->state().hasUnsavedChanges());

  EXPECT_FALSE(w->window()->close());
  QMessageBox* box = prompt(*w);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Save changes to \"My \"best\" take\"?");
  EXPECT_EQ(box->informativeText(), "Your changes will be lost if you don't save them.");
  EXPECT_EQ(buttonTexts(box), (QStringList{"Cancel", "Don't Save", "Save"}));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);

  answer(*w, "cancelButton");
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->window()->isVisible());
  EXPECT_TRUE(w->state().hasUnsavedChanges());
  EXPECT_EQ(w->closedCount, 0);

  // Don't Save on a saved project writes nothing.
  w->window()->close();
  answer(*w, "dontSaveButton");
  EXPECT_TRUE(pumpUntil([&] { return w->closedCount == 1; }));
  EXPECT_FALSE(w->window()->isVisible());
  EXPECT_FALSE(fs::exists(dir / "Demo.korvane" / "project.json"));
}

TEST_F(EditorWindowTest, SaveWritesTheProjectAndAVersionThenCloses) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  w->state().addAnnotation(EditorAnnotationType::text, 0.5);
  w->window()->close();
  answer(*w, "saveButton");
  EXPECT_TRUE(pumpUntil([&] { return w->closedCount == 1; }));
  EXPECT_TRUE(fs::exists(dir / "Demo.korvane" / "project.json"));
  EXPECT_EQ(w->state().listVersions().size(), 1u);
  EXPECT_FALSE(w->state().hasUnsavedChanges());
}

TEST_F(EditorWindowTest, AFailedSaveKeepsTheWindowAndTheChangesAndSaysWhy) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  w->state().addAnnotation(EditorAnnotationType::text, 0.5);
  // A folder where project.json should go: the file cannot be written.
  fs::create_directories(dir / "Demo.korvane" / "project.json" / "blocked");
  w->window()->close();
  answer(*w, "saveButton");
  QMessageBox* alert = nullptr;
  EXPECT_TRUE(pumpUntil([&] {
    alert = w->window()->findChild<QMessageBox*>("saveFailedAlert");
    return alert && alert->isVisible();
  }));
  ASSERT_NE(alert, nullptr);
  // What failed, where and why: the system's reason, not only that it failed.
  EXPECT_TRUE(alert->informativeText().contains("project.json")) << alert->informativeText().toStdString();
  EXPECT_TRUE(alert->informativeText().contains("Is a directory")) << alert->informativeText().toStdString();
  EXPECT_TRUE(w->window()->isVisible());
  EXPECT_TRUE(w->state().hasUnsavedChanges());
  EXPECT_EQ(w->state().annotations().size(), 1u);
  EXPECT_EQ(w->closedCount, 0);
}

TEST_F(EditorWindowTest, AMusicImportThatFailsIsShownWithTheFileAndWhy) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  // The file went away between the drop and the copy.
  w->state().importBackgroundMusic(dir / "Song.mp3", 0.2);
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    alert = w->window()->findChild<QMessageBox*>("musicImportAlert");
    return alert && alert->isVisible();
  }));
  EXPECT_EQ(alert->text(), QString::fromUtf8("\u201CSong.mp3\u201D could not be added as music."));
  EXPECT_EQ(alert->informativeText(),
            "It could not be copied into the project: " +
                QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message()) +
                ".");
  EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(w->state().musicRegions().empty());
}

TEST_F(EditorWindowTest, ADamagedProjectFileIsSaidPlainlyAndTheNewestGoodVersionIsOffered) {
  const fs::path package = makePackage(dir / "Demo.korvane");
  fs::path newest;
  {
    // Two saves make two versions; the newer is damaged later, like the project file.
    auto w = openWindow(package, working);
    w->state().addAnnotation(EditorAnnotationType::text, 0.5);
    ASSERT_TRUE(w->state().saveProject());
    w->state().addAnnotation(EditorAnnotationType::text, 1.0);
    ASSERT_TRUE(w->state().saveProject());
    ASSERT_EQ(w->state().listVersions().size(), 2u);
    newest = w->state().listVersions().front().url;
    w->controller->closeWindow();
  }
  writeText(newest, "{\"zoomRegions\": [");
  writeText(package / "project.json", "{\"zoomRegions\": [");

  auto w = openWindow(package, working);
  QMessageBox* alert = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (alert = w->window()->findChild<QMessageBox*>("loadProblemAlert")); }));
  EXPECT_EQ(alert->text(), QString::fromUtf8("The project file of \u201cDemo.korvane\u201d is damaged."));
  const QString info = alert->informativeText();
  const QString copy = QString::fromStdString(w->state().loadProblem()->copy->filename().string());
  EXPECT_TRUE(info.contains("kept in the project's folder as \u201c" + copy + "\u201d"))
      << info.toStdString();
  EXPECT_TRUE(info.contains("The version history holds a good version from")) << info.toStdString();
  EXPECT_FALSE(info.contains("parse_error")) << "no parser text in the message: " << info.toStdString();
  EXPECT_TRUE(alert->detailedText().contains("parse_error")) << "the details keep it";
  EXPECT_TRUE(w->state().annotations().empty());

  // Restoring brings back the edits of the good version, the older one.
  alert->findChild<QPushButton*>("restoreVersionButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return w->state().annotations().size() == 1; }));
  EXPECT_FALSE(w->state().loadProblem());
  EXPECT_TRUE(fs::exists(package / copy.toStdString())) << "the damaged copy stays";
}

TEST_F(EditorWindowTest, NeverSavedRecordingAlwaysAsksAndDontSaveRemovesIt) {
  const fs::path session = makePackage(working / "recording-2026-01-01_10-00-00");
  auto w = openWindow(session, working);
  ASSERT_TRUE(w->controller->isTemporaryRecording());
  ASSERT_FALSE(w->state().hasUnsavedChanges());

  w->window()->close();
  QMessageBox* box = prompt(*w);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Save \"" + QString::fromStdString(w->state().projectName()) + "\" before closing?");
  EXPECT_EQ(box->informativeText(),
            "This recording hasn't been saved. If you don't save it, the recording will be deleted.");
  EXPECT_EQ(buttonTexts(box), (QStringList{"Cancel", "Don't Save", QString::fromUtf8("Save\u2026")}));

  // "Save…" hands the saving to the application and leaves the window open.
  int saveRequests = 0;
  QObject::connect(w->controller.get(), &ui::EditorWindowController::saveRequested, [&] { ++saveRequests; });
  answer(*w, "saveButton");
  EXPECT_TRUE(pumpUntil([&] { return saveRequests == 1; }));
  EXPECT_TRUE(w->window()->isVisible());

  w->window()->close();
  answer(*w, "dontSaveButton");
  EXPECT_TRUE(pumpUntil([&] { return w->closedCount == 1; }));
  EXPECT_FALSE(fs::exists(session));
  EXPECT_TRUE(fs::exists(working));
}

// A webcam filter that makes a quarter of its copy, then waits until it is stopped.
class StalledFilter : public WebcamFilterProcessor {
 public:
  std::optional<std::string> process(const fs::path&, const fs::path&, CameraFilter,
                                     const std::optional<std::string>&,
                                     const std::function<void(double)>& progress,
                                     std::stop_token stop) override {
    progress(0.25);
    std::unique_lock lock(mutex_);
    running_ = true;
    changed_.wait(lock, stop, [] { return false; });
    running_ = false;
    stopped_ = true;
    return "stopped";
  }
  bool running() {
    std::lock_guard lock(mutex_);
    return running_;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool running_ = false;
  bool stopped_ = false;
};

// Closing while the webcam filter's copy is being made asks first, with how far the copy is:
// Keep Editing leaves the window and the copy running, Close Anyway goes on to the save prompt.
TEST_F(EditorWindowTest, ClosingWhileTheFilterCopyIsMadeAsksFirst) {
  const fs::path package = makePackage(dir / "Demo.korvane");
  std::ofstream(package / "recording" / "channel-4-webcam-0.mov") << "webcam movie";
  auto filter = std::make_shared<StalledFilter>();
  auto w = openWindow(package, working, {}, [&](EditorServices& s) { s.webcamFilterProcessor = filter; });
  int cancelled = 0;
  QObject::connect(w->controller.get(), &ui::EditorWindowController::closeCancelled, [&] { ++cancelled; });
  w->state().setWebcamFilter(CameraFilter::blurBackground);
  ASSERT_TRUE(pumpUntil([&] {
    return filter->running() && w->state().webcamFilterStatus() == WebcamFilterStatus::processing(0.25);
  }));
  auto filterPrompt = [&]() -> QMessageBox* {
    for (QMessageBox* box : w->window()->findChildren<QMessageBox*>("filterCopyPrompt"))
      if (box->isVisible()) return box;
    return nullptr;
  };

  EXPECT_FALSE(w->window()->close());
  QMessageBox* box = filterPrompt();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(prompt(*w), nullptr) << "the save prompt comes after";
  EXPECT_EQ(box->text(), "The webcam filter's copy is 25% done.");
  EXPECT_TRUE(box->informativeText().contains("starts again from the beginning"))
      << box->informativeText().toStdString();
  EXPECT_EQ(buttonTexts(box), (QStringList{"Close Anyway", "Keep Editing"}));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  box->findChild<QPushButton*>("keepEditingButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return cancelled == 1; }));
  EXPECT_TRUE(w->window()->isVisible());
  EXPECT_TRUE(filter->running());
  EXPECT_FALSE(filter->stopped());

  // Close Anyway: the changes are asked about next; Don't Save closes.
  w->window()->close();
  ASSERT_NE(filterPrompt(), nullptr);
  filterPrompt()->findChild<QPushButton*>("closeAnywayButton")->click();
  ASSERT_TRUE(pumpUntil([&] { return prompt(*w) != nullptr; }));
  EXPECT_EQ(filterPrompt(), nullptr);
  answer(*w, "dontSaveButton");
  EXPECT_TRUE(pumpUntil([&] { return w->closedCount == 1; }));
  EXPECT_EQ(cancelled, 1);
  w.reset();
  EXPECT_TRUE(pumpUntil([&] { return filter->stopped(); })) << "the editor's end stops the copy";
}

TEST_F(EditorWindowTest, OnlyAFolderStrictlyInsideTheWorkingFolderCountsAsNeverSaved) {
  fs::create_directories(working / "inside");
  fs::create_directories(dir / "Velmora" / "Recordings" / "InProgressOld" / "x");
  fs::create_directories(dir / "elsewhere" / "target");
  fs::create_directory_symlink(dir / "elsewhere" / "target", working / "link");
  fs::create_directory_symlink(dir / "Velmora" / "Recordings" / "InProgress", dir / "alias");
  struct Case {
    fs::path candidate;
    bool inside;
  } cases[] = {
      {working / "inside", true},
      {working / "inside" / "", true},
      {dir / "alias" / "inside", true},  // the same folder reached through a link to the working folder
      {working, false},
      {working / "inside" / "..", false},
      {dir / "Velmora" / "Recordings" / "InProgressOld" / "x", false},
      {working / "link", false},  // a link in the working folder is never followed
      {working / ".." / "InProgressOld" / "x", false},
      {working / "missing", false},
      {fs::path(), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::liesStrictlyInside(working, c.candidate), c.inside) << c.candidate;

  EXPECT_FALSE(ui::removeFolderInside(working, working / "link"));
  EXPECT_TRUE(fs::exists(dir / "elsewhere" / "target"));

  // A recording outside the working folder is a saved project: no prompt while clean.
  auto w = openWindow(makePackage(dir / "Velmora" / "Recordings" / "InProgressOld" / "x"), working);
  EXPECT_FALSE(w->controller->isTemporaryRecording());
  EXPECT_TRUE(w->window()->close());
}

// The inspector's toggle is the last button of the transport bar: no band of its own above
// the preview, which starts right under the menu bar.
TEST_F(EditorWindowTest, TheTransportBarsLastButtonShowsAndHidesTheInspector) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  EXPECT_TRUE(w->window()->findChildren<QToolBar*>().isEmpty());
  const QWidget* menu = w->window()->menuWidget();
  EXPECT_EQ(w->window()->centralWidget()->geometry().top(), menu ? menu->geometry().bottom() + 1 : 0);
  QAction* toggle = w->controller->inspectorToggle();
  EXPECT_EQ(toggle->toolTip(), "Show/Hide Inspector");
  EXPECT_EQ(toggle->property("symbolName").toString(), "sidebar.trailing");
  auto* button = w->content()->transport()->findChild<QToolButton*>("inspectorToggleButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->defaultAction(), toggle);
  EXPECT_TRUE(button->isVisible());
  ASSERT_NE(w->content()->inspector(), nullptr);
  button->click();
  EXPECT_FALSE(w->view().showInspector());
  EXPECT_EQ(w->content()->inspector(), nullptr);
  EXPECT_NE(w->content()->timeline(), nullptr);
  toggle->trigger();
  EXPECT_TRUE(w->view().showInspector());
  EXPECT_NE(w->content()->inspector(), nullptr);
  // Expanded, only the preview and the transport bar show: the toggle stays at hand.
  w->view().setPreviewExpanded(true);
  EXPECT_TRUE(button->isVisible());
}

// A button that is off says why.
TEST_F(EditorWindowTest, NarrateIsOffAndSaysWhy) {
  auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
  QAbstractButton* narrate = w->child("narrateButton");
  ASSERT_NE(narrate, nullptr);
  EXPECT_FALSE(narrate->isEnabled());
  EXPECT_EQ(narrate->toolTip(), "Narration is not available yet in this version of Korvane.");
}

double luminance(QColor c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast of `text` (with its opacity) drawn on `background`.
double contrastOn(QColor text, QColor background) {
  const double a = text.alphaF();
  const QColor seen = QColor::fromRgbF(float(text.redF() * a + background.redF() * (1 - a)),
                                       float(text.greenF() * a + background.greenF() * (1 - a)),
                                       float(text.blueF() * a + background.blueF() * (1 - a)));
  const double l1 = luminance(seen), l2 = luminance(background);
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

// On the application's dark look, the inspector's values, captions and headers stand out
// from the panel by 4.5 : 1 or more.
TEST_F(EditorWindowTest, TheInspectorsTextsReadAtAContrastOfAtLeast4_5) {
  auto* app = static_cast<QApplication*>(QCoreApplication::instance());
  const QPalette palette = QApplication::palette();
  const QString style = QApplication::style()->name();
  ui::applyDarkTheme(*app);
  {
    auto w = openWindow(makePackage(dir / "Demo.korvane"), working);
    QWidget* inspector = w->content()->inspector();
    ASSERT_NE(inspector, nullptr);
    int values = 0;
    for (QLabel* label : inspector->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const QPalette p = label->palette();
      EXPECT_GE(contrastOn(p.color(QPalette::WindowText), p.color(QPalette::Window)), 4.5)
          << label->text().toStdString();
      if (label->text().endsWith('%') || label->text().endsWith("pt")) ++values;
    }
    EXPECT_GE(values, 2);  // "5%", "16pt"
    for (QAbstractButton* header : inspector->findChildren<QAbstractButton*>("sectionHeader")) {
      const QPalette p = header->palette();
      EXPECT_GE(contrastOn(p.color(QPalette::ButtonText), p.color(QPalette::Window)), 4.5)
          << header->text().toStdString();
    }
  }
  QApplication::setStyle(style);
  QApplication::setPalette(palette);
}

}  // namespace
}  // namespace korvane::test
