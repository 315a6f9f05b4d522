// The Qt-backed class-library pieces: application title and error box, centring of a
// form, the keys of a push button, the text box's CR LF text and the characters it keeps,
// and the picture area. The text box's capacity and its wrapping have tests of their own.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/Button.h"
#include "framework/widgets/Form.h"
#include "framework/widgets/ImageControl.h"
#include "framework/widgets/Memo.h"
#include "tests/framework/widgets/MemoTyping.h"

// Each private slot is a test, run once for each row of its _data slot where it has one. Tests
// that raise the error box go through the shared application object's hook, so each of them takes
// its hook out again before it ends.
class WidgetsTest : public QObject {
  Q_OBJECT

 private slots:
  void TitleFollowsTheExecutableName_data();
  void TitleFollowsTheExecutableName();
  void ErrorTextGainsAPeriodAfterCharactersAboveIt_data();
  void ErrorTextGainsAPeriodAfterCharactersAboveIt();
  void CommandErrorIsShownInAStopBoxHeadedByTheTitle();
  void CommandWithoutErrorShowsNoBox();
  void ErrorBoxShowsMarkupAsText_data();
  void ErrorBoxShowsMarkupAsText();
  void CentredPosition_data();
  void CentredPosition();
  void FormIsCentredOnFirstShowOnly();
  void ButtonKeys_data();
  void ButtonKeys();
  void ButtonClicksOnceForAHeldKey_data();
  void ButtonClicksOnceForAHeldKey();
  void ErrorBoxOutlastsTheKeyThatBroughtItUp_data();
  void ErrorBoxOutlastsTheKeyThatBroughtItUp();
  void MemoTextUsesCrLfBetweenLines_data();
  void MemoTextUsesCrLfBetweenLines();
  void MemoKeysReturnBreaksTabMovesOn();
  void MemoHoldsEveryCharacterUnchanged_data();
  void MemoHoldsEveryCharacterUnchanged();
  void MemoEditChangesOnlyTheEditedPlace_data();
  void MemoEditChangesOnlyTheEditedPlace();
  void MemoCopiesCutsAndPastesEveryCharacter();
  void ImageEmptyDrawsNothing();
  void ImageCanvasWhileEmptyGivesAWhiteBitmapOfItsSize();
  void ImageShowsItsBitmapAtTopLeftUnscaled();
};

void WidgetsTest::TitleFollowsTheExecutableName_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("lower case stays") << "/usr/bin/picnote"
                                    << "picnote";
  QTest::newRow("first kept, rest lowered") << "/opt/PICNOTE"
                                            << "Picnote";
  // The capital P is kept as the first letter, and all from the first dot on is cut, not just the
  // last extension.
  QTest::newRow("cut at first dot") << "/opt/Project1.exe"
                                    << "Project1";
  QTest::newRow("several dots") << "/x/My.App.Name"
                                << "My";
  QTest::newRow("no folder") << "Tool"
                             << "Tool";
  // Lowering has to know letters beyond ASCII; the first one keeps its case like any other.
  QTest::newRow("non-ASCII lowered") << "/x/ÄÖÜ"
                                     << "Äöü";
  // Nothing stands before the first dot, so the title is empty.
  QTest::newRow("dot first") << "/x/.hidden"
                             << "";
}

void WidgetsTest::TitleFollowsTheExecutableName() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ApplicationTitleFromPath(path), title);
}

// The rule compares the last character's code with the period's, 0x2E. A slash is 0x2F and gains a
// period, while a hyphen, 0x2D, a space and a period itself do not. Empty text stays empty.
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
  // The Japanese character lies far above 0x2E, so an ASCII period is added to it too.
  QTest::newRow("Japanese") << "ビットマップ画像が無効です"
                            << "ビットマップ画像が無効です.";
}

void WidgetsTest::ErrorTextGainsAPeriodAfterCharactersAboveIt() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ErrorBoxText(message), shown);
}

