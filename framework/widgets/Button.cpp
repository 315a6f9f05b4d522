/*
 * Turns Return or Enter without modifiers into a click and leaves other keys to QPushButton.
 */
#include "framework/widgets/Button.h"

#include <QKeyEvent>

TButton::TButton(QWidget* parent) : QPushButton(parent) {}

void TButton::keyPressEvent(QKeyEvent* event) {
  const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Shortcuts such as Alt+Return belong to whoever defines them.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Keypad Enter arrives with KeypadModifier set, hence the mask.
  if (isEnter && modifiers == Qt::NoModifier) {
    event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}
