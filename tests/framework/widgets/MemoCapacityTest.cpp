// The text box's capacity: how much of a text fits in the room left, with every line
// break counted as the CR LF it is read back as and the break that ends the text free, and
// the box refusing or cutting what goes past it, set, pasted, typed or committed by an
// input method.

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/Memo.h"
#include "framework/widgets/MemoCapacity.h"
#include "tests/framework/widgets/MemoTyping.h"

// Qt Test runs each private slot as a test, once for each row its _data slot supplies.
// FittingLength is checked first by itself, then through a TMemo whose capacity is set to 6, small
// enough to count each row by hand.
class MemoCapacityTest : public QObject {
  Q_OBJECT

 private slots:
  void FittingLengthCountsBreaksAsCrLfAndKeepsPairsWhole_data();
  void FittingLengthCountsBreaksAsCrLfAndKeepsPairsWhole();
  void MemoRefusesTextBeyondItsCapacity_data();
  void MemoRefusesTextBeyondItsCapacity();
  void MemoCutsPasteAndTypingAtItsCapacity();
  void MemoCutsInputMethodCommitsAtItsCapacity_data();
  void MemoCutsInputMethodCommitsAtItsCapacity();
  void MemoDoesNotCountTheBreakThatEndsItsText_data();
  void MemoDoesNotCountTheBreakThatEndsItsText();
};

// The room is counted in units as read back, the length in units of the given text, so the two
// differ at a lone CR or LF. For "ab", LF, "cde" and room 6, the letters and the break use 4, "cd"
// fills the rest, and 5 units of the source are taken.
void MemoCapacityTest::FittingLengthCountsBreaksAsCrLfAndKeepsPairsWhole_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("room");
  QTest::addColumn<bool>("atEnd");
  QTest::addColumn<int>("length");  // code units of text taken from its start
  QTest::newRow("empty") << "" << 6 << false << 0;
  QTest::newRow("fits whole") << "abc" << 6 << false << 3;
  QTest::newRow("cut at the room") << "abcdefgh" << 6 << false << 6;
  QTest::newRow("no room") << "abc" << 0 << false << 0;
  QTest::newRow("CR LF counts two") << "ab\r\ncd" << 6 << false << 6;
  QTest::newRow("LF alone counts two") << "ab\ncde" << 6 << false << 5;
  QTest::newRow("CR alone counts two") << "ab\rcde" << 6 << false << 5;
  // The "a" and the LF use 3 of 4; the CR would need two more, so 2 units are taken.
  QTest::newRow("LF then CR are two breaks") << "a\n\rb" << 4 << false << 2;
  // One unit is left after five letters, and taking the CR alone would split the break.
  QTest::newRow("CR LF kept whole") << "abcde\r\n" << 6 << false << 5;
  QTest::newRow("surrogate pair kept whole") << Units(u"abcde\U0001F41E") << 6 << false << 5;
  QTest::newRow("surrogate pair counts two") << Units(u"abcd\U0001F41Ex") << 6 << false << 6;
  // Half a pair standing alone is an ordinary unit: five letters and it make 6, and the "x" stays
  // out.
  QTest::newRow("lone surrogate counts one") << Units(u"abcde\xD800x") << 6 << false << 6;
  // At the end of the box a break past the room ends the text and costs nothing.
  QTest::newRow("at the end, the final CR LF is free") << "abcdef\r\n" << 6 << true << 8;
  QTest::newRow("elsewhere it counts") << "abcdef\r\n" << 6 << false << 6;
  QTest::newRow("at the end, a final LF is free") << "abcdef\n" << 6 << true << 7;
  // One unit is left but the break needs two, so it counts as past the room and is taken free: 5
  // letters and 2 units make 7.
  QTest::newRow("at the end, free in the room's last unit") << "abcde\r\n" << 6 << true << 7;
  // The free break is taken even with room 0, but it ends the text, so the "x" is left out.
  QTest::newRow("at the end, free with no room") << "\r\nx" << 0 << true << 2;
  QTest::newRow("at the end, only the first break past the room") << "abcdef\r\n\r\n"
                                                                  << 6 << true << 8;
  QTest::newRow("at the end, nothing after the free break") << "abcdef\r\nx" << 6 << true << 8;
  // Here the break fits and is paid for: 2 + 2 + 2 fills the room after "cd", and no free break
  // follows.
  QTest::newRow("at the end, a break within the room counts") << "ab\r\ncdef" << 6 << true << 6;
  QTest::newRow("at the end, a surrogate pair is not free")
      << Units(u"abcde\U0001F41E") << 6 << true << 5;
}

