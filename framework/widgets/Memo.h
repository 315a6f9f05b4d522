#pragma once
// The multi-line text box. Its text is read and set with CR LF between lines, so a text
// that ends in CR LF leaves an empty last line the caret can move to. Return inserts a
// line break, Tab moves the focus on, long lines wrap at the box's width: at word
// boundaries, or anywhere once the text holds a run far longer than any word, which word
// wrapping would lay out in time growing with the square of its length.
//
// The box holds any UTF-16 text unchanged, also the characters Qt's text document takes
// for its own structure (U+2029 between paragraphs, U+FDD0 and U+FDD1 around frames):
// each of those is held as a U+FFFD stand-in that carries the original in its character
// format, and read back, copied and cut as the original.

#include <QPlainTextEdit>
#include <string>
#include <string_view>

#include "system/Limits.h"

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);

  // The whole text, lines joined by CR LF.
  std::u16string Text() const;
  // Replaces the whole text; CR LF, CR and LF each break a line. Throws EOutOfResources
  // (the box left as it was) when the text is longer than the capacity, which does not
  // count a break that ends the text (MemoCapacity.h).
  void SetText(std::u16string_view text);
  void Clear();

  qsizetype Capacity() const { return FCapacity; }
  void SetCapacity(qsizetype capacity) { FCapacity = capacity; }

 protected:
  // The frame is drawn over the box on whole device pixels (TDevicePixelFrame), so that
  // all four sides show at every scale; the box paints only the ground under it.
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Switches to wrapping anywhere when a changed block holds a run too long to wrap at
  // word boundaries.
  void WrapChangedBlocks(int position, int removed, int added);
  // The length of the text in its CR LF form, and that of the selected part.
  qsizetype Length() const;
  qsizetype SelectedLength() const;
  // The length of the break that ends the text, 0 when the text ends in no break.
  qsizetype FinalBreakLength() const;
  // How much of text, from its start, fits in place of the selection; beeps when that is
  // not all of it.
  QStringView Fitting(QStringView text) const;
  // Inserts text in place of the selection, each of the document's own characters under
  // its stand-in; CR LF, CR and LF each break a line.
  void Insert(QStringView text);
  // The text of document positions from .. to, lines joined by lineBreak.
  std::u16string TextBetween(int from, int to, std::u16string_view lineBreak) const;

  qsizetype FCapacity = kMemoCapacity;
};
