#include "framework/widgets/Memo.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <memory>
#include <vector>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/widgets/DevicePixelFrame.h"
#include "framework/widgets/MemoCapacity.h"
#include "framework/widgets/MemoStandIns.h"
#include "framework/widgets/MemoWrapMode.h"

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  connect(document(), &QTextDocument::contentsChange, this, &TMemo::WrapChangedBlocks);
  // Owned by the box as its child.
  new TDevicePixelFrame(this, [this](QPainter& painter) { drawFrame(&painter); });
}

bool TMemo::event(QEvent* event) {
  if (event->type() != QEvent::Paint) return QPlainTextEdit::event(event);
  // The frame lies over the box; under it, between the frame and the viewport, the box
  // is the colour of its text's ground, as it is at one device pixel per pixel.
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  return true;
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
  if (FittingLength(view, FCapacity, true) < view.size()) {
    throw EOutOfResources(kMemoTooLargeMessage);
  }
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

qsizetype TMemo::FinalBreakLength() const {
  return document()->blockCount() > 1 && document()->lastBlock().length() == 1 ? kBreakLength : 0;
}

QStringView TMemo::Fitting(QStringView text) const {
  // In place of a selection that reaches the end, the text decides whether the box ends in
  // a break; anywhere else the box's own final break stays last, and does not count.
  const bool atEnd = textCursor().selectionEnd() == document()->characterCount() - 1;
  const qsizetype kept = Length() - SelectedLength() - (atEnd ? 0 : FinalBreakLength());
  const qsizetype take = FittingLength(text, FCapacity - kept, atEnd);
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