void MemoCapacityTest::FittingLengthCountsBreaksAsCrLfAndKeepsPairsWhole() {
  QFETCH(QString, text);
  QFETCH(int, room);
  QFETCH(bool, atEnd);
  QFETCH(int, length);
  // QCOMPARE wants both sides of one type, and the column holds an int.
  QCOMPARE(FittingLength(text, room, atEnd), qsizetype{length});
}

void MemoCapacityTest::MemoRefusesTextBeyondItsCapacity_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("fits");
  QTest::newRow("exactly full") << "abcdef" << true;
  QTest::newRow("one over") << "abcdefg" << false;
  QTest::newRow("CR LF counts two") << "ab\r\ncd" << true;
  // Six units as given, but the LF is read back as CR LF, which makes 7.
  QTest::newRow("LF alone counts two") << "ab\ncde" << false;
  // a save ends every note with a break, which is not the user's text
  QTest::newRow("break at the end is not counted") << "abcdef\r\n" << true;
  QTest::newRow("one over before the break at the end") << "abcdefg\r\n" << false;
  // The first break counts, so five letters and 2 make 7 even with the last break free.
  QTest::newRow("only the last break is free") << "abcde\r\n\r\n" << false;
}

// One body serves both outcomes: a text that fits must read back as given, and one that does not
// must throw and leave the earlier text in place.
void MemoCapacityTest::MemoRefusesTextBeyondItsCapacity() {
  QFETCH(QString, text);
  QFETCH(bool, fits);
  TMemo memo;
  memo.SetCapacity(6);
  memo.SetText(u"kept");
  try {
    memo.SetText(text.toStdU16String());
    // Reached when SetText did not throw, so a row that expects a refusal fails here.
    QVERIFY(fits);
    QCOMPARE(QString::fromStdU16String(memo.Text()), text);
  } catch (const EOutOfResources& error) {
    QVERIFY(!fits);
    QCOMPARE(QString::fromUtf8(error.what()), QString::fromUtf8(kMemoTooLargeMessage));
    QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("kept"));
  }
}

// One box goes through paste, letters, Return and replacement in turn, so each step starts from
// the text the step before left.
void MemoCapacityTest::MemoCutsPasteAndTypingAtItsCapacity() {
  TMemo memo;
  QCOMPARE(memo.Capacity(), kMemoCapacity);
  memo.SetCapacity(6);
  memo.show();
  memo.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&memo));
  memo.SetText(u"ab");
  memo.moveCursor(QTextCursor::End);
  QApplication::clipboard()->setText(QStringLiteral("cd\r\nefgh"));
  // The box holds 2 units; "cd" makes 4 and the break 6, so "efgh" is cut off.
  memo.paste();
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("abcd\r\n"));
  QTest::keyClicks(&memo, QStringLiteral("xy"));
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("abcd\r\n"));
  // A Return at the end ends the text: that break is not counted, a second one would be.
  QTest::keyClick(&memo, Qt::Key_Return);
  // The first Return is accepted: "abcd" and the break before it use 6, and the new last break is
  // free. The second would make that one count too, for 8, and is refused.
  QTest::keyClick(&memo, Qt::Key_Return);
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("abcd\r\n\r\n"));

  // Replacing the selection gives its room back, so a letter goes into a box that was full.
  memo.selectAll();
  QTest::keyClicks(&memo, QStringLiteral("z"));
  QCOMPARE(QString::fromStdU16String(memo.Text()), QStringLiteral("z"));
}

void MemoCapacityTest::MemoCutsInputMethodCommitsAtItsCapacity_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("selectAll");
  QTest::addColumn<QString>("commit");
  QTest::addColumn<QString>("result");
  // Capacity 6.
  QTest::newRow("fits") << "ab" << false << "テント"
                        << "abテント";
  // "ab" leaves room for four of the seven characters.
  QTest::newRow("cut at the capacity") << "ab" << false << "テントウ虫です"
                                       << "abテントウ";
  // "abc" uses 3, the break brings it to 5 and "d" to 6, so "e" is dropped.
  QTest::newRow("a line break counts two") << "ab" << false << "c\nde"
                                           << "abc\r\nd";
  // One unit is left and the pair needs two, so nothing is inserted rather than half a character.
  QTest::newRow("a surrogate pair stays whole")
      << "abcde" << false << Units(u"\U0001F41E") << "abcde";
  QTest::newRow("in place of the selection") << "abcdef" << true << "123456789"
                                             << "123456";
  QTest::newRow("full already") << "abcdef" << false << "g"
                                << "abcdef";
}

