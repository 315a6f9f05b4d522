#include "framework/widgets/Memo.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <algorithm>
#include <memory>
#include <vector>

#include "framework/Errors.h"

namespace {

// Between blocks the document's own text (and a selection's) holds U+2029.
constexpr char16_t kBlockSeparator = u'\u2029';
// Shows where the box holds one of the document's own characters.
constexpr char16_t kStandIn = u'\uFFFD';
// The character format property of a stand-in that holds the character it stands for.
constexpr int kOriginalProperty = QTextFormat::UserProperty + 1;

// The characters Qt's text document does not hold as text: given to it, each would turn
// into a paragraph break.
bool IsDocumentCharacter(QChar c) {
  return c == kBlockSeparator || c == u'\uFDD0' || c == u'\uFDD1';
}

bool IsLineBreak(QChar c) { return c == u'\r' || c == u'\n'; }

// Wrapping at word boundaries, Qt looks ahead from every line it breaks to the end of the
// word it is in, so an unbroken run of n units takes time in n squared to lay out: one line
// of 100,000 letters took 1.4 s, and 262,144 Korean syllables, Syriac letters or
// alternating Latin and Arabic letters (no break allowed between any two) 17 s to over
// 30 s, against 0.1 to 0.5 s wrapped anywhere. A text with a run longer than this, far past
// any word and past what one line of the box shows, is wrapped anywhere; below it the
// look-ahead costs at most 16 ms over the whole capacity.
constexpr qsizetype kLongestWordWrappedRun = 256;

// Hangul is written with spaces between words, so the text layout does not break between
// two Hangul letters, though the line boundaries of Unicode allow it.
bool IsHangul(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) ||
         (u >= 0xA960 && u <= 0xA97F) || (u >= 0xAC00 && u <= 0xD7FF);
}

// The longest stretch of text in which the layout may not break a line.
qsizetype LongestUnbreakableRun(QStringView text) {
  if (text.size() <= kLongestWordWrappedRun) return text.size();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text.data(), text.size());
  qsizetype longest = 0;
  qsizetype last = 0;
  for (qsizetype next = finder.toNextBoundary(); next >= 0; next = finder.toNextBoundary()) {
    if (next < text.size() && IsHangul(text[next - 1]) && IsHangul(text[next])) continue;
    longest = std::max(longest, next - last);
    last = next;
  }
  return std::max(longest, text.size() - last);
}

QTextOption::WrapMode WrapModeFor(QStringView text) {
  return LongestUnbreakableRun(text) > kLongestWordWrappedRun
             ? QTextOption::WrapAnywhere
             : QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// Every line break counts as the CR LF it is read back as; that is what the capacity
// limits.
constexpr qsizetype kBreakLength = 2;

// How many code units of text, from its start, fit in room characters of the box, with
// every line break counted as CR LF and CR LF pairs and surrogate pairs kept whole.
qsizetype FittingLength(QStringView text, qsizetype room) {
  qsizetype take = 0;
  qsizetype used = 0;
  while (take < text.size()) {
    const bool hasNext = take + 1 < text.size();
    qsizetype step = 1;
    qsizetype cost = IsLineBreak(text[take]) ? kBreakLength : 1;
    if (text[take] == u'\r' && hasNext && text[take + 1] == u'\n') {
      step = 2;
    } else if (text[take].isHighSurrogate() && hasNext && text[take + 1].isLowSurrogate()) {
      step = 2;
      cost = 2;
    }
    if (used + cost > room) break;
    used += cost;
    take += step;
  }
  return take;
}

// A stretch of one of the document's own characters, by its position in the document.
struct TStandInRun {
  int Position = 0;
  int Length = 0;
  char16_t Original = 0;
};

// The text as the document takes it: every line break a plain LF, each of the document's
// own characters replaced by its stand-in (listed in runs).
QString DocumentText(QStringView text, std::vector<TStandInRun>& runs) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      plain += u'\n';
    } else if (IsDocumentCharacter(c)) {
      const auto position = static_cast<int>(plain.size());
      if (!runs.empty() && runs.back().Original == c.unicode() &&
          runs.back().Position + runs.back().Length == position) {
        ++runs.back().Length;
      } else {
        runs.push_back({position, 1, c.unicode()});
      }
      plain += kStandIn;
    } else {
      plain += c;
    }
  }
  return plain;
}

QTextCharFormat StandInFormat(QTextCharFormat format, char16_t original) {
  format.setProperty(kOriginalProperty, static_cast<int>(original));
  return format;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  connect(document(), &QTextDocument::contentsChange, this, &TMemo::WrapChangedBlocks);
}

void TMemo::Clear() {
  clear();
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TMemo::WrapChangedBlocks(int position, int, int added) {
  if (wordWrapMode() == QTextOption::WrapAnywhere) return;
  const QTextBlock last = document()->findBlock(position + added);
  for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.next()) {
    if (WrapModeFor(block.text()) == QTextOption::WrapAnywhere) {
      setWordWrapMode(QTextOption::WrapAnywhere);
      return;
    }
    if (block == last) return;
  }
}

