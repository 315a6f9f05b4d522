#pragma once
// The note box's tests address its text by code units and type into it key by key.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QStringView>
#include <QTest>
#include <string_view>

#include "framework/widgets/Memo.h"

inline QString Units(std::u16string_view units) {
  return QString(reinterpret_cast<const QChar*>(units.data()),
                 static_cast<qsizetype>(units.size()));
}

// Typed into the box one by one: Backspace for \b, Return for \r, Ctrl+Z for \x1A, any
// other character as the text of a key.
inline void TypeInto(TMemo& memo, QStringView keys) {
  for (const QChar key : keys) {
    if (key == u'\b') {
      QTest::keyClick(&memo, Qt::Key_Backspace);
    } else if (key == u'\r') {
      QTest::keyClick(&memo, Qt::Key_Return);
    } else if (key == u'\x1A') {
      QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(key));
      QApplication::sendEvent(&memo, &press);
    }
  }
}
