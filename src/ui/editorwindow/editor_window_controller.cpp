#include "ui/editorwindow/editor_window_controller.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/editorwindow/palette.h"
#include "ui/editorwindow/playback_controls_view.h"
#include "ui/editorwindow/symbol_icons.h"
#include "ui/editorwindow/temporary_recording.h"

namespace korvane::ui {

EditorWindow::EditorWindow(EditorWindowController* controller) : controller_(controller) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void EditorWindow::closeEvent(QCloseEvent* event) {
  if (controller_->forceClose_ || controller_->windowShouldClose()) {
    controller_->forceClose_ = false;
    event->accept();
    controller_->windowWillClose();
  } else {
    event->ignore();
  }
}

EditorWindowController::EditorWindowController(const std::filesystem::path& sessionDirectory, Options options,
                                               QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  editorState_ = std::make_unique<EditorState>(sessionDirectory, options_.services);
}

EditorWindowController::~EditorWindowController() {
  // The window and its views go before the state they show.
  window_.reset();
}

void EditorWindowController::showWindow() {
  if (window_ && window_->isVisible()) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  if (!window_) {
    window_ = std::make_unique<EditorWindow>(this);
    window_->setObjectName("editorWindow");
    window_->setWindowTitle(QString::fromStdString(editorState_->projectName()));
    window_->setMinimumSize(900, 600);
    window_->resize(1200, 800);

    contentView_ = new EditorContentView(*editorState_, viewState_, options_.parts, window_.get());
    window_->setCentralWidget(contentView_);
    // The inspector's toggle sits at the end of the transport bar, next to the inspector,
    // rather than alone on a toolbar of its own above the preview.
    inspectorToggle_ =
        new QAction(symbolIcon("sidebar.trailing", palette::secondaryText()), "Inspector", window_.get());
    inspectorToggle_->setObjectName("inspectorToggle");
    inspectorToggle_->setToolTip("Show/Hide Inspector");
    inspectorToggle_->setProperty("symbolName", "sidebar.trailing");
    connect(inspectorToggle_, &QAction::triggered, this,
            [this] { viewState_.setShowInspector(!viewState_.showInspector()); });
    contentView_->transport()->addTrailingAction(inspectorToggle_);

    // Centred on the screen, unless a frame was stored.
    QSettings settings;
    const QByteArray frame = settings.value(kFrameSettingsKey).toByteArray();
    if (frame.isEmpty() || !window_->restoreGeometry(frame)) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        QRect geometry(QPoint(0, 0), window_->size());
        geometry.moveCenter(area.center());
        window_->setGeometry(geometry);
      }
    }
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (!loadProblemWatched_) {
    loadProblemWatched_ = true;
    connect(editorState_.get(), &EditorState::loadProblemChanged, this,
            &EditorWindowController::showLoadProblem);
    connect(editorState_.get(), &EditorState::musicImportFailed, this,
            &EditorWindowController::showMusicImportFailure);
    showLoadProblem();
  }
}

namespace {

// A moment of the version history as people read it: "4 March 2025 at 15:07".
QString versionMoment(std::filesystem::file_time_type date) {
  const auto since = std::chrono::file_clock::to_sys(date).time_since_epoch();
  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  return QLocale().toString(when, "d MMMM yyyy 'at' HH:mm");
}

}  // namespace

