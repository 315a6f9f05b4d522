/*
 * Helpers that build test data, move it to and from disk and read back what a picture area holds,
 * plus the run that wraps a test object. Bad pixel counts and failed file access throw, so a test
 * cannot carry on with incomplete data.
 */
#include "tests/app/WindowFixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdint>
#include <stdexcept>

#include "framework/widgets/Application.h"
#include "framework/widgets/ImageControl.h"
#include "imaging/GdiPlus.h"
#include "imaging/GdiplusSession.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/LittleEndian.h"

QByteArray Bmp24(int width, int height, const std::vector<QRgb>& pixels) {
  if (pixels.size() != static_cast<size_t>(width) * height) {
    throw std::invalid_argument("Bmp24: not one colour a pixel");
  }
  std::vector<uint32_t> values;
  values.reserve(pixels.size());
  // Drops the alpha byte: opaque red 0xFFFF0000 becomes 0x00FF0000.
  for (const QRgb pixel : pixels) values.push_back(pixel & 0x00FFFFFFu);
  TBmpFixture fixture;
  fixture.Width = width;
  fixture.Height = height;
  fixture.Resolution = 0;
  fixture.Pixels = PackRows(width, height, 24, false, values);
  const std::vector<uint8_t> file = WriteBmp(fixture);
  return {reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())};
}

TWorkingFolder::TWorkingFolder() : FPrevious(QDir::currentPath()) {
  FEntered = FFolder.isValid() && QDir::setCurrent(FFolder.path());
}

// Runs before FFolder is destroyed, so the process has left the folder by the time it is removed.
TWorkingFolder::~TWorkingFolder() { QDir::setCurrent(FPrevious); }

QByteArray ReadFileBytes(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the file");
  return file.readAll();
}

void WriteFileBytes(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write the file");
  }
}

QByteArray Utf16LeWithBom(QStringView text) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) AppendLittleEndian(bytes, c.unicode(), 2);
  return bytes;
}

QImage ImageOf(const TImage& image) {
  const TBitmap* picture = image.Picture();
  if (!picture) return {};
  QImage result(picture->Width(), picture->Height(), QImage::Format_RGB32);
  for (int y = 0; y < picture->Height(); ++y) {
    const uint8_t* row = picture->ScanLine(y);
    for (int x = 0; x < picture->Width(); ++x) {
      // Each scan line holds four bytes a pixel in the order blue, green, red; the fourth is
      // ignored.
      result.setPixel(x, y, qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]));
    }
  }
  return result;
}

int RunWindowTests(QObject& test, int argc, char** argv) {
  TGdiplusSession session;
  // Without the picture operations no test runs, and the exit code is 1.
  if (session.Status() != GpStatus::Ok) return 1;
  int result = 0;
  {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    TApplication application(argc, argv);
    result = QTest::qExec(&test, argc, argv);
  }
  // The inner block has destroyed the application by now, so nothing of it outlives the session. A
  // failed shutdown turns even a passing run into 1.
  return session.End() == GpStatus::Ok ? result : 1;
}
