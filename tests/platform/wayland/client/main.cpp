// A window for the Wayland capture tests: four quadrants of known colours, top left red,
// top right green, bottom left blue, bottom right white, at the size given
// (korvane_wayland_test_client WIDTH HEIGHT). Its app_id is "korvane-test-client". A square of
// 4 × 4 pixels in its bottom right corner changes colour 60 times a second, so that the screen
// keeps changing, as a desktop's does (the wlroots portal sends a picture only after a change).
// Prints "painted WIDTHxHEIGHT" for every picture it paints.

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

class Quadrants : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(0, 0, w / 2, h / 2, QColor(0xE0, 0x20, 0x20));
    painter.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(0x20, 0xC0, 0x20));
    painter.fillRect(0, h / 2, w / 2, h - h / 2, QColor(0x20, 0x20, 0xE0));
    painter.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(0xFF, 0xFF, 0xFF));
    painter.fillRect(w - 4, h - 4, 4, 4, ++tick_ % 2 ? Qt::black : Qt::gray);
    // The size each picture was painted at, for the test that waits for it.
    std::printf("painted %dx%d\n", w, h);
    std::fflush(stdout);
  }

 private:
  int tick_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setDesktopFileName("korvane-test-client");
  Quadrants window;
  window.resize(argc > 2 ? std::atoi(argv[1]) : 400, argc > 2 ? std::atoi(argv[2]) : 300);
  window.show();
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, &window, [&] { window.update(); });
  ticks.start(16);
  return app.exec();
}