void EditorWindowController::showLoadProblem() {
  const auto& problem = editorState_->loadProblem();
  if (!problem || !window_ || shownLoadProblem_ == problem) return;
  shownLoadProblem_ = problem;
  // A version may replace the damaged file only once a copy of it is kept.
  const std::optional<EditorState::Version> good =
      problem->copy ? editorState_->newestReadableVersion() : std::nullopt;

  auto* alert = new QMessageBox(window_.get());
  alert->setObjectName("loadProblemAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QString::fromUtf8("The project file of \u201c%1\u201d is damaged.")
                     .arg(QString::fromStdString(editorState_->projectName())));
  QString info =
      "Its edits could not be read, so the project opened with its default settings. The recording itself "
      "is not affected.";
  if (problem->copy) {
    info += QString::fromUtf8(
                "\n\nA copy of the damaged file was kept in the project's folder as \u201c%1\u201d.")
                .arg(QString::fromStdString(problem->copy->filename().string()));
  } else {
    info += "\n\nThe damaged file is left as it is and will not be overwritten.";
  }
  if (good) {
    info += QString(
                "\n\nThe version history holds a good version from %1. Restore it to bring back the "
                "edits saved then.")
                .arg(versionMoment(good->date));
  }
  alert->setInformativeText(info);
  QString details = "Project file: " + QString::fromStdString(problem->file.string());
  if (problem->copy) details += "\nCopy kept: " + QString::fromStdString(problem->copy->string());
  details += "\nWhy it could not be read: " + QString::fromStdString(problem->reason);
  alert->setDetailedText(details);
  if (good) {
    QPushButton* restore = alert->addButton("Restore Version", QMessageBox::AcceptRole);
    restore->setObjectName("restoreVersionButton");
    alert->addButton("Keep Defaults", QMessageBox::RejectRole)->setObjectName("keepDefaultsButton");
    alert->setDefaultButton(restore);
    connect(alert, &QMessageBox::finished, this, [this, alert, restore, version = *good] {
      if (alert->clickedButton() != restore) return;
      const EditorState::RestoreResult result = editorState_->restoreVersion(version.url);
      if (result.complete()) return;
      auto* told = new QMessageBox(window_.get());
      told->setObjectName("restoreVersionAlert");
      told->setAttribute(Qt::WA_DeleteOnClose);
      told->setWindowModality(Qt::WindowModal);
      told->setIcon(QMessageBox::Warning);
      told->setText(QString::fromStdString(result.headline(versionMoment(version.date).toStdString())));
      told->setInformativeText(QString::fromStdString(result.explanation()));
      told->addButton(QMessageBox::Ok);
      told->open();
    });
  } else {
    alert->addButton(QMessageBox::Ok);
  }
  alert->open();
}

