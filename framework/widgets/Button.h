#pragma once
// A push button of the class library: besides Space, Return and keypad Enter click it
// while it has the focus, as on the platform the program comes from. Qt's own buttons
// take Enter only in dialogs, and only by making themselves the default button, which
// changes how they are drawn. The repeats of a held key never reach it (TClickKeyRepeats).

#include <QPushButton>

class TButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TButton(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
