#pragma once

// What only the editor window uses, kept by its controller for as long as the
// window lives: how far the timeline is zoomed and scrolled, whether the
// inspector shows and which of its tabs, whether the preview is expanded, and
// the notices shown above the preview.
// None of it is stored in project.json or enters undo; views made anew (the
// inspector and the timeline after the expanded preview closes) take it up
// again from here.
//
// Each setter stores and signals only when the value differs.

#include <QObject>
#include <QStringList>

namespace korvane::ui {

enum class InspectorTab { project, settings, history };

class EditorViewState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The timeline's zoom: 1 shows 80 points per second.
  double timelineZoom() const { return timelineZoom_; }
  // How far the timeline's lanes are scrolled sideways, in points.
  int timelineScrollX() const { return timelineScrollX_; }
  bool showInspector() const { return showInspector_; }
  InspectorTab inspectorTab() const { return inspectorTab_; }
  // Only the preview and the transport bar are shown.
  bool previewExpanded() const { return previewExpanded_; }

  void setTimelineZoom(double zoom);
  void setTimelineScrollX(int x);
  void setShowInspector(bool show);
  void setInspectorTab(InspectorTab tab);
  void setPreviewExpanded(bool expanded);

  // Sentences for the user about the project (what a recording lacks, say), in the order
  // they came; each stays above the preview until the user dismisses it. A sentence shown
  // already is not added again, nor is an empty one.
  const QStringList& notices() const { return notices_; }
  void addNotice(const QString& notice);
  void dismissNotice(const QString& notice);

 signals:
  void timelineZoomChanged(double zoom);
  void timelineScrollXChanged(int x);
  void showInspectorChanged(bool show);
  void inspectorTabChanged(korvane::ui::InspectorTab tab);
  void previewExpandedChanged(bool expanded);
  void noticesChanged();

 private:
  double timelineZoom_ = 1.0;
  int timelineScrollX_ = 0;
  bool showInspector_ = true;
  InspectorTab inspectorTab_ = InspectorTab::settings;
  bool previewExpanded_ = false;
  QStringList notices_;
};

}  // namespace korvane::ui