void EditorWindowController::showMusicImportFailure(const QString& fileName, const QString& reason) {
  if (!window_) return;
  auto* alert = new QMessageBox(window_.get());
  alert->setObjectName("musicImportAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setText(QString::fromUtf8("\u201C%1\u201D could not be added as music.").arg(fileName));
  alert->setInformativeText(reason);
  alert->addButton(QMessageBox::Ok);
  alert->open();
}

bool EditorWindowController::isTemporaryRecording() const {
  return liesStrictlyInside(options_.workingFolder, editorState_->sessionDirectory());
}

bool EditorWindowController::closesWithoutAsking() const {
  return editorState_->webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing &&
         !isTemporaryRecording() && !editorState_->hasUnsavedChanges();
}

bool EditorWindowController::windowShouldClose() {
  if (!filterCopyMayStop_ &&
      editorState_->webcamFilterStatus().kind == WebcamFilterStatus::Kind::processing) {
    promptFilterCopyOnClose();
    return false;
  }
  if (!isTemporaryRecording() && !editorState_->hasUnsavedChanges()) return true;
  promptSaveOnClose();
  return false;
}

namespace {

QString filterCopyText(const WebcamFilterStatus& status) {
  if (status.kind != WebcamFilterStatus::Kind::processing) return "The webcam filter's copy is finished.";
  return QString("The webcam filter's copy is %1% done.")
      .arg(static_cast<int>(std::floor(std::clamp(status.progress, 0.0, 1.0) * 100)));
}

}  // namespace

void EditorWindowController::promptFilterCopyOnClose() {
  if (!window_) return;
  if (auto* open = window_->findChild<QMessageBox*>("filterCopyPrompt"); open && open->isVisible()) return;
  auto* prompt = new QMessageBox(window_.get());
  prompt->setObjectName("filterCopyPrompt");
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  prompt->setWindowModality(Qt::WindowModal);
  prompt->setIcon(QMessageBox::NoIcon);
  prompt->setText(filterCopyText(editorState_->webcamFilterStatus()));
  prompt->setInformativeText(
      "Closing the editor stops it, and the copy starts again from the beginning the next time the project "
      "is opened. Until it is made, the webcam shows and exports without its filter.");
  prompt->addButton("Close Anyway", QMessageBox::DestructiveRole)->setObjectName("closeAnywayButton");
  QPushButton* keep = prompt->addButton("Keep Editing", QMessageBox::RejectRole);
  keep->setObjectName("keepEditingButton");
  prompt->setDefaultButton(keep);
  // The figure follows the copy while the question is open.
  connect(editorState_.get(), &EditorState::changed, prompt, [this, prompt](EditorState::Property property) {
    if (property != EditorState::Property::webcamFilterStatus) return;
    prompt->setText(filterCopyText(editorState_->webcamFilterStatus()));
    if (editorState_->webcamFilterStatus().kind != WebcamFilterStatus::Kind::processing)
      prompt->setInformativeText("Nothing is lost by closing now.");
  });
  // No auto-save while the question is open, nor before its answer is carried out.
  connect(prompt, &QMessageBox::finished, this, [this, prompt, hold = editorState_->holdAutoSave()] {
    QAbstractButton* clicked = prompt->clickedButton();
    const bool close = clicked && clicked->objectName() == "closeAnywayButton";
    // Carried out after the prompt's own handling has returned.
    QMetaObject::invokeMethod(
        this,
        [this, close, hold] {
          if (!close || !window_) {
            emit closeCancelled();
            return;
          }
          // The rest of the close test (the save prompt) as usual.
          filterCopyMayStop_ = true;
          window_->close();
          filterCopyMayStop_ = false;
        },
        Qt::QueuedConnection);
  });
  prompt->open();
}

void EditorWindowController::closeWindow() {
  if (!window_) return;
  forceClose_ = true;
  window_->close();
  forceClose_ = false;
}

void EditorWindowController::promptSaveOnClose() {
  if (!window_) return;
  if (auto* open = window_->findChild<QMessageBox*>("savePrompt"); open && open->isVisible()) return;
  const bool temporary = isTemporaryRecording();
  const QString name = QString::fromStdString(editorState_->projectName());
  auto* prompt = new QMessageBox(window_.get());
  prompt->setObjectName("savePrompt");
  prompt->setAttribute(Qt::WA_DeleteOnClose);
  prompt->setWindowModality(Qt::WindowModal);
  prompt->setIcon(QMessageBox::NoIcon);
  if (temporary) {
    prompt->setText("Save \"" + name + "\" before closing?");
    prompt->setInformativeText(
        "This recording hasn't been saved. If you don't save it, the recording will be deleted.");
  } else {
    prompt->setText("Save changes to \"" + name + "\"?");
    prompt->setInformativeText("Your changes will be lost if you don't save them.");
  }
  QPushButton* save = prompt->addButton(temporary ? QString::fromUtf8("Save\u2026") : QString("Save"),
                                        QMessageBox::AcceptRole);
  save->setObjectName("saveButton");
  prompt->addButton("Don't Save", QMessageBox::DestructiveRole)->setObjectName("dontSaveButton");
  prompt->addButton("Cancel", QMessageBox::RejectRole)->setObjectName("cancelButton");
  prompt->setDefaultButton(save);
  // No auto-save while the question is open, nor before its answer is carried out: "Don't
  // Save" leaves project.json and the history as they were when it was asked.
  connect(prompt, &QMessageBox::finished, this,
          [this, prompt, temporary, hold = editorState_->holdAutoSave()] {
            // Carried out after the prompt's own handling has returned.
            QAbstractButton* clicked = prompt->clickedButton();
            const QString role = clicked ? clicked->objectName() : QString("cancelButton");
            QMetaObject::invokeMethod(
                this,
                [this, role, temporary, hold] {
                  if (role == "saveButton") {
                    if (temporary) {
                      emit saveRequested();
                      return;
                    }
                    if (!editorState_->saveProject()) {
                      showSaveFailure();
                      emit closeCancelled();
                      return;
                    }
                    editorState_->saveVersionSnapshot();
                    closeWindow();
                  } else if (role == "dontSaveButton") {
                    if (temporary)
                      removeFolderInside(options_.workingFolder, editorState_->sessionDirectory());
                    editorState_->setHasUnsavedChanges(false);
                    closeWindow();
                  } else {
                    emit closeCancelled();
                  }
                },
                Qt::QueuedConnection);
          });
  prompt->open();
}

void EditorWindowController::showSaveFailure() {
  auto* alert = new QMessageBox(window_.get());
  alert->setObjectName("saveFailedAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  alert->setIcon(QMessageBox::Warning);
  alert->setText("The project could not be saved.");
  alert->setInformativeText(QString::fromStdString(
      "Korvane could not write project.json in \"" + editorState_->sessionDirectory().string() +
      "\": " + editorState_->saveFailure() +
      ". The window stays open with your changes; save again once "
      "that is put right."));
  alert->addButton(QMessageBox::Ok);
  alert->open();
}

void EditorWindowController::windowWillClose() {
  if (window_) QSettings().setValue(kFrameSettingsKey, window_->saveGeometry());
  QMetaObject::invokeMethod(this, &EditorWindowController::editorWindowClosed, Qt::QueuedConnection);
}

}  // namespace korvane::ui
