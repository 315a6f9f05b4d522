#include "framework/widgets/Memo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "framework/Errors.h"

namespace {

// The document keeps one block per line; between blocks its raw text holds U+2029.
constexpr char16_t kBlockSeparator = u'\u2029';

// The text's length once every line break is written as CR LF.
qsizetype CrLfLength(QStringView text) {
  qsizetype length = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      length += 2;
      ++i;
    } else if (c == u'\r' || c == u'\n' || c == kBlockSeparator) {
      length += 2;
    } else {
      ++length;
    }
  }
  return length;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTabChangesFocus(true);
}

std::u16string TMemo::Text() const {
  const QString raw = document()->toRawText();
  std::u16string text;
  text.reserve(static_cast<size_t>(raw.size()) + static_cast<size_t>(document()->blockCount()));
  for (const QChar c : raw) {
    if (c == kBlockSeparator) {
      text += u"\r\n";
    } else {
      text += static_cast<char16_t>(c.unicode());
    }
  }
  return text;
}

void TMemo::SetText(std::u16string_view text) {
  const QStringView view(text.data(), static_cast<qsizetype>(text.size()));
  if (CrLfLength(view) > FCapacity) throw EOutOfResources(kMemoTooLargeMessage);
  QString plain;
  plain.reserve(view.size());
  for (qsizetype i = 0; i < view.size(); ++i) {
    const QChar c = view[i];
    if (c == u'\r') {
      if (i + 1 < view.size() && view[i + 1] == u'\n') ++i;
      plain += u'\n';
    } else {
      plain += c;
    }
  }
  setPlainText(plain);
}

qsizetype TMemo::Length() const { return CrLfLength(document()->toRawText()); }

void TMemo::keyPressEvent(QKeyEvent* event) {
  const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (isReturn) {
    // A plain break whatever the modifiers, never the soft line separator Shift+Return
    // would give, so every break reads back as CR LF.
    if (Length() - CrLfLength(textCursor().selectedText()) + 2 > FCapacity) {
      QApplication::beep();
      return;
    }
    QTextCursor cursor = textCursor();
    cursor.insertBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    return;
  }
  const QString typed = event->text();
  if (!typed.isEmpty() && typed.front().isPrint() &&
      Length() - CrLfLength(textCursor().selectedText()) + CrLfLength(typed) > FCapacity) {
    QApplication::beep();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  const QString text = source->text();
  const qsizetype room = FCapacity - (Length() - CrLfLength(textCursor().selectedText()));
  // The pasted text is cut to what still fits, as a full box takes no more.
  qsizetype take = 0;
  qsizetype used = 0;
  while (take < text.size()) {
    qsizetype step = 1;
    qsizetype cost = 1;
    if (text[take] == u'\r' && take + 1 < text.size() && text[take + 1] == u'\n') {
      step = 2;
      cost = 2;
    } else if (text[take] == u'\r' || text[take] == u'\n' || text[take] == kBlockSeparator) {
      cost = 2;
    } else if (text[take].isHighSurrogate() && take + 1 < text.size()) {
      step = 2;
      cost = 2;
    }
    if (used + cost > room) break;
    used += cost;
    take += step;
  }
  QString fitting = text.left(take);
  fitting.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  fitting.replace(u'\r', u'\n');
  QTextCursor cursor = textCursor();
  cursor.insertText(fitting);
  setTextCursor(cursor);
  ensureCursorVisible();
}
