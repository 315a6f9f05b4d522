// The real program under a window manager (openbox on a virtual X server), the whole
// machine held to two processors, with a picture of 67 million pixels that no compressor
// shrinks: pinged as window managers ping (_NET_WM_PING) every 20 ms from this process,
// the window answers within 100 ms throughout a new picture, a save and a load. During a
// save a click on another button starts nothing, Escape cancels it and keeps the old
// file, and closing the window ends the program with the data file whole; a quick
// command shows no progress dialog.

#include <sched.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/app/WindowManagerSession.h"
#include "tests/app/XPinger.h"
#include "tests/support/BmpWriter.h"
#include "tests/support/NoiseBytes.h"

namespace {

// Where the designed window has its controls, in its client area.
const QPoint kAreaCentre(16 + 100, 64 + 100);
const QRect kNoteInterior(229 + 3, 64 + 3, 145 - 6, 200 - 6);
const QPoint kButtonCentres[] = {{8 + 37, 8 + 12}, {96 + 37, 8 + 12}, {184 + 37, 8 + 12}};
const QPoint kBackgroundSpot(300, 300);
const QRect kButton1(8 + 4, 8 + 4, 75 - 8, 25 - 8);
constexpr int kPingIntervalMs = 20;
constexpr double kWorstAnswerMs = 100;
// A save of it takes seconds on two processors, so that its dialog shows and stays a while.
constexpr int kLargeSide = 8192;
// Past the half second after which the progress dialog shows.
constexpr int kDialogShownMs = 800;
// What the data file held before the save that is cancelled or cut short by a close.
const QByteArray kOldDataFile("an older data file");

// A 24-bit BMP of pixels no compressor shrinks; its rows need no padding.
QByteArray NoiseBmp(int side) {
  TBmpFixture fixture;
  fixture.Width = side;
  fixture.Height = side;
  fixture.Pixels = NoiseBytes(size_t{3} * side * side);
  const std::vector<uint8_t> file = WriteBmp(fixture);
  return {reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())};
}

// The first button's caption dark, as it is only while no command works (disabled, it is
// grey); the progress dialog never covers it.
bool ButtonsEnabled(const QImage& shot) {
  int dark = 0;
  for (int y = kButton1.top(); y <= kButton1.bottom(); ++y) {
    for (int x = kButton1.left(); x <= kButton1.right(); ++x) {
      const QRgb pixel = shot.pixel(x, y);
      dark += qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 100 ? 1 : 0;
    }
  }
  return dark > 10;
}

bool ShowsPicture(const QImage& shot) {
  return !shot.isNull() && shot.width() > kBackgroundSpot.x() && ButtonsEnabled(shot) &&
         shot.pixel(kAreaCentre) != shot.pixel(kBackgroundSpot);
}

bool ShowsNoPicture(const QImage& shot) {
  return !shot.isNull() && shot.width() > kBackgroundSpot.x() && ButtonsEnabled(shot) &&
         shot.pixel(kAreaCentre) == shot.pixel(kBackgroundSpot);
}

