// The main window as it is built: places and sizes, captions, initial state, tab order,
// title bar, colour and font, centring, and what a resize moves.

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>

#include "app/Unit1.h"
#include "framework/widgets/Form.h"
#include "tests/app/WindowFixtures.h"

// Builds a fresh TForm1 for each check and compares what the live widgets report with literal
// expected values. Qt Test calls init before and cleanup after every test function, and for every
// row of the data-driven ones, so focus or size changed by one check never reaches the next. A
// slot ending in _data fills the table whose rows the slot of the same name reads with QFETCH. The
// checks share only FForm, which init fills and cleanup empties.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void ControlsHaveTheirDesignedPlaces_data();
  void ControlsHaveTheirDesignedPlaces();
  void CaptionsAndInitialState();
  void TabOrderRunsThroughButtonsThenNote();
  void TitleBarHasSystemMenuAndCloseOnlyAndTheBorderIsSizeable();
  void ColourIsButtonFaceAndFontIsTheDesignedOne();
  void WindowIsCentredOnTheScreen();
  void ResizingWidensOnlyTheButtonBar_data();
  void ResizingWidensOnlyTheButtonBar();

 private:
  std::unique_ptr<TForm1> FForm;
};

// Waiting for activation matters because keyboard focus exists only in an active window: without
// it QApplication::focusWidget() could be null in the tab order check. When the wait fails, Qt
// Test does not run the test function.
void Form1Test::init() {
  FForm = std::make_unique<TForm1>();
  FForm->show();
  FForm->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
}

// Destroys the window while the application object still exists; left to the member's destructor,
// that would happen only after RunWindowTests had returned.
void Form1Test::cleanup() { FForm.reset(); }

// Each geometry is relative to the named parent, so Button1 at (8, 8) is measured from Panel1's
// corner, not the window's.
void Form1Test::ControlsHaveTheirDesignedPlaces_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("Panel1") << "Panel1"
                          << "Form1" << QRect(0, 0, 384, 45);
  QTest::newRow("Button1") << "Button1"
                           << "Panel1" << QRect(8, 8, 75, 25);
  QTest::newRow("Button2") << "Button2"
                           << "Panel1" << QRect(96, 8, 75, 25);
  QTest::newRow("Button3") << "Button3"
                           << "Panel1" << QRect(184, 8, 75, 25);
  QTest::newRow("Image1") << "Image1"
                          << "Form1" << QRect(16, 64, 200, 200);
  QTest::newRow("Memo1") << "Memo1"
                         << "Form1" << QRect(229, 64, 145, 200);
}

void Form1Test::ControlsHaveTheirDesignedPlaces() {
  QFETCH(QString, name);
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QCOMPARE(FForm->objectName(), QStringLiteral("Form1"));
  QCOMPARE(FForm->size(), QSize(384, 329));
  // findChild searches all levels, so it finds Button1 inside Panel1 as well; that is why the
  // parent is compared separately.
  auto* control = FForm->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  QCOMPARE(control->geometry(), geometry);
}

void Form1Test::CaptionsAndInitialState() {
  QCOMPARE(FForm->windowTitle(), QStringLiteral("Form1"));
  QCOMPARE(FForm->Button1->text(), QStringLiteral("新規画像"));
  QCOMPARE(FForm->Button2->text(), QStringLiteral("保存・クリア"));
  QCOMPARE(FForm->Button3->text(), QStringLiteral("読み込み"));
  QCOMPARE(QString::fromStdU16String(FForm->Memo1->Text()), QStringLiteral("Memo1"));
  QVERIFY(FForm->Image1->Empty());
  QVERIFY(FForm->Picture() == nullptr);
  QCOMPARE(FForm->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  // With this off, Tab would be typed into the note and the focus could not move on from Memo1.
  QVERIFY(FForm->Memo1->tabChangesFocus());
}

void Form1Test::TabOrderRunsThroughButtonsThenNote() {
  QCOMPARE(QApplication::focusWidget(), FForm->Button1);
  // Starts with the stop after Button1 and ends with Button1 itself, which proves the order wraps
  // round and leaves the focus where the backward walk begins.
  const QWidget* forward[] = {FForm->Button2, FForm->Button3, FForm->Memo1, FForm->Button1};
  FForm->Button1->setFocus();
  for (const QWidget* expected : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), expected);
  }
  const QWidget* backward[] = {FForm->Memo1, FForm->Button3, FForm->Button2, FForm->Button1};
  for (const QWidget* expected : backward) {
    // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with a modifier.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), expected);
  }
  QCOMPARE(FForm->Image1->focusPolicy(), Qt::NoFocus);
  QCOMPARE(FForm->Panel1->focusPolicy(), Qt::NoFocus);
}