// Follows an exception out of a command: RunCommand catches it, builds the box and hands it to the
// hook, which notes what the checks below need.
void WidgetsTest::CommandErrorIsShownInAStopBoxHeadedByTheTitle() {
  QWidget owner;
  owner.show();
  owner.activateWindow();
  // The box is expected to take the active window as its parent, so the owner has to be active
  // first.
  QVERIFY(QTest::qWaitForWindowActive(&owner));

  // The properties are copied out in the hook, so they can be compared after RunCommand has
  // returned.
  struct ShownBox {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent;
    bool modal;
  };
  std::optional<ShownBox> shown;
  int boxes = 0;
  Application().SetErrorBoxHook([&](QMessageBox& box) {
    ++boxes;
    shown = ShownBox{box.windowTitle(),     box.text(),         box.icon(),
                     box.standardButtons(), box.parentWidget(), box.isModal()};
  });
  bool ranOn = false;
  Application().RunCommand([&] {
    // Leaves the command at once, so the flag below stays false. RunCommand must not let the
    // exception through, or the checks would not be reached.
    throw EReadError(kReadErrorMessage);
    ranOn = true;
  });
  // The hook refers to this function's local variables, so it must be gone before they are.
  Application().SetErrorBoxHook(nullptr);

  QCOMPARE(boxes, 1);
  QVERIFY(!ranOn);
  QCOMPARE(shown->title, ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
  // The period is the one ErrorBoxText adds to the message.
  QCOMPARE(shown->text, QString::fromUtf8(kReadErrorMessage) + u'.');
  QCOMPARE(shown->icon, QMessageBox::Critical);
  QCOMPARE(shown->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(shown->parent, &owner);
}

// The other half of the error test: the command runs to its end and the hook is not called.
void WidgetsTest::CommandWithoutErrorShowsNoBox() {
  int boxes = 0;
  Application().SetErrorBoxHook([&](QMessageBox&) { ++boxes; });
  bool ran = false;
  Application().RunCommand([&] { ran = true; });
  Application().SetErrorBoxHook(nullptr);
  QVERIFY(ran);
  QCOMPARE(boxes, 0);
}

void WidgetsTest::ErrorBoxShowsMarkupAsText_data() {
  QTest::addColumn<QString>("message");
  QTest::newRow("image") << "作業フォルダー \"/home/u/<img src=z>\" を作成できません";
  QTest::newRow("bold") << "<b>aaa.dat</b>";
  QTest::newRow("entity") << "a &amp; b";
  QTest::newRow("document") << "<html><body>x</body></html>";
}

// A label left to guess its format would treat some of these messages as rich text and hide the
// tags. Both the text and the plain format are therefore checked.
void WidgetsTest::ErrorBoxShowsMarkupAsText() {
  QFETCH(QString, message);
  // Every text the box shows, and the format of each.
  std::vector<std::pair<QString, Qt::TextFormat>> texts;
  Application().SetErrorBoxHook([&](QMessageBox& box) {
    for (const QLabel* label : box.findChildren<QLabel*>()) {
      // Labels without text, such as one that holds just the icon, are passed over, which leaves
      // the message alone.
      if (!label->text().isEmpty()) texts.emplace_back(label->text(), label->textFormat());
    }
  });
  // A plain standard exception, not one of the framework's own, has to bring up the box as well.
  // Its text travels as UTF-8.
  Application().RunCommand([&] { throw std::runtime_error(message.toStdString()); });
  Application().SetErrorBoxHook(nullptr);
  QCOMPARE(texts.size(), size_t{1});
  QCOMPARE(texts[0].first, message + u'.');
  QCOMPARE(texts[0].second, Qt::PlainText);
}

void WidgetsTest::CentredPosition_data() {
  QTest::addColumn<QSize>("screen");
  QTest::addColumn<QPoint>("desktop");
  QTest::addColumn<QSize>("window");
  QTest::addColumn<QPoint>("position");
  QTest::newRow("even") << QSize(1024, 768) << QPoint(0, 0) << QSize(400, 360) << QPoint(312, 204);
  // 1024 - 391 is 633, and half of it is 316 after rounding; 768 - 352 halves evenly to 208.
  QTest::newRow("odd differences round down")
      << QSize(1024, 768) << QPoint(0, 0) << QSize(391, 352) << QPoint(316, 208);
  // The halves would be -100 and -50, so both are raised to the desktop's corner at 0.
  QTest::newRow("too big, clamped to the desktop")
      << QSize(800, 600) << QPoint(0, 0) << QSize(1000, 700) << QPoint(0, 0);
  // 1024 - 1101 is -77, and C++ division gives -38 where rounding down would give -39. The
  // desktop's corner lies further out, so it does not clamp the result.
  QTest::newRow("desktop reaching left, division towards zero")
      << QSize(1024, 768) << QPoint(-1280, -100) << QSize(1101, 800) << QPoint(-38, -16);
  // Centring gives 12 and 14, both short of the desktop's corner, which therefore decides.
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

// The first show overrides a position set before it; a later show must respect one.
void WidgetsTest::FormIsCentredOnFirstShowOnly() {
  TForm form;
  form.resize(301, 157);
  form.move(3, 4);
  form.show();
  // The frame's size and place can be relied on only once the window is on screen.
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QScreen* screen = form.screen();
  // The expected place comes from CentredWindowPosition, whose arithmetic has a test of its own,
  // so this one checks when and with what sizes it is applied.
  const QPoint centred = CentredWindowPosition(
      screen->geometry().size(), screen->virtualGeometry().topLeft(), form.frameGeometry().size());
  QCOMPARE(form.frameGeometry().topLeft(), centred);

  form.hide();
  // Moved while hidden, so a second centring would be seen as a position other than this one.
  form.move(5, 6);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.frameGeometry().topLeft(), QPoint(5, 6));
}

void WidgetsTest::ButtonKeys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<bool>("clicks");
  QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                << true;
  QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
  QTest::newRow("Shift+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                << false;
  QTest::newRow("Ctrl+keypad Enter")
      << int(Qt::Key_Enter) << (Qt::ControlModifier | Qt::KeypadModifier) << false;
  QTest::newRow("Alt+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::AltModifier)
                              << false;
  QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
  QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false;
}

// Presses one key on the focused button and checks three things: its own clicks, the neighbour's
// clicks and where the focus is.
void WidgetsTest::ButtonKeys() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, clicks);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new TButton(&window);
  // A second button shows whether a key reaches the wrong one or moves the focus.
  auto* other = new TButton(&window);
  layout->addWidget(button);
  layout->addWidget(other);
  int clicked = 0;
  int otherClicked = 0;
  connect(button, &QPushButton::clicked, this, [&] { ++clicked; });
  connect(other, &QPushButton::clicked, this, [&] { ++otherClicked; });
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  button->setFocus();
  QTest::keyClick(button, static_cast<Qt::Key>(key), modifiers);
  QCOMPARE(clicked, clicks ? 1 : 0);
  QCOMPARE(otherClicked, 0);
  // A key that does not click must not move the focus either.
  QCOMPARE(QApplication::focusWidget(), button);
}

void WidgetsTest::ButtonClicksOnceForAHeldKey_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  // Whether the repeated events carry Qt's auto-repeat flag. Without it a repeat looks like a real
  // release and press, and just their equal times give it away.
  QTest::addColumn<bool>("marked");
  QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                << true;
  QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
  QTest::newRow("Return, repeats not marked")
      << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
  QTest::newRow("keypad Enter, repeats not marked")
      << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false;
  QTest::newRow("Space, repeats not marked")
      << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false;
}

