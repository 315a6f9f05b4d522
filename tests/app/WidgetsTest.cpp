// The Qt-backed class-library pieces: application title and error box, centring of a
// form, the text box's CR LF text and capacity, and the picture area.

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "framework/Errors.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/Form.h"
#include "framework/widgets/Image.h"
#include "framework/widgets/Memo.h"

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table,
// and the slot of the same name then runs once per row, its QFETCH calls reading the columns by
// name and type. QVERIFY and QCOMPARE return from the slot when they fail, so whatever must be
// undone has to be undone before the checks.
class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void TitleFollowsTheExecutableName_data();
  void TitleFollowsTheExecutableName();
  void ErrorTextGainsAPeriodAfterCharactersAboveIt_data();
  void ErrorTextGainsAPeriodAfterCharactersAboveIt();
  void CommandErrorIsShownInAStopBoxHeadedByTheTitle();
  void CommandWithoutErrorShowsNoBox();
  void CentredPosition_data();
  void CentredPosition();
  void FormIsCentredOnFirstShowOnly();
  void MemoTextUsesCrLfBetweenLines_data();
  void MemoTextUsesCrLfBetweenLines();
  void MemoKeysReturnBreaksTabMovesOn();
  void MemoRefusesTextBeyondItsCapacity_data();
  void MemoRefusesTextBeyondItsCapacity();
  void MemoCutsPasteAndTypingAtItsCapacity();
  void ImageEmptyDrawsNothing();
  void ImageCanvasWhileEmptyGivesAWhiteBitmapOfItsSize();
  void ImageShowsItsBitmapAtTopLeftUnscaled();
};

// The folder goes first, then everything from the first dot on, and of what is left the first
// character keeps its case while the rest is lowered. So /opt/Project1.exe gives Project1 and
// /x/My.App.Name gives only My.
void WidgetsTest::TitleFollowsTheExecutableName_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("lower case stays") << "/usr/bin/picnote"
                                    << "picnote";
  QTest::newRow("first kept, rest lowered") << "/opt/PICNOTE"
                                            << "Picnote";
  QTest::newRow("cut at first dot") << "/opt/Project1.exe"
                                    << "Project1";
  QTest::newRow("several dots") << "/x/My.App.Name"
                                << "My";
  QTest::newRow("no folder") << "Tool"
                             << "Tool";
  // Lowering reaches past ASCII: the leading Ä is kept and ÖÜ becomes öü.
  QTest::newRow("non-ASCII lowered") << "/x/ÄÖÜ"
                                     << "Äöü";
  // Nothing stands before the first dot, so the title is empty rather than "hidden".
  QTest::newRow("dot first") << "/x/.hidden"
                             << "";
}

void WidgetsTest::TitleFollowsTheExecutableName() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitleFromPath(path), title);
}

// Only the last character decides, by its code against the period's 46: the slash (47) gains a
// period, while the hyphen (45), the space (32) and the period itself do not. Empty text stays
// empty.
void WidgetsTest::ErrorTextGainsAPeriodAfterCharactersAboveIt_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("letter") << "abc"
                          << "abc.";
  QTest::newRow("period") << "abc."
                          << "abc.";
  QTest::newRow("space") << "open failed "
                         << "open failed ";
  QTest::newRow("hyphen, below period") << "x-"
                                        << "x-";
  QTest::newRow("slash, above period") << "x/"
                                       << "x/.";
  // A Japanese ending lies far above 46, so it gains the ASCII period, not an ideographic one.
  QTest::newRow("Japanese") << "ビットマップ画像が無効です"
                            << "ビットマップ画像が無効です.";
}

void WidgetsTest::ErrorTextGainsAPeriodAfterCharactersAboveIt() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ErrorBoxText(message), shown);
}

