// The yardstick for picnote's start-up: a bare Qt window of the same client size, shown
// the way picnote shows its own, with nothing in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(384, 329);
  window.setWindowTitle(QStringLiteral("Form1"));
  window.show();
  return QApplication::exec();
}