// Plays a held key as a series of events with set times, then a second short press. The hold must
// give one click and the second press another, whichever way the repeats arrive.
void WidgetsTest::ButtonClicksOnceForAHeldKey() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, marked);
  TButton button;
  int clicked = 0;
  connect(&button, &QPushButton::clicked, this, [&] { ++clicked; });
  button.show();
  button.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&button));
  button.setFocus();
  // The event is built by hand because both its repeat flag and its timestamp have to be chosen.
  const auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
    QKeyEvent event(type, key, modifiers, QString(), repeat);
    event.setTimestamp(time);
    QApplication::sendEvent(&button, &event);
  };
  // As an X server sends a held key: the press, then every 40 ms a release and a press of
  // the same time, which Qt marks as repeats when it sees them together; then the release.
  quint64 time = 1000;
  send(QEvent::KeyPress, false, time);
  // The repeats start at 1660 and come in 21 pairs, the last at 2460. The loop leaves the time at
  // 2500 for the real release.
  for (time += 660; time < 2500; time += 40) {
    send(QEvent::KeyRelease, marked, time);
    send(QEvent::KeyPress, marked, time);
  }
  send(QEvent::KeyRelease, false, time);
  // Space clicks once its release is surely not a repeat's.
  QTRY_COMPARE(clicked, 1);
  // Leaves time for a wrongly delayed second click to arrive before the count is checked again.
  QTest::qWait(100);
  QCOMPARE(clicked, 1);
  // A new press is a new click.
  send(QEvent::KeyPress, false, time + 90);
  send(QEvent::KeyRelease, false, time + 170);
  QTRY_COMPARE(clicked, 2);
}

