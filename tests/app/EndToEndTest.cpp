// The real program under a virtual X server, started as the desktop menu starts it: through
// picnote-start with a home folder of the test's own. Its three buttons clicked, and keys
// held on them, with synthetic X input (xdotool); the folder the launcher gives it and its
// error box; the data file it writes; and screenshots of the picture area and the note box.
//
// PICNOTE_PREFIX names an installed tree (an unpacked package's usr folder) whose
// bin/picnote-start, bin/picnote and share/picnote/bug.bmp are tested as they are; without
// it the built program is laid out the same way in a temporary folder. With
// PICNOTE_SCREENSHOTS set to a folder, the screenshots are kept there.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <functional>
#include <memory>

#include "tests/app/XDisplay.h"
#include "tests/app/XServer.h"
#include "tests/support/LittleEndian.h"

namespace {

// Where the designed window has its controls, in its client area.
const QRect kPictureArea(16, 64, 200, 200);
const QRect kNoteInterior(229 + 3, 64 + 3, 145 - 6, 200 - 6);  // inside the box's frame
const QPoint kButtonCentres[] = {{8 + 37, 8 + 12}, {96 + 37, 8 + 12}, {184 + 37, 8 + 12}};
const QPoint kBackgroundSpot(300, 300);  // below the note box, nothing drawn there

const QString kNote = QStringLiteral("テントウ虫");
// Whether a screenshot of the window shows what a test waits for.
using TShotCondition = std::function<bool(const QImage&)>;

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
bool IsBlue(QRgb pixel) { return qBlue(pixel) > 200 && qRed(pixel) < 60 && qGreen(pixel) < 60; }

QByteArray Utf16LeWithBom(const QString& text) {
  QByteArray bytes("\xFF\xFE", 2);
  for (const QChar c : text) {
    bytes.append(static_cast<char>(c.unicode() & 0xFF));
    bytes.append(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint32 Int32LeAt(const QByteArray& bytes, size_t offset) {
  return static_cast<qint32>(LittleEndian32At(bytes, offset));
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void ThreeButtonsFromTheMenu();
  void LaterStartsKeepTheFolderPicture();
  void AFolderThatCannotBeMadeIsShownInABox();
  void AFolderNameWithMarkupIsShownAsText();
  void AHeldKeySavesOnce_data();
  void AHeldKeySavesOnce();
  void AHeldKeyLeavesItsErrorBoxOpen_data();
  void AHeldKeyLeavesItsErrorBoxOpen();

 private:
  // Starts picnote-start as the menu does, in the home folder, and waits for the window.
  void Launch(const QString& home);
  // Asks the window to close and waits for a clean exit.
  void Close();
  void ClickButton(int index);
  // Presses and releases a key through the server's test extension, as a keyboard does.
  void PressKey(const QString& key);
  // With the focus on 新規画像, moves it to 保存・クリア and holds the key down there for
  // 1.5 s: longer than the server's repeat delay (660 ms, then 25 a second), so that the
  // key arrives as one press and a run of repeats.
  void HoldKeyOnTheSaveButton(const QString& key);
  // Screenshots of the window until one satisfies the condition or the time is up.
  QImage WaitForShot(const TShotCondition& condition);
  // Once the window is painted, makes a new picture, waits until it shows and holds the
  // key on the save button; sets the condition that tells a shot with a picture from one
  // without.
  void HoldKeyOverANewPicture(const QString& key, TShotCondition& showsPicture);
  void Keep(const QImage& shot, const QString& name);

  TXServer FServer;
  std::unique_ptr<TXDisplay> FDisplay;
  // The installed tree under test, and the temporary one laid out when none is given.
  QString FPrefix;
  QTemporaryDir FStaged;
  QString FSample;
  QProcess FProgram;
  QString FWindow;
};

void EndToEndTest::initTestCase() {
  const QString error = FServer.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));
  FDisplay = std::make_unique<TXDisplay>(FServer.DisplayName());
  QVERIFY(FDisplay->Connected());

  FPrefix = qEnvironmentVariable("PICNOTE_PREFIX");
  if (FPrefix.isEmpty()) {
    QVERIFY(FStaged.isValid());
    FPrefix = FStaged.path();
    const QDir prefix(FPrefix);
    QVERIFY(prefix.mkpath(QStringLiteral("bin")) && prefix.mkpath(QStringLiteral("share/picnote")));
    QVERIFY(QFile::copy(QStringLiteral(PICNOTE_LAUNCHER), prefix.filePath("bin/picnote-start")));
    QVERIFY(QFile::link(BuiltProgram(), prefix.filePath("bin/picnote")));
    QVERIFY(QFile::copy(QStringLiteral(PICNOTE_SAMPLE_PICTURE),
                        prefix.filePath("share/picnote/bug.bmp")));
  }
  FSample = QDir(FPrefix).filePath(QStringLiteral("share/picnote/bug.bmp"));
  QVERIFY2(!ReadAll(FSample).isEmpty(), qPrintable(FSample));
}

// A test that failed half-way leaves no program behind for the next one.
void EndToEndTest::cleanup() { StopProcess(FProgram); }

void EndToEndTest::cleanupTestCase() {
  if (FProgram.state() != QProcess::NotRunning) {
    FProgram.kill();
    FProgram.waitForFinished(5000);
  }
  FDisplay.reset();
}

void EndToEndTest::Launch(const QString& home) {
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("HOME"), home);
  // Empty is unset for the launcher, which then picks ~/picnote.
  extra.insert(QStringLiteral("PICNOTE_WORKDIR"), QString());
  const QString error = StartProgram(
      FProgram, FServer, home, QDir(FPrefix).filePath(QStringLiteral("bin/picnote-start")), extra);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  FWindow = WaitForWindowTitled(FServer, QStringLiteral("Form1"), 20000);
  QVERIFY2(!FWindow.isEmpty(), "no window named Form1");
}

void EndToEndTest::Close() {
  QVERIFY(FDisplay->SendCloseRequest(FWindow.toULong()));
  QVERIFY2(FProgram.waitForFinished(20000), "picnote did not end after the close request");
  QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
  QCOMPARE(FProgram.exitCode(), 0);
}

void EndToEndTest::ClickButton(int index) {
  const QPoint centre = kButtonCentres[index];
  // A window mapped under a pointer that has not moved since takes no click there (seen
  // after an earlier test's click at the same spot): the pointer comes from elsewhere.
  RunXdotool(FServer,
             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
              FWindow, QString::number(kBackgroundSpot.x()), QString::number(kBackgroundSpot.y())});
  RunXdotool(FServer, {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                       QStringLiteral("--window"), FWindow, QString::number(centre.x()),
                       QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void EndToEndTest::PressKey(const QString& key) {
  RunXdotool(FServer, {QStringLiteral("key"), key});
}

void EndToEndTest::HoldKeyOnTheSaveButton(const QString& key) {
  const std::optional<int> repeatDelay = FDisplay->KeyRepeatDelayMs();
  QVERIFY2(repeatDelay && *repeatDelay < 1000, "the server does not repeat held keys");
  // Without a window manager the keyboard focus stays where the last window closed left it.
  RunXdotool(FServer, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), FWindow});
  PressKey(QStringLiteral("Tab"));
  RunXdotool(FServer, {QStringLiteral("keydown"), key});
  QTest::qWait(1500);
  RunXdotool(FServer, {QStringLiteral("keyup"), key});
}

namespace {

// A shot of the window once it is painted: full size, and the note box's text dark on its
// light ground (a window mapped but not yet painted shows neither).
bool IsPainted(const QImage& shot) {
  if (shot.width() < 384) return false;
  const int dark = CountPixels(shot.copy(kNoteInterior), IsDark);
  return dark > 20 && dark < kNoteInterior.width() * kNoteInterior.height() / 2;
}

}  // namespace

QImage EndToEndTest::WaitForShot(const TShotCondition& condition) {
  QImage shot;
  QDeadlineTimer deadline(15000);
  do {
    QTest::qWait(100);
    shot = FDisplay->Grab(FWindow.toULong());
  } while (!(!shot.isNull() && condition(shot)) && !deadline.hasExpired());
  return shot;
}

void EndToEndTest::HoldKeyOverANewPicture(const QString& key, TShotCondition& showsPicture) {
  const QRgb background = WaitForShot(IsPainted).pixel(kBackgroundSpot);
  showsPicture = [background](const QImage& shot) {
    return shot.pixel(kPictureArea.topLeft() + QPoint(2, 2)) != background;
  };
  ClickButton(0);
  QVERIFY(showsPicture(WaitForShot(showsPicture)));
  HoldKeyOnTheSaveButton(key);
}

void EndToEndTest::Keep(const QImage& shot, const QString& name) {
  const QString folder = qEnvironmentVariable("PICNOTE_SCREENSHOTS");
  if (!folder.isEmpty()) shot.save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

void EndToEndTest::ThreeButtonsFromTheMenu() {
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const QString workDir = home.filePath(QStringLiteral("picnote"));
  const QString dataFile = QDir(workDir).filePath(QStringLiteral("aaa.dat"));

  Launch(home.path());
  if (QTest::currentTestFailed()) return;
  // The first start made the folder and gave it the sample.
  QCOMPARE(ReadAll(QDir(workDir).filePath(QStringLiteral("bug.bmp"))), ReadAll(FSample));

  const QImage first = WaitForShot(IsPainted);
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
  const QImage sample = QImage(FSample).convertToFormat(QImage::Format_RGB32);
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
  Close();
}

void EndToEndTest::LaterStartsKeepTheFolderPicture() {
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const QString picture = home.filePath(QStringLiteral("picnote/bug.bmp"));
  Launch(home.path());
  if (QTest::currentTestFailed()) return;
  Close();
  QCOMPARE(ReadAll(picture), ReadAll(FSample));

  // The user puts a picture of their own in place of the sample; later starts use it.
  QImage blue(4, 4, QImage::Format_RGB32);
  blue.fill(qRgb(0, 0, 255));
  QVERIFY(QFile::remove(picture));
  QVERIFY(blue.save(picture, "BMP"));
  const QByteArray own = ReadAll(picture);
  Launch(home.path());
  if (QTest::currentTestFailed()) return;
  QCOMPARE(ReadAll(picture), own);
  const QImage first = WaitForShot(IsPainted);
  const QRgb background = first.pixel(kBackgroundSpot);
  ClickButton(0);
  const QImage made = WaitForShot([&](const QImage& shot) {
    return shot.pixel(kPictureArea.topLeft() + QPoint(2, 2)) != background;
  });
  QCOMPARE(CountPixels(made.copy(kPictureArea), IsBlue), 200 * 200);
  Close();
  QCOMPARE(ReadAll(picture), own);
}

void EndToEndTest::AFolderThatCannotBeMadeIsShownInABox() {
  // A home that is a plain file: no one, root included, can make ~/picnote in it.
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString home = scratch.filePath(QStringLiteral("home"));
  QFile homeFile(home);
  QVERIFY(homeFile.open(QIODevice::WriteOnly));
  homeFile.close();
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("HOME"), home);
  extra.insert(QStringLiteral("PICNOTE_WORKDIR"), QString());
  const QString error =
      StartProgram(FProgram, FServer, scratch.path(),
                   QDir(FPrefix).filePath(QStringLiteral("bin/picnote-start")), extra);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  // The error box, headed by the program's title, in place of the window.
  FWindow = WaitForWindowTitled(FServer, QStringLiteral("Picnote"), 20000);
  QVERIFY2(!FWindow.isEmpty(), "no error box titled Picnote");
  QVERIFY(WaitForWindowTitled(FServer, QStringLiteral("Form1"), 0).isEmpty());
  Keep(WaitForShot([](const QImage& shot) { return shot.width() > 100; }),
       QStringLiteral("launcher-error"));
  // Closed, the box ends the program, and the start is reported as failed.
  QVERIFY(FDisplay->SendCloseRequest(FWindow.toULong()));
  QVERIFY2(FProgram.waitForFinished(20000), "picnote did not end after its error box");
  QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
  QCOMPARE(FProgram.exitCode(), 1);
}

void EndToEndTest::AFolderNameWithMarkupIsShownAsText() {
  // A folder that cannot be made, under a plain file, whose name is an image's markup; the
  // image it names, relative to the folder the program starts in, is a FIFO, where a read
  // would wait for a writer for good.
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  QFile plainFile(scratch.filePath(QStringLiteral("file")));
  QVERIFY(plainFile.open(QIODevice::WriteOnly));
  plainFile.close();
  const QByteArray fifo = QFile::encodeName(scratch.filePath(QStringLiteral("z")));
  QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
  QProcessEnvironment extra;
  extra.insert(QStringLiteral("HOME"), scratch.path());
  extra.insert(QStringLiteral("PICNOTE_WORKDIR"),
               scratch.filePath(QStringLiteral("file/<img src=z>")));
  const QString error =
      StartProgram(FProgram, FServer, scratch.path(),
                   QDir(FPrefix).filePath(QStringLiteral("bin/picnote-start")), extra);
  QVERIFY2(error.isEmpty(), qPrintable(error));
  FWindow = WaitForWindowTitled(FServer, QStringLiteral("Picnote"), 20000);
  QVERIFY2(!FWindow.isEmpty(), "no error box titled Picnote");
  Keep(WaitForShot([](const QImage& shot) { return shot.width() > 100; }),
       QStringLiteral("markup-error"));
  // Nobody has the FIFO open for reading: a writer that would not wait finds no reader.
  const int writer = open(fifo.constData(), O_WRONLY | O_NONBLOCK);
  const int openError = errno;
  if (writer >= 0) close(writer);
  QVERIFY2(writer < 0 && openError == ENXIO, "the box opened the file its text names");
  QVERIFY(FDisplay->SendCloseRequest(FWindow.toULong()));
  QVERIFY2(FProgram.waitForFinished(20000), "picnote did not end after its error box");
  QCOMPARE(FProgram.exitCode(), 1);
}

void EndToEndTest::AHeldKeySavesOnce_data() {
  QTest::addColumn<QString>("key");  // as xdotool names it
  QTest::newRow("Return") << "Return";
  QTest::newRow("keypad Enter") << "KP_Enter";
  QTest::newRow("Space") << "space";
}

void EndToEndTest::AHeldKeySavesOnce() {
  QFETCH(QString, key);
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const QString dataFile = home.filePath(QStringLiteral("picnote/aaa.dat"));
  Launch(home.path());
  if (QTest::currentTestFailed()) return;
  TShotCondition showsPicture;
  HoldKeyOverANewPicture(key, showsPicture);
  if (QTest::currentTestFailed()) return;
  const QImage cleared = WaitForShot([&](const QImage& shot) { return !showsPicture(shot); });
  QVERIFY2(!showsPicture(cleared), "the held key did not save and clear");
  // Loaded after every repeat has been taken in (the window takes its keys in turn): what
  // the held key left in the file.
  PressKey(QStringLiteral("Tab"));
  PressKey(QStringLiteral("Return"));
  const QImage loaded = WaitForShot(showsPicture);
  Keep(loaded, QStringLiteral("held-") + key);
  QVERIFY2(showsPicture(loaded), "the load after the held key shows no picture");
  QVERIFY(CountPixels(loaded.copy(kNoteInterior), IsDark) > 20);
  const QByteArray bytes = ReadAll(dataFile);
  QVERIFY(bytes.size() > 24);
  QCOMPARE(bytes.mid(4, 16), Utf16LeWithBom(kNote + QStringLiteral("\r\n")));
  Close();
}

void EndToEndTest::AHeldKeyLeavesItsErrorBoxOpen_data() {
  // The keys that press the box's OK: Space reaches its buttons only as repeats, which Qt's
  // buttons ignore when Qt marks them, as it did here.
  QTest::addColumn<QString>("key");
  QTest::newRow("Return") << "Return";
  QTest::newRow("keypad Enter") << "KP_Enter";
}

void EndToEndTest::AHeldKeyLeavesItsErrorBoxOpen() {
  QFETCH(QString, key);
  QTemporaryDir home;
  QVERIFY(home.isValid());
  Launch(home.path());
  if (QTest::currentTestFailed()) return;
  // A folder in the data file's place: every save fails with an error box.
  QVERIFY(QDir(home.path()).mkpath(QStringLiteral("picnote/aaa.dat")));
  TShotCondition showsPicture;
  HoldKeyOverANewPicture(key, showsPicture);
  if (QTest::currentTestFailed()) return;
  // The box that the first save brought up is still there once the key is up.
  const QString box = WaitForWindowTitled(FServer, QStringLiteral("Picnote"), 3000);
  QVERIFY2(!box.isEmpty(), "no error box after the held key");
  QTest::qWait(300);
  QCOMPARE(WaitForWindowTitled(FServer, QStringLiteral("Picnote"), 0), box);
  QVERIFY(FDisplay->SendCloseRequest(box.toULong()));
  QTRY_VERIFY_WITH_TIMEOUT(WaitForWindowTitled(FServer, QStringLiteral("Picnote"), 0).isEmpty(),
                           10000);
  Close();
}

QTEST_GUILESS_MAIN(EndToEndTest)

#include "EndToEndTest.moc"
