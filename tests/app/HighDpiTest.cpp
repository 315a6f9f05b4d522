// The main window on a screen scaled by QT_SCALE_FACTOR (1 when unset; the test is run
// once per factor): its designed sizes are logical pixels, so it has them times the
// factor in device pixels; its text is drawn at device resolution; the picture area
// shows the picture scaled into all of its device pixels, with the same averaging as at
// one device pixel per pixel; and the note box is framed on all four sides. Checked both
// in this process (on Qt's offscreen platform) and with the real program under a virtual
// X server, scaled there by the factor and, as desktops scale it, by the server's Xft.dpi.

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <span>

#include "app/Unit1.h"
#include "framework/Bitmap.h"
#include "framework/widgets/ImageControl.h"
#include "imaging/GdiPlus.h"
#include "imaging/RasterImport.h"
#include "tests/app/WindowFixtures.h"
#include "tests/app/XDisplay.h"
#include "tests/app/XServer.h"

namespace {

const QSize kClientSize(384, 329);
const QRect kPictureArea(16, 64, 200, 200);
const QPoint kNewPictureButtonCentre(8 + 37, 8 + 12);
const QRect kNoteBox(229, 64, 145, 200);
const QPoint kBackgroundSpot(300, 300);  // below the note box, nothing drawn there

// Larger than the area at every factor, so it is always shrunk: fine stripes (whose
// detail only device pixels keep), a gradient, and black, which turns transparent.
QByteArray StripedBmp() {
  const int size = 480;
  std::vector<QRgb> pixels;
  pixels.reserve(size * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (x > 400 && y > 400) {
        pixels.push_back(qRgb(0, 0, 0));
      } else if ((x / 2) % 2 == 0) {
        pixels.push_back(qRgb(230, 40 + y / 4, 30));
      } else {
        pixels.push_back(qRgb(20, 60, 200 - y / 4));
      }
    }
  }
  return Bmp24(size, size, pixels);
}

QSize Scaled(QSize size, double factor) {
  return {qRound(size.width() * factor), qRound(size.height() * factor)};
}

QRect Scaled(QRect rect, double factor) {
  return {QPoint(qRound(rect.x() * factor), qRound(rect.y() * factor)),
          Scaled(rect.size(), factor)};
}

// The picture drawn as the display step draws it, but straight into a white surface of
// the area's device size at one device pixel per pixel.
QImage DrawnAtDeviceSize(const QByteArray& bmp, QSize deviceSize) {
  TBitmap bitmap;
  bitmap.LoadFromBytes(std::span(reinterpret_cast<const uint8_t*>(bmp.constData()),
                                 static_cast<size_t>(bmp.size())));
  GpBitmapPtr picture;
  GdipCreateBitmapFromScan0(bitmap.Width(), bitmap.Height(), 0, PixelFormat32bppARGB, nullptr,
                            &picture);
  CopyToGPBitmap(bitmap, picture.get());
  TBitmap surface;
  surface.SetSizeWhite(deviceSize.width(), deviceSize.height());
  GpGraphicsPtr graphics;
  GdipCreateFromHDC(surface.Canvas().Handle(), &graphics);
  GdipDrawImageRectI(graphics.get(), picture.get(), 0, 0, deviceSize.width(), deviceSize.height());
  QImage image(deviceSize, QImage::Format_RGB32);
  for (int y = 0; y < deviceSize.height(); ++y) {
    const uint8_t* row = surface.ScanLine(y);
    for (int x = 0; x < deviceSize.width(); ++x) {
      image.setPixel(x, y, qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]));
    }
  }
  return image;
}

// Opaque, and counted in device pixels.
QImage Opaque(const QImage& image) {
  QImage opaque = image.convertToFormat(QImage::Format_RGB32);
  opaque.setDevicePixelRatio(1);
  return opaque;
}