void WidgetsTest::ErrorBoxOutlastsTheKeyThatBroughtItUp_data() {
  // The same keys and the same two kinds of repeat apply, so the rows are shared.
  ButtonClicksOnceForAHeldKey_data();
}

// The release and repeats of the key that started the command now go to the OK button, which never
// saw the first press. They must not close the box before the user has read it.
void WidgetsTest::ErrorBoxOutlastsTheKeyThatBroughtItUp() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, marked);
  // The key went down on a button whose command failed; the box comes up while it is held.
  Application().SetErrorBoxHook([&](QMessageBox& box) {
    // The hook shows the box itself and sends the keys from within, while RunCommand is still
    // waiting for it to return.
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    // The box's keys go to its focused button. A failed check here leaves just the hook, so the
    // hook is still removed below.
    QVERIFY(ok && ok->hasFocus());
    const auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
      QKeyEvent event(type, key, modifiers, QString(), repeat);
      event.setTimestamp(time);
      QApplication::sendEvent(ok, &event);
    };
    // Starts at the first repeat's time; the press before it belongs to the button that ran the
    // command. The loop ends at 2500, as in the test above.
    quint64 time = 1660;
    for (; time < 2500; time += 40) {
      send(QEvent::KeyRelease, marked, time);
      send(QEvent::KeyPress, marked, time);
    }
    send(QEvent::KeyRelease, false, time);
    // A click that is merely delayed would show up within this time.
    QTest::qWait(100);
    QVERIFY(box.isVisible());
    // No button has been chosen yet, so the box is still unanswered as well as visible.
    QCOMPARE(box.clickedButton(), nullptr);
    // Pressed anew, the key closes it.
    send(QEvent::KeyPress, false, time + 90);
    // With a fresh press at 2590 and this release at 2670, the OK button must be clicked.
    send(QEvent::KeyRelease, false, time + 170);
    QTRY_COMPARE(box.clickedButton(), ok);
  });
  Application().RunCommand([] { throw EWriteError(kWriteErrorMessage); });
  Application().SetErrorBoxHook(nullptr);
}

// The text read back may differ from the text set, since a lone LF or CR becomes CR LF. A break at
// the end opens an empty last line here, so "a" with a final break would be two lines, where a
// TStringList has one.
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
  // Qt's own plain-text conversion turns a no-break space into an ordinary one, so the box needs
  // its own way to read the text back.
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
  memo.moveCursor(QTextCursor::End);
  // Blocks are numbered from 0, so the end of the text lies in block lines - 1, even when that
  // last line is empty.
  QCOMPARE(memo.textCursor().blockNumber(), lines - 1);
}

