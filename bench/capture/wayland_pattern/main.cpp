// The moving test pattern of bench_capture on a Wayland desktop: a full-screen window that
// paints the X11 pattern's 24 moving boxes 60 times a second, so that every picture changes.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

namespace {

class Pattern : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(0, 0, width(), height(), QColor(0x202020));
    for (int i = 0; i < 24; ++i) {
      const auto colour =
          0x3050A0u * static_cast<unsigned>(i + 1) + static_cast<unsigned>(frame_) * 0x010203u;
      const int x = (frame_ * (4 + i) + i * 97) % std::max(1, width() - 160);
      const int y = (i * 43 + frame_ * (i % 5 + 1)) % std::max(1, height() - 120);
      painter.fillRect(x, y, 160, 120, QColor::fromRgb(colour & 0xFFFFFF));
    }
    ++frame_;
  }

 private:
  int frame_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setDesktopFileName("korvane-bench-pattern");
  Pattern window;
  window.showFullScreen();
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, &window, [&] { window.update(); });
  ticks.start(16);
  return app.exec();
}
