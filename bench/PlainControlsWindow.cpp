// A second yardstick for picnote's start-up: a window with picnote's controls, sizes,
// font and texts, made the plain Qt way, with none of picnote's start-up work on other
// threads. It shows what the controls themselves cost over a bare window.

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  QWidget window;
  window.resize(384, 329);
  window.setWindowTitle(QStringLiteral("Form1"));
  QFrame panel(&window);
  panel.setGeometry(0, 0, 384, 45);
  QPushButton button1(QStringLiteral("新規画像"), &panel);
  button1.setGeometry(8, 8, 75, 25);
  QPushButton button2(QStringLiteral("保存・クリア"), &panel);
  button2.setGeometry(96, 8, 75, 25);
  QPushButton button3(QStringLiteral("読み込み"), &panel);
  button3.setGeometry(184, 8, 75, 25);
  QWidget image(&window);
  image.setGeometry(16, 64, 200, 200);
  QPlainTextEdit memo(&window);
  memo.setGeometry(229, 64, 145, 200);
  memo.setPlainText(QStringLiteral("Memo1"));
  window.show();
  return QApplication::exec();
}