QByteArray ReadAll(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ResponsiveWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void init();
  void cleanup();
  void EveryLongCommandAnswersTheWindowManagerThroughout();
  void DuringASaveAClickStartsNothingAndEscapeKeepsTheOldFile();
  void ClosingTheWindowDuringASaveEndsTheProgramWithTheFileWhole();
  void AQuickCommandShowsNoDialog();

 private:
  void Start(const QByteArray& bugBmp);
  void ClickButton(int index);
  void WriteOldDataFile() {
    QFile file(FileIn("aaa.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kOldDataFile) == kOldDataFile.size());
  }
  // Waits until the window's shot meets the condition; false at the deadline.
  bool WaitForShot(bool (*condition)(const QImage&), int timeoutMs = 120000);
  QImage Shot() { return FSession.Display().Grab(FWindow); }
  // The note box's text, shot while the caret blinks off.
  QImage NoteText();
  QString FileIn(const char* name) const { return QDir(FWorkDir->path()).filePath(name); }
  // The progress dialog's window (titled with the program's title), or empty.
  QString DialogWindow() {
    return RunXdotool(FServer, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("^picnote$")})
        .section(u'\n', 0, 0);
  }

  TWindowManagerSession FSession;
  TXServer& FServer = FSession.Server();
  QByteArray FLargeBmp;
  std::unique_ptr<QTemporaryDir> FWorkDir;
  QProcess FProgram;
  unsigned long FWindow = 0;
};

void ResponsiveWindowTest::initTestCase() {
  // Two processors, as the smallest machine the program runs on has: the server, the
  // manager and the program started from here inherit them.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  QVERIFY(sched_getaffinity(0, sizeof allowed, &allowed) == 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  }
  QVERIFY(sched_setaffinity(0, sizeof two, &two) == 0);

  const QString error = FSession.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));
  QVERIFY2(FSession.Display().AskFrameExtents(15000), "openbox answered no question about a frame");
  FLargeBmp = NoiseBmp(kLargeSide);
}

void ResponsiveWindowTest::cleanupTestCase() { FSession.Stop(); }

void ResponsiveWindowTest::init() {
  FWorkDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FWorkDir->isValid());
}

void ResponsiveWindowTest::cleanup() {
  StopProcess(FProgram);
  FWorkDir.reset();
}

void ResponsiveWindowTest::Start(const QByteArray& bugBmp) {
  QFile bug(FileIn("bug.bmp"));
  QVERIFY(bug.open(QIODevice::WriteOnly) && bug.write(bugBmp) == bugBmp.size());
  bug.close();
  const QString error = StartProgram(FProgram, FServer, FWorkDir->path());
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const QString window = WaitForWindowTitled(FServer, QStringLiteral("Form1"), 20000);
  QVERIFY2(!window.isEmpty(), "no window named Form1");
  FWindow = window.toULong();
  QVERIFY(WaitForShot(ShowsNoPicture, 20000));
}

