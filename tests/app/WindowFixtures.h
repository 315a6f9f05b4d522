#pragma once
// What the window tests share: small BMP files made on the spot, file bytes, the text
// block's expected bytes, and a test main that starts the picture operations first.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTemporaryDir>
#include <vector>

class TImage;

// A fresh folder made the working folder for the object's lifetime, as each window test
// runs its commands in a folder of its own; the previous one is restored after.
class TWorkingFolder {
 public:
  TWorkingFolder();
  ~TWorkingFolder();
  TWorkingFolder(const TWorkingFolder&) = delete;
  TWorkingFolder& operator=(const TWorkingFolder&) = delete;

  // False when the folder could not be made or entered.
  bool Entered() const { return FEntered; }
  QString Path() const { return FFolder.path(); }

 private:
  QTemporaryDir FFolder;
  QString FPrevious;
  bool FEntered = false;
};

// A 24-bit BMP of the given size; pixels are listed row by row from the top.
QByteArray Bmp24(int width, int height, const std::vector<QRgb>& pixels);

QByteArray ReadFileBytes(const QString& fileName);
void WriteFileBytes(const QString& fileName, const QByteArray& bytes);

// The byte-order mark FF FE followed by the text as UTF-16 little-endian.
QByteArray Utf16LeWithBom(QStringView text);

// What the picture area holds, as an opaque image; a null image when it is empty.
QImage ImageOf(const TImage& image);

// Starts the picture operations, creates the application object, runs the test object's
// slots and shuts the picture operations down after everything else is gone.
int RunWindowTests(QObject& test, int argc, char** argv);