// The sides of the note box along which the shot of the window (in device pixels) has no
// line darker than the window's background, named; empty when all four are drawn. A line
// is looked for within a device pixel outside the box and a pixel (logical) and a device
// pixel inside, along the middle of each side.
QString UndrawnNoteBoxSides(const QImage& shot, double factor) {
  const QRgb background = shot.pixel(Scaled(QRect(kBackgroundSpot, QSize()), factor).topLeft());
  const int darker = qMax(qRed(background), qMax(qGreen(background), qBlue(background))) - 0x20;
  const auto isLine = [&](int x, int y) {
    const QRgb pixel = shot.pixel(x, y);
    return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < darker;
  };
  const double left = kNoteBox.left() * factor;
  const double right = (kNoteBox.left() + kNoteBox.width()) * factor;
  const double top = kNoteBox.top() * factor;
  const double bottom = (kNoteBox.top() + kNoteBox.height()) * factor;
  // Along the side from..to (device pixels), across it within the band first..last; the
  // side is drawn when every step along it has a line pixel in the band.
  const auto drawn = [&](bool vertical, double from, double to, double first, double last) {
    for (int along = qCeil(from); along < qFloor(to); ++along) {
      bool found = false;
      for (int across = qFloor(first) - 1; across <= qCeil(last) && !found; ++across)
        found = vertical ? isLine(across, along) : isLine(along, across);
      if (!found) return false;
    }
    return true;
  };
  const double margin = 20 * factor;
  QStringList undrawn;
  if (!drawn(true, top + margin, bottom - margin, left, left + factor)) undrawn << "left";
  if (!drawn(true, top + margin, bottom - margin, right - factor, right)) undrawn << "right";
  if (!drawn(false, left + margin, right - margin, top, top + factor)) undrawn << "top";
  if (!drawn(false, left + margin, right - margin, bottom - factor, bottom)) undrawn << "bottom";
  return undrawn.join(u", ");
}

}  // namespace

class HighDpiTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void WindowHasItsDesignedSizeInLogicalPixels();
  void TextIsDrawnAtDeviceResolution();
  void PictureAreaIsDrawnAtDeviceResolution();
  void NoteBoxIsFramedOnAllFourSides();
  void RealProgramUnderX();
  void RealProgramAtTheServersDpi();

 private:
  // Starts the built program on the server in the working folder, with the extra
  // variables, and waits until its window is mapped at the designed size scaled and its
  // note box is framed on all four sides; sets the window's id.
  void StartFramedAtScale(QProcess& program, const TXServer& server, TXDisplay& display,
                          const QProcessEnvironment& extra, QString& window);
  // Asks the window to close and expects the program to end cleanly.
  void ExpectCleanClose(QProcess& program, TXDisplay& display, const QString& window);

  double FFactor = 1;
  std::unique_ptr<TWorkingFolder> FWorkDir;
  std::unique_ptr<TForm1> FForm;
};

void HighDpiTest::initTestCase() {
  const QString asked = qEnvironmentVariable("QT_SCALE_FACTOR");
  FFactor = asked.isEmpty() ? 1.0 : asked.toDouble();
  QVERIFY(FFactor > 0);
  // The factor as asked, not rounded to a whole one.
  QCOMPARE(qApp->devicePixelRatio(), FFactor);
}

void HighDpiTest::init() {
  FWorkDir = std::make_unique<TWorkingFolder>();
  QVERIFY(FWorkDir->Entered());
  FForm = std::make_unique<TForm1>();
  FForm->show();
  FForm->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
}

void HighDpiTest::cleanup() {
  FForm.reset();
  FWorkDir.reset();
}

void HighDpiTest::WindowHasItsDesignedSizeInLogicalPixels() {
  QCOMPARE(FForm->devicePixelRatioF(), FFactor);
  QCOMPARE(FForm->size(), kClientSize);
  QCOMPARE(FForm->Image1->geometry(), kPictureArea);
  QCOMPARE(FForm->grab().size(), Scaled(kClientSize, FFactor));
  QCOMPARE(FForm->font().pixelSize(), 12);
}