void Form1Test::TitleBarHasSystemMenuAndCloseOnlyAndTheBorderIsSizeable() {
  const Qt::WindowFlags flags = FForm->windowFlags();
  QVERIFY(flags.testFlag(Qt::Window));
  // This hint turns off the default title bar set, so only the buttons asked for by their own
  // flags appear.
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
  // A window of fixed size has equal minimum and maximum sizes.
  QVERIFY(FForm->minimumSize() != FForm->maximumSize());
}

void Form1Test::ColourIsButtonFaceAndFontIsTheDesignedOne() {
  QCOMPARE(FForm->backgroundRole(), QPalette::Button);
  const QImage shot = FForm->grab().toImage();
  const QRgb buttonFace = FForm->palette().color(QPalette::Button).rgb();
  // The OR forces the alpha byte to opaque, as QColor::rgb() returns it, so only the colours are
  // compared. The point lies below Memo1, which ends at y = 264.
  QCOMPARE(shot.pixel(300, 300) | 0xFF000000u, buttonFace);
  // The empty picture area shows the window's background.
  QCOMPARE(shot.pixel(116, 164) | 0xFF000000u, buttonFace);

  // The designed font where it is installed, else the stand-in with its metrics.
  const QString designed = QStringLiteral("ＭＳ Ｐゴシック");
  // On an empty list value(0) gives an empty string, so a missing substitution fails the
  // comparison instead of reading out of range.
  QCOMPARE(QFont::substitutes(designed).value(0).toLower(), QStringLiteral("ipapgothic"));
  QVERIFY(QFontDatabase::hasFamily(QStringLiteral("IPAPGothic")));
  const QString expected =
      QFontDatabase::families().contains(designed) ? designed : QStringLiteral("IPAPGothic");
  const QFont font = FForm->font();
  QCOMPARE(font.family(), expected);
  QCOMPARE(font.pixelSize(), 12);
  QCOMPARE(font.weight(), QFont::Normal);
  QCOMPARE(font.style(), QFont::StyleNormal);
  // QFont::family() only repeats the name requested; QFontInfo tells which font was really
  // matched.
  QCOMPARE(QFontInfo(font).family(), expected);
  for (const QWidget* control :
       {static_cast<QWidget*>(FForm->Button1), static_cast<QWidget*>(FForm->Button3),
        static_cast<QWidget*>(FForm->Memo1)}) {
    QCOMPARE(control->font(), font);
  }
}

void Form1Test::WindowIsCentredOnTheScreen() {
  const QScreen* screen = FForm->screen();
  QVERIFY(screen);
  // The outer size includes the title bar and borders, so the whole frame is centred rather than
  // the client area.
  const QSize outer = FForm->frameGeometry().size();
  QCOMPARE(
      FForm->frameGeometry().topLeft(),
      CentredWindowPosition(screen->geometry().size(), screen->virtualGeometry().topLeft(), outer));
  // Away from the designed place, so the centring is seen to have moved the window.
  QVERIFY(FForm->frameGeometry().topLeft() != QPoint(469, 190));
}

void Form1Test::ResizingWidensOnlyTheButtonBar_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("wider and taller") << QSize(520, 420);
  // At 250 wide the window cuts through Button3, whose right edge is at 184 + 75 = 259, and
  // through Memo1, which must still keep their places.
  QTest::newRow("narrower") << QSize(250, 300);
}

void Form1Test::ResizingWidensOnlyTheButtonBar() {
  QFETCH(QSize, size);
  const QWidget* kept[] = {FForm->Button1, FForm->Button2, FForm->Button3, FForm->Image1,
                           FForm->Memo1};
  QList<QRect> before;
  for (const QWidget* control : kept) before.append(control->geometry());
  FForm->resize(size);
  // A resize may take effect only after events are processed, so this retries until the size
  // arrives, before any geometry is read.
  QTRY_COMPARE(FForm->size(), size);
  QCOMPARE(FForm->Panel1->geometry(), QRect(0, 0, size.width(), 45));
  for (qsizetype i = 0; i < before.size(); ++i) QCOMPARE(kept[i]->geometry(), before[i]);
}

int main(int argc, char** argv) {
  // The test object exists before any QApplication does, so it must not create a widget in its
  // constructor; FForm stays null until init.
  Form1Test test;
  return RunWindowTests(test, argc, argv);
}

#include "Form1Test.moc"
