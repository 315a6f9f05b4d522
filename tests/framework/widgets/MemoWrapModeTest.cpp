// The text box's wrapping: at word boundaries, and anywhere only when a line holds a run
// far longer than any word, whose layout at word boundaries would take time growing with
// the square of its length.

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "framework/widgets/Application.h"
#include "framework/widgets/Memo.h"
#include "framework/widgets/MemoWrapMode.h"

// WrapModeFor is checked first on single lines, then through a TMemo that is set, pasted into and
// cleared. Both data slots put the limit between 256 and 257 characters without a place to break.
class MemoWrapModeTest : public QObject {
  Q_OBJECT

 private slots:
  void WrapModeForALine_data();
  void WrapModeForALine();
  void MemoWrapsAnywhereOnlyPastRunsNoWordReaches_data();
  void MemoWrapsAnywhereOnlyPastRunsNoWordReaches();
};

void MemoWrapModeTest::WrapModeForALine_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("anywhere");
  // 1600 characters with no run longer than five letters, so these rows show that a line's length
  // alone does not matter. It ends in a space, so a run appended to it starts its count afresh.
  const QString words = QStringLiteral("words of a note ").repeated(100);
  const QChar hangul(0xD55C);
  QTest::newRow("empty") << "" << false;
  QTest::newRow("words") << words << false;
  QTest::newRow("256 letters alone") << QString(256, u'a') << false;
  QTest::newRow("257 letters alone") << QString(257, u'a') << true;
  QTest::newRow("a run of 256 letters after words") << words + QString(256, u'a') << false;
  QTest::newRow("a run of 257 letters after words") << words + QString(257, u'a') << true;
  QTest::newRow("a run of 257 letters before words") << QString(257, u'a') + words << true;
  QTest::newRow("a run of 257 letters between words")
      << words + QString(257, u'a') + u' ' + words << true;
  // 400 letters in one line, but the space starts a new count, so neither run passes 256.
  QTest::newRow("two runs of 200 split by a space")
      << QString(200, u'a') + u' ' + QString(200, u'a') << false;
  // 1000 characters without a space: a run is ended by a place to break, not just by a space.
  QTest::newRow("Japanese, breakable between letters")
      << QStringLiteral("テントウ虫").repeated(200) << false;
  // The layout does not break between two Hangul letters, though Unicode allows it.
  QTest::newRow("256 Hangul letters after words") << words + QString(256, hangul) << false;
  QTest::newRow("257 Hangul letters after words") << words + QString(257, hangul) << true;
  QTest::newRow("Hangul words") << QStringLiteral("한국어 ").repeated(100) << false;
}

void MemoWrapModeTest::WrapModeForALine() {
  QFETCH(QString, text);
  QFETCH(bool, anywhere);
  QCOMPARE(WrapModeFor(text),
           anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void MemoWrapModeTest::MemoWrapsAnywhereOnlyPastRunsNoWordReaches_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("pasted");
  QTest::addColumn<bool>("anywhere");
  const QString words = QStringLiteral("words of a note ").repeated(100);
  QTest::newRow("words") << words << false << false;
  QTest::newRow("Japanese, breakable between letters")
      << QStringLiteral("テントウ虫").repeated(200) << false << false;
  QTest::newRow("a run of 256 letters") << words + QString(256, u'a') << false << false;
  QTest::newRow("a run of 257 letters") << words + QString(257, u'a') << false << true;
  QTest::newRow("Hangul without spaces") << QString(300, QChar(0xD55C)) << false << true;
  QTest::newRow("Hangul words") << QStringLiteral("한국어 ").repeated(100) << false << false;
  // The mode belongs to the whole box, so one long run in the second line decides it for the first
  // as well.
  QTest::newRow("a long run in a later line")
      << words + QStringLiteral("\r\n") + QString(300, u'x') << false << true;
  QTest::newRow("a long run pasted") << QString(300, u'x') << true << true;
}

// The long text comes in either by SetText or by paste, since both have to choose the mode anew.
void MemoWrapModeTest::MemoWrapsAnywhereOnlyPastRunsNoWordReaches() {
  QFETCH(QString, text);
  QFETCH(bool, pasted);
  QFETCH(bool, anywhere);
  TMemo memo;
  // A short text first, so a box that should wrap anywhere has to change its mode when the long
  // text arrives.
  memo.SetText(u"a short note");
  if (pasted) {
    memo.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(text);
    // The paste joins the last word of the short note, making a run of 304 characters.
    memo.paste();
  } else {
    memo.SetText(text.toStdU16String());
  }
  // Compared as a yes or no, so a failure shows just which side of the limit the box took.
  QCOMPARE(memo.wordWrapMode() == QTextOption::WrapAnywhere, anywhere);
  // Cleared, the box wraps at words again.
  memo.Clear();
  QCOMPARE(memo.wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}
// The application object must exist before the tests create a box.
int main(int argc, char** argv) {
  TApplication application(argc, argv);
  MemoWrapModeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "MemoWrapModeTest.moc"