void HighDpiTest::TextIsDrawnAtDeviceResolution() {
  if (FFactor == 1) QSKIP("one device pixel per pixel");
  // The caption's pixels (where the button with its caption differs from the button
  // without), drawn at one device pixel per pixel and blown up, are what a program
  // stretched by the system would show. Drawn at device resolution, the strokes have
  // edges that blowing up cannot give.
  QPushButton* button = FForm->Button1;
  const QString caption = button->text();
  const auto drawn = [&](double ratio) {
    QImage image(Scaled(button->size(), ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    button->render(&image);
    image.setDevicePixelRatio(1);
    return image;
  };
  const auto captionMask = [&](double ratio) {
    const QImage with = drawn(ratio);
    button->setText(QString());
    const QImage without = drawn(ratio);
    button->setText(caption);
    QImage mask(with.size(), QImage::Format_Mono);
    for (int y = 0; y < with.height(); ++y) {
      for (int x = 0; x < with.width(); ++x)
        mask.setPixel(x, y, with.pixel(x, y) != without.pixel(x, y));
    }
    return mask;
  };
  const QImage high = captionMask(FFactor);
  const QImage blownUp =
      captionMask(1).scaled(high.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  int captionPixels = 0;
  int differing = 0;
  for (int y = 0; y < high.height(); ++y) {
    for (int x = 0; x < high.width(); ++x) {
      captionPixels += high.pixelIndex(x, y);
      differing += high.pixelIndex(x, y) != blownUp.pixelIndex(x, y);
    }
  }
  QVERIFY2(captionPixels > 100, qPrintable(QString::number(captionPixels)));
  QVERIFY2(differing > captionPixels / 5,
           qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(captionPixels)));
}

void HighDpiTest::PictureAreaIsDrawnAtDeviceResolution() {
  const QByteArray bmp = StripedBmp();
  WriteFileBytes("bug.bmp", bmp);
  QTest::mouseClick(FForm->Button1, Qt::LeftButton);
  QVERIFY(FForm->Picture() != nullptr);

  const TBitmap* surface = FForm->Image1->Picture();
  QVERIFY(surface);
  const QSize deviceSize = Scaled(kPictureArea.size(), FFactor);
  QCOMPARE(QSize(surface->Width(), surface->Height()), deviceSize);
  const QImage expected = DrawnAtDeviceSize(bmp, deviceSize);
  QCOMPARE(ImageOf(*FForm->Image1), expected);
  // On the screen, one pixel of that surface to one device pixel.
  const QImage shot = Opaque(FForm->grab().toImage());
  QCOMPARE(shot.copy(Scaled(kPictureArea, FFactor)), expected);
}

void HighDpiTest::NoteBoxIsFramedOnAllFourSides() {
  const QImage shot = Opaque(FForm->grab().toImage());
  QCOMPARE(UndrawnNoteBoxSides(shot, FFactor), QString());
}

void HighDpiTest::StartFramedAtScale(QProcess& program, const TXServer& server, TXDisplay& display,
                                     const QProcessEnvironment& extra, QString& window) {
  const QString started = StartProgram(program, server, QDir::currentPath(), {}, extra);
  QVERIFY2(started.isEmpty(), qPrintable(started));
  window = WaitForWindowTitled(server, QStringLiteral("Form1"), 20000);
  QVERIFY2(!window.isEmpty(), "no window named Form1");
  QTRY_VERIFY_WITH_TIMEOUT(display.GeometryOnScreen(window.toULong()).has_value(), 10000);
  QCOMPARE(display.GeometryOnScreen(window.toULong())->size(), Scaled(kClientSize, FFactor));
  QTRY_COMPARE_WITH_TIMEOUT(UndrawnNoteBoxSides(display.Grab(window.toULong()), FFactor), QString(),
                            10000);
}

void HighDpiTest::ExpectCleanClose(QProcess& program, TXDisplay& display, const QString& window) {
  QVERIFY(display.SendCloseRequest(window.toULong()));
  QVERIFY2(program.waitForFinished(20000), "picnote did not end after the close request");
  QCOMPARE(program.exitCode(), 0);
}

void HighDpiTest::RealProgramUnderX() {
  TXServer server;
  const QString error = server.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));
  TXDisplay display(server.DisplayName());
  QVERIFY(display.Connected());
  const QByteArray bmp = StripedBmp();
  WriteFileBytes("bug.bmp", bmp);

  // The program takes QT_SCALE_FACTOR from this test's environment.
  QProcess program;
  QString window;
  StartFramedAtScale(program, server, display, {}, window);
  if (QTest::currentTestFailed()) return;

  const QPoint click = Scaled(QRect(kNewPictureButtonCentre, QSize()), FFactor).topLeft();
  RunXdotool(server, {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                      QStringLiteral("--window"), window, QString::number(click.x()),
                      QString::number(click.y()), QStringLiteral("click"), QStringLiteral("1")});
  const QRect area = Scaled(kPictureArea, FFactor);
  const QImage expected = DrawnAtDeviceSize(bmp, area.size());
  QImage shown;
  QDeadlineTimer deadline(15000);
  do {
    QTest::qWait(100);
    shown = Opaque(display.Grab(window.toULong())).copy(area);
  } while (shown != expected && !deadline.hasExpired());
  QCOMPARE(shown, expected);

  ExpectCleanClose(program, display, window);
}

void HighDpiTest::RealProgramAtTheServersDpi() {
  // The scale a desktop sets for its programs: Xft.dpi, 96 for one device pixel per pixel.
  TXServer server;
  const QString error = server.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));
  TXDisplay display(server.DisplayName());
  QVERIFY(display.Connected());
  QVERIFY(display.SetResources("Xft.dpi:\t" + QByteArray::number(qRound(96 * FFactor)) + '\n'));
  QProcessEnvironment unscaled;
  unscaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
  QProcess program;
  QString window;
  StartFramedAtScale(program, server, display, unscaled, window);
  if (QTest::currentTestFailed()) return;
  ExpectCleanClose(program, display, window);
}

int main(int argc, char** argv) {
  HighDpiTest test;
  return RunWindowTests(test, argc, argv);
}

#include "HighDpiTest.moc"