void WidgetsTest::CommandErrorIsShownInAStopBoxHeadedByTheTitle() {
  QWidget owner;
  owner.show();
  owner.activateWindow();
  // The box is expected to have the active window as its parent, so the owner must really be
  // active before the command runs.
  QVERIFY(QTest::qWaitForWindowActive(&owner));

  struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent;
    bool modal;
  };
  std::optional<ShownBox> shown;
  int boxes = 0;
  // The checks come after RunCommand has returned, so the hook copies out what they need instead
  // of keeping the reference to the box.
  Application().SetErrorBoxHook([&](QMessageBox& box) {
    ++boxes;
    shown = ShownBox{box.windowTitle(),     box.text(),         box.icon(),
                     box.standardButtons(), box.parentWidget(), box.isModal()};
  });
  bool ranOn = false;
  Application().RunCommand([&] {
    // The exception has to be caught inside RunCommand. The throw leaves the lambda at once, so
    // ranOn stays false.
    throw EReadError(kReadErrorMessage);
    ranOn = true;
  });
  // Removed before the first check: a failing check returns from the slot, and a hook left behind
  // would refer to locals that are gone.
  Application().SetErrorBoxHook(nullptr);

  QCOMPARE(boxes, 1);
  QVERIFY(!ranOn);
  QCOMPARE(shown->title, ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
  // The expected text has the added period, which holds only while the message ends in a character
  // above the period.
  QCOMPARE(shown->text, QString::fromUtf8(kReadErrorMessage) + u'.');
  QCOMPARE(shown->icon, QMessageBox::Critical);
  QCOMPARE(shown->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(shown->parent, &owner);
}

void WidgetsTest::CommandWithoutErrorShowsNoBox() {
  int boxes = 0;
  Application().SetErrorBoxHook([&](QMessageBox&) { ++boxes; });
  bool ran = false;
  // The flag shows that the command did run, so that a count of zero boxes cannot come from a
  // command that was skipped.
  Application().RunCommand([&] { ran = true; });
  Application().SetErrorBoxHook(nullptr);
  QVERIFY(ran);
  QCOMPARE(boxes, 0);
}

// Each coordinate is half the difference between screen and window, raised to the desktop's corner
// if it falls short of it. The even row gives (1024 - 400) / 2 = 312 and (768 - 360) / 2 = 204.
void WidgetsTest::CentredPosition_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QPoint>("desktop");
  QTest::addColumn<QSize>("window");
  QTest::addColumn<QPoint>("position");
  QTest::newRow("even") << QSize(1024, 768) << QPoint(0, 0) << QSize(400, 360) << QPoint(312, 204);
  // 1024 - 391 = 633, and half of that, 316.5, becomes 316.
  QTest::newRow("odd differences round down")
      << QSize(1024, 768) << QPoint(0, 0) << QSize(391, 352) << QPoint(316, 208);
  // The halves are -100 and -50, both below the desktop's corner, so the corner (0, 0) wins.
  QTest::newRow("too big, clamped to the desktop")
      << QSize(800, 600) << QPoint(0, 0) << QSize(1000, 700) << QPoint(0, 0);
  // (1024 - 1101) / 2 is -38 when cut towards zero; rounding down would give -39. The desktop's
  // corner lies further out still, so nothing is clamped.
  QTest::newRow("desktop reaching left, division towards zero")
      << QSize(1024, 768) << QPoint(-1280, -100) << QSize(1101, 800) << QPoint(-38, -16);
  // The halves are 12 and 14, both short of the corner (50, 40), which is used instead.
  QTest::newRow("desktop starting right of the result")
      << QSize(1024, 768) << QPoint(50, 40) << QSize(1000, 740) << QPoint(50, 40);
}

void WidgetsTest::CentredPosition() {
  QFETCH(QSize, screen);
  QFETCH(QPoint, desktop);
  QFETCH(QSize, window);
  QFETCH(QPoint, position);
  QCOMPARE(CentredWindowPosition(screen, desktop, window), position);
}

void WidgetsTest::FormIsCentredOnFirstShowOnly() {
  TForm form;
  form.resize(301, 157);
  // A position set before the first show is overridden by the centring.
  form.move(3, 4);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QScreen* screen = form.screen();
  // Worked out only once the form is exposed, from its outer size with any frame. The size comes
  // from the form's own screen, the corner from the whole virtual desktop.
  const QPoint centred = CentredWindowPosition(
      screen->geometry().size(), screen->virtualGeometry().topLeft(), form.frameGeometry().size());
  QCOMPARE(form.frameGeometry().topLeft(), centred);

  form.hide();
  // The second show must leave this position alone, or a form the user had moved would jump back
  // to the centre.
  form.move(5, 6);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.frameGeometry().topLeft(), QPoint(5, 6));
}

