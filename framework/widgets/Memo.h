#pragma once
// The multi-line text box. Its text is read and set with CR LF between lines, so a text
// that ends in CR LF leaves an empty last line the caret can move to. Return inserts a
// line break, Tab moves the focus on, long lines wrap at the box's width.

#include <QPlainTextEdit>
#include <string>
#include <string_view>

#include "framework/Limits.h"

class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TMemo(QWidget* parent = nullptr);

  // The whole text, lines joined by CR LF.
  std::u16string Text() const;
  // Replaces the whole text; CR LF, CR and LF each break a line. Throws EOutOfResources
  // (the box left as it was) when the text is longer than the capacity.
  void SetText(std::u16string_view text);
  void Clear() { clear(); }

  qsizetype Capacity() const { return FCapacity; }
  void SetCapacity(qsizetype capacity) { FCapacity = capacity; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // The length of the text in its CR LF form.
  qsizetype Length() const;

  qsizetype FCapacity = kMemoCapacity;
};
