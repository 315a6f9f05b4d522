// The real program under a virtual X server: its three buttons clicked with synthetic X
// input (xdotool), the data file it writes, and screenshots of the picture area and the
// note box. With PICNOTE_SCREENSHOTS set to a folder, the screenshots are kept there.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "tests/app/XDisplay.h"
#include "tests/app/XServer.h"

namespace {

// Where the designed window has its controls, in its client area.
const QRect kPictureArea(16, 64, 200, 200);
const QRect kNoteInterior(229 + 3, 64 + 3, 145 - 6, 200 - 6);  // inside the box's frame
const QPoint kButtonCentres[] = {{8 + 37, 8 + 12}, {96 + 37, 8 + 12}, {184 + 37, 8 + 12}};
const QPoint kBackgroundSpot(300, 300);  // below the note box, nothing drawn there

const QString kNote = QStringLiteral("テントウ虫");

int CountPixels(const QImage& image, const std::function<bool(QRgb)>& wanted) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += wanted(image.pixel(x, y)) ? 1 : 0;
  }
  return count;
}

bool IsDark(QRgb pixel) { return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 128; }
bool IsNearBlack(QRgb pixel) { return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 40; }
bool IsRed(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 110 && qBlue(pixel) < 110; }
bool IsWhite(QRgb pixel) { return (pixel & 0xFFFFFFu) == 0xFFFFFFu; }

QByteArray Utf16LeWithBom(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

qint32 Int32LeAt(const QByteArray& bytes, qsizetype offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData() + offset);
  return static_cast<qint32>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void ThreeButtonsUnderX();

 private:
  void ClickButton(int index);
  // Screenshots of the window until one satisfies the condition or the time is up.
  QImage WaitForShot(const std::function<bool(const QImage&)>& condition);
  void Keep(const QImage& shot, const QString& name);

  TXServer FServer;
  std::unique_ptr<TXDisplay> FDisplay;
  QProcess FProgram;
  QString FWindow;
};

void EndToEndTest::initTestCase() {
  const QString error = FServer.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));
  FDisplay = std::make_unique<TXDisplay>(FServer.DisplayName());
  QVERIFY(FDisplay->Connected());
}

void EndToEndTest::cleanupTestCase() {
  if (FProgram.state() != QProcess::NotRunning) {
    FProgram.kill();
    FProgram.waitForFinished(5000);
  }
  FDisplay.reset();
}

