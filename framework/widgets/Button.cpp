#include "framework/widgets/Button.h"

#include <QKeyEvent>

namespace {

// The server sends a repeat's press with its release; the program had both within 14 to
// 55 microseconds of each other (measured under Xvfb). Waiting this long for the press
// delays a click unnoticeably.
constexpr int kRepeatPressWaitMs = 30;

bool IsEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

bool IsClickKey(int key) { return IsEnterKey(key) || key == Qt::Key_Space; }

}  // namespace

TButton::TButton(QWidget* parent) : QPushButton(parent) {
  FReleaseWait.setSingleShot(true);
  FReleaseWait.setInterval(kRepeatPressWaitMs);
  connect(&FReleaseWait, &QTimer::timeout, this, &TButton::FinishRelease);
}

bool TButton::IsRepeat(const QKeyEvent& press) const {
  if (press.isAutoRepeat()) return true;
  // An X server repeats a held key as a release and a press of the same time. Qt marks the
  // pair only when the press has already arrived as it reads the release, which it had not
  // for 8 of 132 repeats of Return measured under Xvfb, and for most repeats of Space,
  // whose release is handled at once; no hand releases and presses a key within the same
  // millisecond.
  return press.timestamp() != 0 && press.key() == FReleasedKey && press.timestamp() == FReleaseTime;
}

void TButton::keyPressEvent(QKeyEvent* event) {
  if (FReleaseHeld) {
    if (event->key() == Qt::Key_Space && IsRepeat(*event)) {
      // The key is still held: the release was a repeat's.
      FReleaseHeld = false;
      FReleaseWait.stop();
      event->accept();
      return;
    }
    FinishRelease();
  }
  // Shortcuts such as Alt+Return belong to whoever defines them.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (IsEnterKey(event->key()) && modifiers == Qt::NoModifier) {
    event->accept();
    if (!IsRepeat(*event)) click();
    return;
  }
  // A repeat that came after its release was handed on (the button is up by then).
  if (event->key() == Qt::Key_Space && IsRepeat(*event)) {
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void TButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat() || !IsClickKey(event->key())) {
    QPushButton::keyReleaseEvent(event);
    return;
  }
  FReleasedKey = event->key();
  FReleaseTime = event->timestamp();
  // Events without a time (made by a program, not a keyboard) are never repeats.
  if (event->key() == Qt::Key_Space && isDown() && event->timestamp() != 0) {
    FReleaseHeld = true;
    FHeldModifiers = event->modifiers();
    FReleaseWait.start();
    event->accept();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void TButton::focusOutEvent(QFocusEvent* event) {
  if (FReleaseHeld) FinishRelease();
  QPushButton::focusOutEvent(event);
}

void TButton::FinishRelease() {
  FReleaseHeld = false;
  FReleaseWait.stop();
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, FHeldModifiers);
  QPushButton::keyReleaseEvent(&release);
}