// The box sits in a window with a second widget, since Tab has to have somewhere to go.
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
  // Long lines wrap at the box's width for display; such wraps are not breaks in the text.
  QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);

  memo->Clear();
  memo->setFocus();
  QTest::keyClicks(memo, QStringLiteral("ab"));
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("c"));
  // Qt would insert a line separator character for Shift+Return. Here it has to break the line
  // just as Return and the keypad's Enter do.
  QTest::keyClick(memo, Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClick(memo, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(QString::fromStdU16String(memo->Text()), QStringLiteral("ab\r\nc\r\n\r\n"));

  // The focus goes on to the button and no tab character is left in the text.
  QTest::keyClick(memo, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), next);
  QCOMPARE(QString::fromStdU16String(memo->Text()), QStringLiteral("ab\r\nc\r\n\r\n"));
}

// These rows hold characters Qt's text document uses for itself: U+2029 between paragraphs, U+2028
// within one, U+FDD0 and U+FDD1 around frames. Its plain-text conversion would turn them into line
// breaks.
void WidgetsTest::MemoHoldsEveryCharacterUnchanged_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("paragraph separator") << Units(u"a\u2029b");
  QTest::newRow("line separator") << Units(u"a\u2028b");
  QTest::newRow("frame markers") << Units(u"\uFDD0a\uFDD1");
  QTest::newRow("runs of them, first and last") << Units(u"\u2029\u2029\uFDD0\uFDD1\uFDD1");
  QTest::newRow("next to line breaks") << Units(u"\u2029\r\n\uFDD0\r\n\r\n\uFDD1");
  // The literal is split because "b" and "c" are hex digits and would otherwise be read as part of
  // the escape before them.
  QTest::newRow("lone surrogates") << Units(
      u"a\xD800"
      u"b\xDC00"
      u"c\xDBFF");
  QTest::newRow("surrogate pair") << Units(u"\U0001F41E");
  // Characters that might serve as replacements for the special ones have to survive when they are
  // in the text themselves.
  QTest::newRow("replacement and object characters as such") << Units(u"\uFFFD\uFFFC\uFFFD");
  QTest::newRow("replacement character next to a separator") << Units(u"\u2029\uFFFD\u2029");
  QTest::newRow("controls") << Units(u"\t\v\f\x1B\x7F\x85");
  QTest::newRow("byte-order mark and noncharacters") << Units(u"\uFEFF\uFFFE\uFFFF\uFDEF");
}

// Reads each text back, then sets it once more at a capacity of exactly its size.
void WidgetsTest::MemoHoldsEveryCharacterUnchanged() {
  QFETCH(QString, text);
  TMemo memo;
  memo.SetText(text.toStdU16String());
  QCOMPARE(Units(memo.Text()), text);
  // Each of them takes one unit of the capacity: the box is full now.
  memo.SetCapacity(text.size());
  // Accepted only if no character counts for more than one unit; the refused "x" below shows that
  // none counts for less.
  memo.SetText(text.toStdU16String());
  memo.moveCursor(QTextCursor::End);
  TypeInto(memo, u"x");
  QCOMPARE(Units(memo.Text()), text);
}

// Each row edits next to a special character, to show that the others keep their identity when
// positions shift.
void WidgetsTest::MemoEditChangesOnlyTheEditedPlace_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("position");  // in the document: a line break is one position
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QString>("edited");
  // Five positions: the separator is the second character and the frame marker the fourth, so 2 is
  // just after the one and 3 just before the other.
  const QString mixed = Units(u"a\u2029b\uFDD0c");
  QTest::newRow("typed after a separator") << mixed << 2 << "x" << Units(u"a\u2029xb\uFDD0c");
  QTest::newRow("typed before a frame marker") << mixed << 3 << "xy" << Units(u"a\u2029bxy\uFDD0c");
  QTest::newRow("typed at the start, before one")
      << Units(u"\u2029a") << 0 << "x" << Units(u"x\u2029a");
  QTest::newRow("typed replacement character next to one")
      << mixed << 2 << Units(u"\uFFFD") << Units(u"a\u2029\uFFFDb\uFDD0c");
  // Backspace at 2 removes the frame marker in the middle, and the separators on both sides must
  // not change places or kind.
  QTest::newRow("deleting one keeps its neighbours")
      << Units(u"\u2029\uFDD0\u2029") << 2 << "\b" << Units(u"\u2029\u2029");
  // Backspace followed by Ctrl+Z: undo must restore the separator itself, not some other character
  // in its place.
  QTest::newRow("undone deletion brings it back") << mixed << 2 << "\b\x1A" << mixed;
  QTest::newRow("line break between two")
      << Units(u"\uFDD0\uFDD1") << 1 << "\r" << Units(u"\uFDD0\r\n\uFDD1");
  // The separator and the break take one position each, so 3 is the end of the second line, after
  // the lone surrogate.
  QTest::newRow("edit on another line") << Units(u"\u2028\r\n\xD800") << 3 << "yz"
                                        << Units(
                                               u"\u2028\r\n\xD800"
                                               u"yz");
}

