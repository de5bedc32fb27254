#pragma once

// The picture of an image annotation in the preview: loaded off the main
// thread (regular files only, with size and allocation limits) and cached,
// fitted into the annotation's rectangle by its fit mode, clipped to its
// rounded corners, with its shadow and its Ken Burns move. While no picture
// is there, a placeholder asks for one.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>

#include <string>

#include "model/annotation.h"
#include "render/annotation_overlay.h"

class QPainter;

namespace korvane::ui {

// Decodes an image file on the calling thread by the rule every export
// follows (render::readAnnotationPicture): an absolute path to a regular
// file, through a link, of at most kMaxImageFileBytes (a FIFO or a device is
// refused without blocking). A null image, with `why` set, when the file
// cannot be used.
inline constexpr qint64 kMaxImageFileBytes = render::AnnotationImageStore::kMaxFileBytes;
QImage decodeImageFile(const QString& path, QString* why = nullptr);

// Decoded pictures by path, loaded on a worker thread and handed back on the
// main thread.
class ImageCache : public QObject {
  Q_OBJECT

 public:
  enum class Status { loading, ready, failed };

  static ImageCache& shared();

  // The picture for `path` when decoded; starts loading it when it is not
  // known yet.
  Status lookup(const QString& path, QImage* image = nullptr);
  // Forgets every picture (a later lookup loads again).
  void clear();

 signals:
  // A load finished (decoded or failed).
  void loaded(const QString& path);

 private:
  struct Entry {
    Status status = Status::loading;
    QImage image;
  };
  QHash<QString, Entry> entries_;
};

// The rectangle (inside `frame`) that the fitted picture covers before the
// Ken Burns move: centred, aspect kept for fit (inside) and fill (covering),
// the frame itself for stretch.
QRectF fittedImageRect(QSizeF imageSize, const QRectF& frame, ImageFitMode mode);

class ImageAnnotationView {
 public:
  // Draws `annotation`'s picture (or the placeholder) into `frame` at time
  // `time`; the caller sets the opacity. Starts the load when needed.
  static void paint(QPainter& painter, const AnnotationModel& annotation, double time, const QRectF& frame);
  // Where the picture or the placeholder is drawn (what a click hits).
  static QRectF drawnRect(const AnnotationModel& annotation, double time, const QRectF& frame);
};

}  // namespace korvane::ui