// CR LF, a lone CR and a lone LF each count as one break and read back as CR LF. The number of
// lines is the number of breaks plus one, so two breaks alone make three lines and empty text
// still has one.
void WidgetsTest::MemoTextUsesCrLfBetweenLines_data() {
  QTest::addColumn<QString>("set");
  QTest::addColumn<QString>("read");
  QTest::addColumn<int>("lines");
  QTest::newRow("one line") << "Memo1"
                            << "Memo1" << 1;
  QTest::newRow("CR LF") << "a\r\nb"
                         << "a\r\nb" << 2;
  QTest::newRow("ends in CR LF: empty last line") << "テントウ虫\r\n"
                                                  << "テントウ虫\r\n"
                                                  << 2;
  QTest::newRow("LF alone") << "a\nb"
                            << "a\r\nb" << 2;
  QTest::newRow("CR alone") << "a\rb"
                            << "a\r\nb" << 2;
  QTest::newRow("empty lines") << "\r\n\r\n"
                               << "\r\n\r\n"
                               << 3;
  QTest::newRow("empty") << ""
                         << "" << 1;
  // Qt's own plain-text conversion turns U+00A0 into an ordinary space, so this row fails if
  // Text() relies on it unaided.
  QTest::newRow("no-break space kept")
      << QStringView(u"a\u00A0b").toString() << QStringView(u"a\u00A0b").toString() << 1;
}

void WidgetsTest::MemoTextUsesCrLfBetweenLines() {
  QFETCH(QString, set);
  QFETCH(QString, read);
  QFETCH(int, lines);
  TMemo memo;
  memo.SetText(set.toStdU16String());
  QCOMPARE(QString::fromStdU16String(memo.Text()), read);
  QCOMPARE(memo.document()->blockCount(), lines);
  // The caret must be able to reach the last line even when it is empty; block numbers start at 0,
  // hence lines - 1.
  memo.moveCursor(QTextCursor::End);
  QCOMPARE(memo.textCursor().blockNumber(), lines - 1);
}

void WidgetsTest::MemoKeysReturnBreaksTabMovesOn() {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* memo = new TMemo(&window);
  auto* next = new QPushButton(QStringLiteral("next"), &window);
  layout->addWidget(memo);
  layout->addWidget(next);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  memo->Clear();
  memo->setFocus();
  QTest::keyClicks(memo, QStringLiteral("ab"));
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("c"));
  // Qt's text controls take Shift+Return as a line separator (U+2028) rather than a new paragraph,
  // yet it too must read back as CR LF, like Return and the keypad's Enter.
  QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(memo, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(QString::fromStdU16String(memo->Text()), QStringLiteral("ab\r\nc\r\n\r\n"));

  // Tab must move the focus to the button and insert nothing, so the text is compared again
  // afterwards.
  QTest::keyClick(memo, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), next);
  QCOMPARE(QString::fromStdU16String(memo->Text()), QStringLiteral("ab\r\nc\r\n\r\n"));
}

// The capacity is 6 and a break counts as two characters however it was written: "ab", LF, "cde"
// comes to 2 + 2 + 3 = 7 and is refused, though the string passed in has only six.
void WidgetsTest::MemoRefusesTextBeyondItsCapacity_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("fits");
  QTest::newRow("exactly full") << "abcdef" << true;
  QTest::newRow("one over") << "abcdefg" << false;
  QTest::newRow("CR LF counts two") << "ab\r\ncd" << true;
  QTest::newRow("LF alone counts two") << "ab\ncde" << false;
  QTest::newRow("break at the end counts") << "abcde\r\n" << false;
}

void WidgetsTest::MemoRefusesTextBeyondItsCapacity() {
  QFETCH(QString, text);
  QFETCH(bool, fits);
  TMemo memo;
  memo.SetCapacity(6);
  memo.SetText(u"kept");
  // Both outcomes share this block: a text that fits must be stored whole, and one that does not
  // must throw and leave the earlier text untouched. Nothing is cut to size here, unlike pasting
  // and typing.
  try {
    memo.SetText(text.toStdU16String());
    QVERIFY(fits);
    QCOMPARE(QString::fromStdU16String(memo.Text()), text);
  } catch (const EOutOfResources& error) {
    QVERIFY(!fits);
    QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(kMemoTooLargeMessage));
    QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("kept"));
  }
}

void WidgetsTest::MemoCutsPasteAndTypingAtItsCapacity() {
  TMemo memo;
  QCOMPARE(memo.Capacity(), kMemoCapacity);
  memo.SetCapacity(6);
  memo.show();
  memo.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&memo));
  memo.SetText(u"ab");
  // The paste goes in at the caret, so the caret must stand after "ab".
  memo.moveCursor(QTextCursor::End);
  QApplication::clipboard()->setText(QStringLiteral("cd\r\nefgh"));
  // With two of six characters used, four are free: "cd" and the CR LF fill them exactly and
  // "efgh" is dropped.
  memo.paste();
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("abcd\r\n"));
  QTest::keyClicks(&memo, QStringLiteral("xy"));
  QTest::keyClick(&memo, Qt::Key_Return);
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("abcd\r\n"));

  // Typing over a selection frees its characters first, so a full memo still accepts the
  // replacement.
  memo.selectAll();
  QTest::keyClicks(&memo, QStringLiteral("z"));
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("z"));
}