// Input method text arrives as an event of its own rather than as keys, so this path to the
// capacity is tested apart from typing.
void MemoCapacityTest::MemoCutsInputMethodCommitsAtItsCapacity() {
  QFETCH(QString, text);
  QFETCH(bool, selectAll);
  QFETCH(QString, commit);
  QFETCH(QString, result);
  TMemo memo;
  memo.SetCapacity(6);
  memo.show();
  memo.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&memo));
  memo.SetText(text.toStdU16String());
  memo.moveCursor(QTextCursor::End);
  if (selectAll) {
    memo.selectAll();
  } else {
    // What is being composed is shown but not yet part of the text.
    QInputMethodEvent composing(QStringLiteral("かな"), {});
    QApplication::sendEvent(&memo, &composing);
    QCOMPARE(Units(memo.Text()), text);
  }
  // An event without composing text ends the composition, and its commit string is what the box
  // has to cut.
  QInputMethodEvent committed;
  committed.setCommitString(commit);
  QApplication::sendEvent(&memo, &committed);
  QCOMPARE(Units(memo.Text()), result);
}

void MemoCapacityTest::MemoDoesNotCountTheBreakThatEndsItsText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");    // in the document: a line break is one position
  QTest::addColumn<int>("position");  // the selection runs from anchor to position
  QTest::addColumn<QString>("keys");  // as TypeInto takes them
  QTest::addColumn<QString>("edited");
  // Capacity 6: a full note as a save writes it, with its final break.
  const QString full = QStringLiteral("abcdef\r\n");
  QTest::newRow("loaded whole") << full << 0 << 0 << "" << full;
  // Six letters and one break make position 7 the empty last line. An "x" there would turn the
  // free break into a counted one, for 9 units.
  QTest::newRow("nothing more at its end") << full << 7 << 7 << "x" << full;
  QTest::newRow("nor before the final break") << full << 6 << 6 << "x" << full;
  QTest::newRow("nor at its start") << full << 0 << 0 << "x" << full;
  QTest::newRow("a letter in place of one") << full << 5 << 6 << "g"
                                            << "abcdeg\r\n";
  // Backspace joins the empty line to the one above. Six letters still fill the box, so the "x" is
  // refused.
  QTest::newRow("the final break taken away, still full") << full << 7 << 7 << "\bx"
                                                          << "abcdef";
  QTest::newRow("Return ends a full line") << "abcdef" << 6 << 6 << "\r" << full;
  QTest::newRow("a second Return counts") << "abcdef" << 6 << 6 << "\r\r" << full;
  // A break with text after it is counted, and 6 + 2 passes the capacity.
  QTest::newRow("Return inside a full line counts") << "abcdef" << 3 << 3 << "\r"
                                                    << "abcdef";
  // The new break comes before the final one and counts: 4 + 2 is full, so the "x" is refused.
  QTest::newRow("a break before the final one counts") << "abcd\r\n"
                                                       << 4 << 4 << "\rx"
                                                       << "abcd\r\n\r\n";
}

void MemoCapacityTest::MemoDoesNotCountTheBreakThatEndsItsText() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(QString, keys);
  QFETCH(QString, edited);
  TMemo memo;
  memo.SetCapacity(6);
  memo.show();
  memo.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&memo));
  memo.SetText(text.toStdU16String());
  QTextCursor cursor = memo.textCursor();
  // The first call moves both ends of the selection; the second, with KeepAnchor, moves the caret
  // alone. Equal values leave a plain caret.
  cursor.setPosition(anchor);
  cursor.setPosition(position, QTextCursor::KeepAnchor);
  memo.setTextCursor(cursor);
  TypeInto(memo, keys);
  QCOMPARE(Units(memo.Text()), edited);
}
// The application object has to exist before a widget is created, so it comes before the tests
// run. The exit code is the number of failed tests, zero when they pass.
int main(int argc, char** argv) {
  TApplication application(argc, argv);
  MemoCapacityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MemoCapacityTest.moc"
