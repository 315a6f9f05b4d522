#pragma once
// What screen readers are told about the class library's own controls, over Qt's
// accessibility bridge (AT-SPI on Linux): the form is a window (a frame named by its
// caption, busy while a command works in it), not a bare client area, and the picture area is an
// image whose description says whether it holds a picture and of what size; a plain frame, such as
// the button bar, is a panel. Names come from each control's accessibleName, as with Qt's own
// controls.

#include <QString>

class TForm;
class TImage;

// Makes Qt describe the controls so; called once the application object exists.
void InstallAccessibleControls();

// The picture area's description: "画像なし" while empty, else the size it shows the
// picture at, in its own (logical) pixels.
QString PictureAreaDescription(const TImage& image);

// Tells a listening screen reader that the picture area's description has changed.
void NotifyPictureAreaChanged(TImage& image);

// Tells a listening screen reader that the form's busy state has changed.
void NotifyFormBusyChanged(TForm& form);