namespace {

// A parent with a background no picture here uses, so what the area leaves undrawn shows.
constexpr QRgb kParentColour = qRgb(0, 200, 90);

// The returned parent owns the image, so the pointer handed back is good only while the caller
// keeps the parent. The area covers x 10 to 209 and y 20 to 219 of the parent.
std::unique_ptr<QWidget> ParentWithImage(TImage*& image) {
  auto parent = std::make_unique<QWidget>();
  parent->resize(300, 300);
  QPalette palette = parent->palette();
  palette.setColor(QPalette::Window, QColor(kParentColour));
  parent->setPalette(palette);
  parent->setAutoFillBackground(true);
  image = new TImage(parent.get());
  image->setGeometry(10, 20, 200, 200);
  return parent;
}

// Forces the alpha byte to 255, as qRgb() sets it, so that only the colours are compared.
QRgb PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

}  // namespace

void WidgetsTest::ImageEmptyDrawsNothing() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  QVERIFY(image->Empty());
  const QImage shot = parent->grab().toImage();
  // The area's first pixel, its middle and its last pixel, 10 + 199 and 20 + 199.
  for (const QPoint point : {QPoint(10, 20), QPoint(110, 120), QPoint(209, 219)}) {
    QCOMPARE(PixelAt(shot, point.x(), point.y()), kParentColour);
  }
}

void WidgetsTest::ImageCanvasWhileEmptyGivesAWhiteBitmapOfItsSize() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  // Asking for the canvas is what creates the bitmap, at the area's current size; asking again
  // must return the same canvas.
  TCanvas& canvas = image->Canvas();
  QVERIFY(!image->Empty());
  QCOMPARE(image->Picture()->Width(), 200);
  QCOMPARE(image->Picture()->Height(), 200);
  QCOMPARE(canvas.Handle()->Width, 200);
  QCOMPARE(canvas.Handle()->Height, 200);
  QCOMPARE(&image->Canvas(), &canvas);

  const QImage shot = parent->grab().toImage();
  for (const QPoint point : {QPoint(10, 20), QPoint(110, 120), QPoint(209, 219)}) {
    QCOMPARE(PixelAt(shot, point.x(), point.y()), qRgb(255, 255, 255));
  }
  // One pixel outside the left and right edges, where the white must not reach.
  QCOMPARE(PixelAt(shot, 9, 20), kParentColour);
  QCOMPARE(PixelAt(shot, 210, 219), kParentColour);

  image->Clear();
  QVERIFY(image->Empty());
  QCOMPARE(PixelAt(parent->grab().toImage(), 110, 120), kParentColour);
}

void WidgetsTest::ImageShowsItsBitmapAtTopLeftUnscaled() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  TCanvas& canvas = image->Canvas();
  HDC surface = canvas.Handle();
  // Marks drawn through the surface, as the picture operations draw: blue, green, red.
  auto setPixel = [&](int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
    // Rows lie Stride bytes apart and a pixel takes four bytes, blue first; the fourth is left as
    // it was.
    uint8_t* pixel = surface->Bits + y * surface->Stride + 4 * x;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  };
  setPixel(0, 0, 0, 0, 255);
  setPixel(199, 199, 255, 0, 0);
  setPixel(1, 0, 0, 255, 0);
  // The area grows to 260 x 260 but the bitmap stays 200 x 200. Were it stretched or centred, the
  // marks would not be found at their own coordinates plus (10, 20).
  image->resize(260, 260);
  image->update();

  const QImage shot = parent->grab().toImage();
  QCOMPARE(PixelAt(shot, 10, 20), qRgb(255, 0, 0));
  QCOMPARE(PixelAt(shot, 11, 20), qRgb(0, 255, 0));
  QCOMPARE(PixelAt(shot, 12, 20), qRgb(255, 255, 255));
  QCOMPARE(PixelAt(shot, 209, 219), qRgb(0, 0, 255));
  // This point and the next lie inside the enlarged area but beyond the bitmap, so the parent
  // shows through.
  QCOMPARE(PixelAt(shot, 210, 220), kParentColour);
  QCOMPARE(PixelAt(shot, 260, 100), kParentColour);
}

// Written out instead of using QTEST_MAIN, so that the application object is a TApplication; it
// must exist before a slot creates a widget.
int main(int argc, char** argv) {
  TApplication application(argc, argv);
  WidgetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WidgetsTest.moc"