void WidgetsTest::MemoEditChangesOnlyTheEditedPlace() {
  QFETCH(QString, text);
  QFETCH(int, position);
  QFETCH(QString, keys);
  QFETCH(QString, edited);
  TMemo memo;
  memo.show();
  memo.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&memo));
  memo.SetText(text.toStdU16String());
  QTextCursor cursor = memo.textCursor();
  cursor.setPosition(position);
  memo.setTextCursor(cursor);
  // Goes through real key events, so the box's own editing and undo are what change the text.
  TypeInto(memo, keys);
  QCOMPARE(Units(memo.Text()), edited);
}

// Takes the special characters through the clipboard and back: a full copy, a paste between two
// brackets, then a cut of part of the text.
void WidgetsTest::MemoCopiesCutsAndPastesEveryCharacter() {
  const QString text = Units(u"\u2029a\r\n\uFDD0\xD800\uFFFD\uFDD1");
  // The clipboard's text breaks lines with LF, as other programs expect.
  const QString onClipboard = Units(u"\u2029a\n\uFDD0\xD800\uFFFD\uFDD1");
  TMemo source;
  source.SetText(text.toStdU16String());
  source.selectAll();
  source.copy();
  QCOMPARE(Units(QApplication::clipboard()->text().toStdU16String()), onClipboard);

  TMemo target;
  target.SetText(u"[]");
  QTextCursor cursor = target.textCursor();
  // Between the brackets, so the paste has to leave the text on both sides of it alone.
  cursor.setPosition(1);
  target.setTextCursor(cursor);
  target.paste();
  QCOMPARE(Units(target.Text()), u'[' + text + u']');

  // Part of it: from the first frame marker to the end.
  QApplication::clipboard()->clear();
  cursor = source.textCursor();
  // The separator, the "a" and the break take a position each, so the selection starts just before
  // the frame marker.
  cursor.setPosition(3);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  source.setTextCursor(cursor);
  // The clipboard was emptied above, so what is read next can only come from this cut.
  source.cut();
  QCOMPARE(Units(QApplication::clipboard()->text().toStdU16String()),
           Units(u"\uFDD0\xD800\uFFFD\uFDD1"));
  // The break before the cut stays, leaving an empty last line.
  QCOMPARE(Units(source.Text()), Units(u"\u2029a\r\n"));
}

namespace {

// A parent with a background no picture here uses, so what the area leaves undrawn shows.
constexpr QRgb kParentColour = qRgb(0, 200, 90);

// The picture area is a child owned by the returned parent; the caller's pointer to it is good as
// long as the parent lives. It covers x 10 to 209 and y 20 to 219 of the parent, which is where
// the pixel positions below come from.
std::unique_ptr<QWidget> ParentWithImage(TImage*& image) {
  auto parent = std::make_unique<QWidget>();
  parent->resize(300, 300);
  QPalette palette = parent->palette();
  palette.setColor(QPalette::Window, QColor(kParentColour));
  parent->setPalette(palette);
  // Without this the parent's colour might not be painted behind the area.
  parent->setAutoFillBackground(true);
  image = new TImage(parent.get());
  image->setGeometry(10, 20, 200, 200);
  return parent;
}

// Forces the alpha byte to opaque, so pixels compare equal to qRgb values by colour alone.
QRgb PixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

}  // namespace

