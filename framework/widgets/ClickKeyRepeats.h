#pragma once
// A held key clicks a button once: Return and Enter on their first press, Space on its
// release. The application drops the repeats of those keys for every button, the
// program's own and those of its error box, whose OK a held Return would otherwise press
// 40 ms after the box came up.
//
// Qt marks most repeats as such, but not all: an X server repeats a held key as a release
// and a press of the same time, and Qt marks the pair only when the press has already
// arrived as it reads the release. It had not for 8 of 132 repeats of Return measured
// under Xvfb, and for most repeats of Space, whose release is handled at once. So a press
// at the time of the last release is a repeat too (no hand releases and presses a key
// within the same millisecond), and a release of Space waits a moment for such a press
// before it reaches the button.

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractButton;
class QKeyEvent;

class TClickKeyRepeats : public QObject {
  Q_OBJECT

 public:
  explicit TClickKeyRepeats(QObject* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool IsRepeat(const QKeyEvent& press) const;
  // Hands a held-back release of Space on to its button.
  void FinishRelease();

  // The last release of a clicking key that Qt did not mark as a repeat: its key and time.
  int FReleasedKey = 0;
  quint64 FReleaseTime = 0;
  // A release of Space waits here until no press of the same time can follow.
  QTimer FReleaseWait;
  QPointer<QAbstractButton> FHeldButton;
  Qt::KeyboardModifiers FHeldModifiers;
};