void ResponsiveWindowTest::ClickButton(int index) {
  const QPoint centre = kButtonCentres[index];
  RunXdotool(FServer, {QStringLiteral("mousemove"), QStringLiteral("--window"),
                       QString::number(FWindow), QString::number(centre.x()),
                       QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
}

bool ResponsiveWindowTest::WaitForShot(bool (*condition)(const QImage&), int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition(Shot())) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

QImage ResponsiveWindowTest::NoteText() {
  QImage fewest;
  int fewestDark = INT_MAX;
  for (int shot = 0; shot < 10; ++shot) {
    const QImage note = Shot().copy(kNoteInterior);
    int dark = 0;
    for (int y = 0; y < note.height(); ++y) {
      for (int x = 0; x < note.width(); ++x) dark += qGray(note.pixel(x, y)) < 128 ? 1 : 0;
    }
    if (dark < fewestDark) {
      fewest = note;
      fewestDark = dark;
    }
    QThread::msleep(100);
  }
  return fewest;
}

void ResponsiveWindowTest::EveryLongCommandAnswersTheWindowManagerThroughout() {
  Start(FLargeBmp);
  if (QTest::currentTestFailed()) return;
  TXPinger pinger(FServer.DisplayName(), FWindow, kPingIntervalMs);
  QVERIFY(pinger.Connected());
  QThread::msleep(500);
  const TXPinger::TAnswers idle = pinger.Take();
  QVERIFY2(idle.Answered > 0, "the window answers no ping at all");

  const struct {
    const char* Name;
    int Button;
    bool (*Done)(const QImage&);
  } commands[] = {
      {"new picture", 0, ShowsPicture}, {"save", 1, ShowsNoPicture}, {"load", 2, ShowsPicture}};
  for (const auto& command : commands) {
    ClickButton(command.Button);
    QVERIFY2(WaitForShot(command.Done), command.Name);
    if (command.Button == 1) {
      QVERIFY(QFile::exists(FileIn("aaa.dat")));
    }
    const TXPinger::TAnswers answers = pinger.Take();
    qInfo("%s: %d pings answered, the longest in %.1f ms", command.Name, answers.Answered,
          answers.WorstMs);
    QVERIFY2(answers.Answered >= 3, command.Name);
    QVERIFY2(answers.WorstMs <= kWorstAnswerMs, command.Name);
  }
}

void ResponsiveWindowTest::DuringASaveAClickStartsNothingAndEscapeKeepsTheOldFile() {
  Start(FLargeBmp);
  if (QTest::currentTestFailed()) return;
  WriteOldDataFile();
  ClickButton(0);
  QVERIFY(WaitForShot(ShowsPicture));
  // The note edited: a load would show the saved one instead.
  RunXdotool(FServer, {QStringLiteral("mousemove"), QStringLiteral("--window"),
                       QString::number(FWindow), QString::number(kNoteInterior.center().x()),
                       QString::number(kNoteInterior.center().y()), QStringLiteral("click"),
                       QStringLiteral("1")});
  RunXdotool(FServer, {QStringLiteral("type"), QStringLiteral("xyz")});
  QThread::msleep(200);
  const QImage before = NoteText();

  ClickButton(1);
  QThread::msleep(kDialogShownMs);
  const QString dialog = DialogWindow();
  QVERIFY2(!dialog.isEmpty(), "no progress dialog during the save");
  ClickButton(2);
  RunXdotool(FServer, {QStringLiteral("key"), QStringLiteral("--window"), QString::number(FWindow),
                       QStringLiteral("space")});
  RunXdotool(FServer, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
  RunXdotool(FServer, {QStringLiteral("key"), QStringLiteral("Escape")});
  QDeadlineTimer deadline(20000);
  while (!DialogWindow().isEmpty() && !deadline.hasExpired()) QThread::msleep(50);
  QVERIFY2(DialogWindow().isEmpty(), "the dialog stayed after Escape");
  QThread::msleep(1000);

  QCOMPARE(ReadAll(FileIn("aaa.dat")), kOldDataFile);
  const QStringList entries =
      QDir(FWorkDir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : entries) {
    QVERIFY2(name == "aaa.dat" || name == "bug.bmp" || name.endsWith(".lock"), qPrintable(name));
  }
  QVERIFY(ShowsPicture(Shot()));
  QCOMPARE(NoteText(), before);
}

void ResponsiveWindowTest::ClosingTheWindowDuringASaveEndsTheProgramWithTheFileWhole() {
  Start(FLargeBmp);
  if (QTest::currentTestFailed()) return;
  WriteOldDataFile();
  ClickButton(0);
  QVERIFY(WaitForShot(ShowsPicture));
  ClickButton(1);
  QThread::msleep(kDialogShownMs);
  QVERIFY2(!DialogWindow().isEmpty(), "no progress dialog during the save");
  QVERIFY(FSession.Display().SendCloseRequest(FWindow));
  QVERIFY2(FProgram.waitForFinished(5000), "picnote did not end soon after the close request");
  QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
  QCOMPARE(FProgram.exitCode(), 0);
  QCOMPARE(ReadAll(FileIn("aaa.dat")), kOldDataFile);
  const QStringList entries =
      QDir(FWorkDir->path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : entries) {
    QVERIFY2(name == "aaa.dat" || name == "bug.bmp" || name.endsWith(".lock"), qPrintable(name));
  }
}

void ResponsiveWindowTest::AQuickCommandShowsNoDialog() {
  Start(NoiseBmp(64));
  if (QTest::currentTestFailed()) return;
  for (int button = 0; button < 3; ++button) {
    ClickButton(button);
    QDeadlineTimer deadline(1500);
    while (!deadline.hasExpired()) {
      QVERIFY2(DialogWindow().isEmpty(), "a quick command showed a progress dialog");
      QThread::msleep(100);
    }
  }
  QVERIFY(ShowsPicture(Shot()));
}

QTEST_GUILESS_MAIN(ResponsiveWindowTest)

#include "ResponsiveWindowTest.moc"
