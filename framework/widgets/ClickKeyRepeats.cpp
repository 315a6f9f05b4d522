#include "framework/widgets/ClickKeyRepeats.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {

// The server sends a repeat's press with its release; the program had both within 14 to
// 55 microseconds of each other (measured under Xvfb). Waiting this long for the press
// delays a click unnoticeably.
constexpr int kRepeatPressWaitMs = 30;

bool IsClickKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

}  // namespace

TClickKeyRepeats::TClickKeyRepeats(QObject* parent) : QObject(parent) {
  FReleaseWait.setSingleShot(true);
  FReleaseWait.setInterval(kRepeatPressWaitMs);
  connect(&FReleaseWait, &QTimer::timeout, this, &TClickKeyRepeats::FinishRelease);
}

bool TClickKeyRepeats::IsRepeat(const QKeyEvent& press) const {
  if (press.isAutoRepeat()) return true;
  return press.timestamp() != 0 && press.key() == FReleasedKey && press.timestamp() == FReleaseTime;
}

bool TClickKeyRepeats::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::FocusOut) {
    return false;
  }
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (!button) return false;
  if (type == QEvent::FocusOut) {
    if (button == FHeldButton) FinishRelease();
    return false;
  }
  const auto& key = static_cast<const QKeyEvent&>(*event);
  if (!IsClickKey(key.key())) return false;
  if (type == QEvent::KeyRelease) {
    // Events without a time are the program's own, never a keyboard's repeats.
    if (key.isAutoRepeat() || key.timestamp() == 0) return false;
    FReleasedKey = key.key();
    FReleaseTime = key.timestamp();
    if (key.key() != Qt::Key_Space || !button->isDown()) return false;
    if (FHeldButton) FinishRelease();
    FHeldButton = button;
    FHeldModifiers = key.modifiers();
    FReleaseWait.start();
    return true;
  }
  if (FHeldButton) {
    if (button == FHeldButton && key.key() == Qt::Key_Space && IsRepeat(key)) {
      // The key is still held: the release was a repeat's.
      FHeldButton = nullptr;
      FReleaseWait.stop();
      return true;
    }
    FinishRelease();
  }
  return IsRepeat(key);
}

void TClickKeyRepeats::FinishRelease() {
  const QPointer<QAbstractButton> button = FHeldButton;
  FHeldButton = nullptr;
  FReleaseWait.stop();
  if (!button) return;
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, FHeldModifiers);
  QCoreApplication::sendEvent(button, &release);
}
