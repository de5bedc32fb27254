// The reference of the start-up benchmark: the least a Qt 6 Widgets program does to show a
// window.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label("A minimal Qt 6 Widgets program");
  label.setWindowTitle("Minimal Qt");
  label.resize(480, 320);
  label.show();
  return application.exec();
}
