#pragma once
// A push button of the class library: besides Space, Return and keypad Enter click it
// while it has the focus, as on the platform the program comes from. Qt's own buttons
// take Enter only in dialogs, and only by making themselves the default button, which
// changes how they are drawn. A held key clicks once, Return and Enter on the first press,
// Space on the release: its repeats are not clicks, also those Qt does not mark as repeats.

#include <QPushButton>
#include <QTimer>

class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool IsRepeat(const QKeyEvent& press) const;
  // Hands a held-back release of Space on to the button, which clicks.
  void FinishRelease();

  // The last release of a clicking key that Qt did not mark as a repeat: its key and time.
  int FReleasedKey = 0;
  quint64 FReleaseTime = 0;
  // A release of Space waits there until no press of the same time can follow.
  QTimer FReleaseWait;
  bool FReleaseHeld = false;
  Qt::KeyboardModifiers FHeldModifiers;
};