void WidgetsTest::ImageEmptyDrawsNothing() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  QVERIFY(image->Empty());
  // The parent is grabbed, not the area, so what the area leaves undrawn shows the parent's
  // colour.
  const QImage shot = parent->grab().toImage();
  // The area's first pixel, its middle and its last.
  for (const QPoint point : {QPoint(10, 20), QPoint(110, 120), QPoint(209, 219)}) {
    QCOMPARE(PixelAt(shot, point.x(), point.y()), kParentColour);
  }
}

void WidgetsTest::ImageCanvasWhileEmptyGivesAWhiteBitmapOfItsSize() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  // Asking an empty area for its canvas is what creates the bitmap, so this call changes its
  // state. The size is the area's own, 200 by 200.
  TCanvas& canvas = image->Canvas();
  QVERIFY(!image->Empty());
  QCOMPARE(image->Picture()->Width(), 200);
  QCOMPARE(image->Picture()->Height(), 200);
  QCOMPARE(canvas.Handle()->Width, 200);
  QCOMPARE(canvas.Handle()->Height, 200);
  // A second call must return the same canvas rather than start a new bitmap.
  QCOMPARE(&image->Canvas(), &canvas);

  const QImage shot = parent->grab().toImage();
  for (const QPoint point : {QPoint(10, 20), QPoint(110, 120), QPoint(209, 219)}) {
    QCOMPARE(PixelAt(shot, point.x(), point.y()), qRgb(255, 255, 255));
  }
  // One pixel left of the area, and below it one pixel to the right: the white must not reach past
  // either edge.
  QCOMPARE(PixelAt(shot, 9, 20), kParentColour);
  QCOMPARE(PixelAt(shot, 210, 219), kParentColour);

  // Drops the picture; the canvas reference taken above is not used after this.
  image->Clear();
  QVERIFY(image->Empty());
  QCOMPARE(PixelAt(parent->grab().toImage(), 110, 120), kParentColour);
}

// Draws three marks into the bitmap's memory, enlarges the area and looks for the marks in the
// parent's picture. Scaling or centring would move them.
void WidgetsTest::ImageShowsItsBitmapAtTopLeftUnscaled() {
  TImage* image = nullptr;
  auto parent = ParentWithImage(image);
  TCanvas& canvas = image->Canvas();
  HDC surface = canvas.Handle();
  // Marks drawn through the surface, as the picture operations draw: blue, green, red.
  auto setPixel = [&](int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
    // Rows lie Stride bytes apart and a pixel takes four bytes, so (1, 0) starts at byte 4. The
    // fourth byte is left as it was.
    uint8_t* pixel = surface->Bits + y * surface->Stride + 4 * x;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  };
  setPixel(0, 0, 0, 0, 255);
  // The bitmap's last pixel, in blue.
  setPixel(199, 199, 255, 0, 0);
  setPixel(1, 0, 0, 255, 0);
  // The area grows to 260 by 260 while the bitmap stays at 200 by 200, which leaves a strip to the
  // right and below.
  image->resize(260, 260);
  // Writing straight into the pixels does not tell Qt that the area has changed.
  image->update();

  const QImage shot = parent->grab().toImage();
  QCOMPARE(PixelAt(shot, 10, 20), qRgb(255, 0, 0));
  QCOMPARE(PixelAt(shot, 11, 20), qRgb(0, 255, 0));
  // The pixel next to the green mark keeps the white the bitmap was created with.
  QCOMPARE(PixelAt(shot, 12, 20), qRgb(255, 255, 255));
  // The area starts at (10, 20), so bitmap pixel (199, 199) is seen at (209, 219).
  QCOMPARE(PixelAt(shot, 209, 219), qRgb(0, 0, 255));
  // The first pixel past the bitmap's corner. It and the next one lie inside the enlarged area,
  // where nothing may be drawn.
  QCOMPARE(PixelAt(shot, 210, 220), kParentColour);
  QCOMPARE(PixelAt(shot, 260, 100), kParentColour);
}

// The tests reach the application through Application(), so the object is created before them and
// outlives them.
int main(int argc, char** argv) {
  TApplication application(argc, argv);
  WidgetsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WidgetsTest.moc"