std::u16string TMemo::Text() const {
  return TextBetween(0, document()->characterCount() - 1, u"\r\n");
}

std::u16string TMemo::TextBetween(int from, int to, std::u16string_view lineBreak) const {
  std::u16string text;
  text.reserve(static_cast<size_t>(std::max(to - from, 0)));
  for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int start = std::max(fragment.position(), from);
      const int end = std::min(fragment.position() + fragment.length(), to);
      if (start >= end) continue;
      const QString fragmentText = fragment.text();
      const QVariant original = fragment.charFormat().property(kOriginalProperty);
      // Text typed next to a stand-in takes on its format; only the stand-in itself is
      // read as the original.
      const auto originalUnit = static_cast<char16_t>(original.isValid() ? original.toInt() : 0);
      for (int i = start - fragment.position(); i < end - fragment.position(); ++i) {
        const char16_t unit = fragmentText[i].unicode();
        text += unit == kStandIn && original.isValid() ? originalUnit : unit;
      }
    }
    const int separator = block.position() + block.length() - 1;
    if (separator >= from && separator < to) text += lineBreak;
  }
  return text;
}

void TMemo::SetText(std::u16string_view text) {
  const QStringView view(text.data(), static_cast<qsizetype>(text.size()));
  if (FittingLength(view, FCapacity) < view.size()) throw EOutOfResources(kMemoTooLargeMessage);
  std::vector<TStandInRun> runs;
  const QString plain = DocumentText(view, runs);
  // Chosen before the text goes in, so that it is laid out once, in the mode it keeps.
  setWordWrapMode(WrapModeFor(plain));
  setPlainText(plain);
  if (runs.empty()) return;
  // Marking the stand-ins is part of setting the text, not a step to undo.
  QTextDocument* document = this->document();
  document->setUndoRedoEnabled(false);
  QTextCursor cursor(document);
  cursor.beginEditBlock();
  for (const TStandInRun& run : runs) {
    cursor.setPosition(run.Position);
    cursor.setPosition(run.Position + run.Length, QTextCursor::KeepAnchor);
    cursor.setCharFormat(StandInFormat(cursor.charFormat(), run.Original));
  }
  cursor.endEditBlock();
  document->setUndoRedoEnabled(true);
}

void TMemo::Insert(QStringView text) {
  std::vector<TStandInRun> runs;
  const QString plain = DocumentText(text, runs);
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  QTextCharFormat format = cursor.charFormat();
  format.clearProperty(kOriginalProperty);
  int done = 0;
  for (const TStandInRun& run : runs) {
    cursor.insertText(plain.mid(done, run.Position - done), format);
    cursor.insertText(plain.mid(run.Position, run.Length), StandInFormat(format, run.Original));
    done = run.Position + run.Length;
  }
  cursor.insertText(plain.mid(done), format);
  cursor.endEditBlock();
  setTextCursor(cursor);
  ensureCursorVisible();
}

qsizetype TMemo::Length() const {
  // Every block but the last ends in a break, which the document counts as one.
  return document()->characterCount() - 1 + (document()->blockCount() - 1) * (kBreakLength - 1);
}

qsizetype TMemo::SelectedLength() const {
  const QString selected = textCursor().selectedText();
  return selected.size() + selected.count(kBlockSeparator) * (kBreakLength - 1);
}

QStringView TMemo::Fitting(QStringView text) const {
  const qsizetype take = FittingLength(text, FCapacity - (Length() - SelectedLength()));
  if (take < text.size()) QApplication::beep();
  return text.first(take);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (isReturn) {
    // A plain break whatever the modifiers, never the soft line separator Shift+Return
    // would give, so every break reads back as CR LF.
    if (Fitting(u"\n").isEmpty()) return;
    QTextCursor cursor = textCursor();
    cursor.insertBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    return;
  }
  const QString typed = event->text();
  if (!typed.isEmpty() && typed.front().isPrint()) {
    const QStringView fitting = Fitting(typed);
    if (fitting.size() < typed.size()) return;
    // Typed next to a stand-in, a typed U+FFFD would take on its format.
    if (typed.contains(kStandIn)) {
      Insert(typed);
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  const QStringView fitting = Fitting(commit);
  if (fitting.size() == commit.size()) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  // What is committed is cut as typing and pasting are; the text being composed is not
  // yet part of the box's text.
  QInputMethodEvent cut(event->preeditString(), event->attributes());
  cut.setCommitString(fitting.toString(), event->replacementStart(), event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&cut);
  event->accept();
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  const QTextCursor cursor = textCursor();
  auto data = std::make_unique<QMimeData>();
  data->setText(QString::fromStdU16String(
      TextBetween(cursor.selectionStart(), cursor.selectionEnd(), u"\n")));
  return data.release();  // the caller owns it
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  const QString text = source->text();
  Insert(Fitting(text));
}