void EndToEndTest::ClickButton(int index) {
  const QPoint centre = kButtonCentres[index];
  RunXdotool(FServer, {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QStringLiteral("--window"), FWindow, QString::number(centre.x()),
                       QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QImage EndToEndTest::WaitForShot(const std::function<bool(const QImage&)>& condition) {
  QImage shot;
  QDeadlineTimer deadline(15000);
  do {
    QTest::qWait(100);
    shot = FDisplay->Grab(FWindow.toULong());
  } while (!(!shot.isNull() && condition(shot)) && !deadline.hasExpired());
  return shot;
}

void EndToEndTest::Keep(const QImage& shot, const QString& name) {
  const QString folder = qEnvironmentVariable("PICNOTE_SCREENSHOTS");
  if (!folder.isEmpty()) shot.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

void EndToEndTest::ThreeButtonsUnderX() {
  QTemporaryDir workDir;
  QVERIFY(workDir.isValid());
  QVERIFY(QFile::copy(QStringLiteral(PICNOTE_SAMPLE_PICTURE), workDir.filePath("bug.bmp")));
  const QString dataFile = workDir.filePath("aaa.dat");

  const QString error = StartProgram(FProgram, FServer, workDir.path());
  QVERIFY2(error.isEmpty(), qPrintable(error));
  FWindow = WaitForWindowTitled(FServer, QStringLiteral("Form1"), 20000);
  QVERIFY2(!FWindow.isEmpty(), "no window named Form1");

  const QImage first = WaitForShot([](const QImage& shot) { return shot.width() >= 384; });
  QCOMPARE(first.size(), QSize(384, 329));
  const QRgb background = first.pixel(kBackgroundSpot);
  // The empty picture area shows the window's background; the note box shows "Memo1".
  QCOMPARE(CountPixels(first.copy(kPictureArea), [&](QRgb p) { return p == background; }),
           200 * 200);
  QVERIFY(CountPixels(first.copy(kNoteInterior), IsDark) > 20);
  Keep(first, QStringLiteral("started"));

  // New picture: the ladybug scaled into the area, its black background white.
  ClickButton(0);
  const QImage made = WaitForShot([&](const QImage& shot) {
    return shot.pixel(kPictureArea.topLeft() + QPoint(2, 2)) != background;
  });
  Keep(made, QStringLiteral("new"));
  const QImage madeArea = made.copy(kPictureArea);
  QVERIFY(IsWhite(madeArea.pixel(2, 2)));
  QVERIFY(IsWhite(madeArea.pixel(197, 197)));
  const int total = 200 * 200;
  QVERIFY2(CountPixels(madeArea, IsRed) > total / 5, "too little red in the picture area");
  QVERIFY2(CountPixels(madeArea, IsNearBlack) > total / 20, "too few dark spots");
  QVERIFY2(CountPixels(madeArea, IsWhite) > total / 10, "the background did not turn white");
  const QImage madeNote = made.copy(kNoteInterior);
  QVERIFY(CountPixels(madeNote, IsDark) > 20);
  QVERIFY(madeNote != first.copy(kNoteInterior));

  // Save and clear: the data file holds the note and the picture; the window is empty.
  ClickButton(1);
  const QImage cleared = WaitForShot([&](const QImage& shot) {
    return shot.pixel(kPictureArea.topLeft() + QPoint(2, 2)) == background &&
           QFile::exists(dataFile);
  });
  Keep(cleared, QStringLiteral("saved"));
  QCOMPARE(CountPixels(cleared.copy(kPictureArea), [&](QRgb p) { return p == background; }), total);
  QCOMPARE(CountPixels(cleared.copy(kNoteInterior), IsDark), 0);

  QFile file(dataFile);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  QVERIFY(bytes.size() > 24);
  QCOMPARE(Int32LeAt(bytes, 0), 16);
  QCOMPARE(bytes.mid(4, 16), Utf16LeWithBom(kNote + QStringLiteral("\r\n")));
  QCOMPARE(Int32LeAt(bytes, 20), bytes.size() - 24);
  const QImage saved =
      QImage::fromData(bytes.mid(24), "PNG").convertToFormat(QImage::Format_ARGB32);
  const QImage sample =
      QImage(QStringLiteral(PICNOTE_SAMPLE_PICTURE)).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(saved.size(), sample.size());
  int mismatches = 0;
  for (int y = 0; y < sample.height(); ++y) {
    for (int x = 0; x < sample.width(); ++x) {
      const QRgb source = sample.pixel(x, y) & 0xFFFFFFu;
      // Pure black is transparent; every other colour is kept, opaque.
      const QRgb expected = source == 0 ? 0u : (source | 0xFF000000u);
      const QRgb actual = saved.pixel(x, y);
      mismatches += (qAlpha(expected) == 0 ? qAlpha(actual) != 0 : actual != expected) ? 1 : 0;
    }
  }
  QCOMPARE(mismatches, 0);

  // Load: the same picture and the note again, drawn as after the new picture.
  ClickButton(2);
  const QImage loaded = WaitForShot([&](const QImage& shot) {
    return shot.pixel(kPictureArea.topLeft() + QPoint(2, 2)) != background;
  });
  Keep(loaded, QStringLiteral("loaded"));
  QCOMPARE(loaded.copy(kPictureArea), madeArea);
  QCOMPARE(loaded.copy(kNoteInterior), madeNote);

  // Closing the window ends the program cleanly.
  QVERIFY(FDisplay->SendCloseRequest(FWindow.toULong()));
  QVERIFY2(FProgram.waitForFinished(20000), "picnote did not end after the close request");
  QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
  QCOMPARE(FProgram.exitCode(), 0);
}

QTEST_GUILESS_MAIN(EndToEndTest)

#include "EndToEndTest.moc"
