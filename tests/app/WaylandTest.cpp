// The main window as a native Wayland client, run by run-under-weston.sh under a headless
// Weston: the window shown and exposed by the compositor, its three commands clicked
// through the window's input path, and a close that ends the event loop with status 0.
// Weston's headless backend has no input devices and Debian builds it without the test
// protocols that could inject some, so the clicks come from QTest inside this process;
// the window, its buffers and their exposure are the compositor's. The built program
// (or $PICNOTE_PREFIX/bin/picnote) is also started on its own, as a Wayland session starts
// it, and must appear in the compositor's scene graph as picnote's top-level window "Form1".

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/FrameExtents.h"
#include "tests/app/WindowFixtures.h"
#include "tests/support/LittleEndian.h"

namespace {

const QString kNote = QStringLiteral("テントウ虫");

constexpr QRgb kBlack = qRgb(0, 0, 0);  // transparent once imported
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// Where the designed window has its controls, in its client area.
const QRect kPictureArea(16, 64, 200, 200);
const QRect kNoteInterior(229 + 3, 64 + 3, 145 - 6, 200 - 6);  // inside the box's frame
const QPoint kBackgroundSpot(300, 300);                        // below the note box

// The application id of the window made in this process, apart from the program's.
const QString kTestAppId = QStringLiteral("picnote-in-process");

int CountDark(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  }
  return count;
}

// The compositor's scene graph as weston-debug prints it once; empty when it cannot be had.
QString SceneGraph() {
  QProcess debug;
  debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
  if (!debug.waitForFinished(5000)) {
    debug.kill();
    debug.waitForFinished(5000);
  }
  return QString::fromLocal8Bit(debug.readAllStandardOutput());
}

// The client area of the top-level view titled Form1 of the given application, on the
// output: the view's opaque region, which leaves out the decorations Qt draws around it.
// Nothing while no such view is mapped.
std::optional<QRect> Form1ClientArea(const QString& sceneGraph, const QString& appId) {
  const QRegularExpression view(
      QStringLiteral(R"(top-level window 'Form1' of %1,[^\n]*\n[^\n]*position:[^\n]*\n)"
                     R"(\s*\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\])")
          .arg(QRegularExpression::escape(appId)));
  const QRegularExpressionMatch match = view.match(sceneGraph);
  if (!match.hasMatch()) return std::nullopt;
  return QRect(QPoint(match.captured(1).toInt(), match.captured(2).toInt()),
               QPoint(match.captured(3).toInt() - 1, match.captured(4).toInt() - 1));
}

// What the compositor shows in the rectangle of its output, as weston-screenshooter takes
// it; a null image when it cannot be had.
QImage CompositorShot(const QRect& rectangle) {
  QTemporaryDir folder;
  if (!folder.isValid()) return {};
  QProcess shooter;
  shooter.setWorkingDirectory(folder.path());
  shooter.start(QStringLiteral("weston-screenshooter"), {});
  if (!shooter.waitForFinished(5000)) {
    shooter.kill();
    shooter.waitForFinished(5000);
    return {};
  }
  const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")});
  if (shots.size() != 1) return {};
  return QImage(QDir(folder.path()).filePath(shots.first()))
      .copy(rectangle)
      .convertToFormat(QImage::Format_RGB32);
}

// The client area of Form1 as the compositor shows it, once the condition holds, or the
// last one taken when the time is up (null when there was none).
QImage WaitForForm1(const QString& appId, const std::function<bool(const QImage&)>& condition) {
  QImage shot;
  QDeadlineTimer deadline(15000);
  do {
    QTest::qWait(50);
    if (const auto area = Form1ClientArea(SceneGraph(), appId)) shot = CompositorShot(*area);
  } while (!(!shot.isNull() && condition(shot)) && !deadline.hasExpired());
  return shot;
}

}  // namespace

class WaylandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void WindowIsANativeWaylandWindow();
  void ThreeCommandsThenCloseEndsTheLoopWithZero();
  void ProgramMapsItsWindowOnTheCompositor();

 private:
  void Click(QPushButton* button);

  std::unique_ptr<TWorkingFolder> FWorkDir;
  std::unique_ptr<TForm1> FForm;
};

void WaylandTest::initTestCase() {
  QVERIFY2(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")),
           qPrintable(QGuiApplication::platformName()));
  QGuiApplication::setDesktopFileName(kTestAppId);
}

void WaylandTest::init() {
  // Whatever the platform plugin or the window has to complain about is a fault here:
  // an X11 call tried on Wayland, a position or activation the compositor refuses.
  QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
  FWorkDir = std::make_unique<TWorkingFolder>();
  QVERIFY(FWorkDir->Entered());
  FForm = std::make_unique<TForm1>();
  FForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void WaylandTest::cleanup() {
  FForm.reset();
  FWorkDir.reset();
}

void WaylandTest::Click(QPushButton* button) {
  // Through the top-level window, as the platform plugin hands on a pointer press.
  QWindow* window = FForm->windowHandle();
  const QPoint centre = button->mapTo(FForm.get(), button->rect().center());
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
}

void WaylandTest::WindowIsANativeWaylandWindow() {
  QWindow* window = FForm->windowHandle();
  QVERIFY(window != nullptr);
  QVERIFY(window->handle() != nullptr);
  QCOMPARE(window->title(), QStringLiteral("Form1"));
  QCOMPARE(FForm->size(), QSize(384, 329));
  // There is no X11 window manager to tell a frame: none is known, without an X11 call.
  QVERIFY(!FrameExtents(FForm->winId()).has_value());
}

void WaylandTest::ThreeCommandsThenCloseEndsTheLoopWithZero() {
  // 2 x 2: transparent, red / red, transparent.
  WriteFileBytes(QStringLiteral("bug.bmp"), Bmp24(2, 2, {kBlack, kRed, kRed, kBlack}));

  // The top-right quarter of the picture area is red, the top-left white.
  const QPoint redSpot = kPictureArea.topLeft() + QPoint(190, 10);
  const QPoint whiteSpot = kPictureArea.topLeft() + QPoint(10, 10);
  const auto pictureShown = [&](const QImage& area) { return area.pixel(redSpot) == kRed; };
  const QImage started = WaitForForm1(
      kTestAppId, [](const QImage& area) { return CountDark(area.copy(kNoteInterior)) > 20; });
  QCOMPARE(started.size(), QSize(384, 329));
  const QRgb background = started.pixel(kBackgroundSpot);
  QCOMPARE(started.pixel(redSpot), background);

  Click(FForm->Button1);
  QVERIFY(FForm->Picture() != nullptr);
  QCOMPARE(QString::fromStdU16String(FForm->Memo1->Text()), kNote);
  const QImage made = ImageOf(*FForm->Image1);
  QCOMPARE(made.size(), QSize(200, 200));
  QCOMPARE(made.pixel(10, 10), kWhite);
  QCOMPARE(made.pixel(190, 10), kRed);
  // What the compositor shows: the picture drawn into the window's buffer and committed.
  const QImage shownMade = WaitForForm1(kTestAppId, pictureShown);
  QCOMPARE(shownMade.pixel(redSpot), kRed);
  QCOMPARE(shownMade.pixel(whiteSpot), kWhite);

  Click(FForm->Button2);
  QVERIFY(ImageOf(*FForm->Image1).isNull());
  QVERIFY(FForm->Memo1->Text().empty());
  const QImage shownCleared = WaitForForm1(
      kTestAppId, [&](const QImage& area) { return area.pixel(redSpot) == background; });
  QCOMPARE(shownCleared.pixel(whiteSpot), background);
  QCOMPARE(CountDark(shownCleared.copy(kNoteInterior)), 0);
  const QByteArray saved = ReadFileBytes(QStringLiteral("aaa.dat"));
  QCOMPARE(saved.left(4), LittleEndian32<QByteArray>(16));
  QCOMPARE(saved.mid(4, 16), Utf16LeWithBom(kNote + QStringLiteral("\r\n")));

  Click(FForm->Button3);
  QCOMPARE(ImageOf(*FForm->Image1), made);
  QCOMPARE(QString::fromStdU16String(FForm->Memo1->Text()), kNote + QStringLiteral("\r\n"));
  const QImage shownLoaded = WaitForForm1(kTestAppId, pictureShown);
  QCOMPARE(shownLoaded.copy(kPictureArea), shownMade.copy(kPictureArea));
  QCOMPARE(shownLoaded.copy(kNoteInterior), shownMade.copy(kNoteInterior));

  // Closing the only window ends the event loop, as the compositor's close request does.
  QTimer::singleShot(0, FForm.get(), [this] { FForm->windowHandle()->close(); });
  QCOMPARE(TApplication::exec(), 0);
  QVERIFY(!FForm->isVisible());
}

void WaylandTest::ProgramMapsItsWindowOnTheCompositor() {
  const QString prefix = qEnvironmentVariable("PICNOTE_PREFIX");
  const QString executable = prefix.isEmpty()
                                 ? QStringLiteral(PICNOTE_EXECUTABLE)
                                 : QDir(prefix).filePath(QStringLiteral("bin/picnote"));
  QProcess program;
  // As a Wayland session starts it: Qt picks its platform from the session's type.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(FWorkDir->Path());
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(executable, {});
  QVERIFY2(program.waitForStarted(10000), qPrintable(executable));

  const QImage shown = WaitForForm1(QStringLiteral("picnote"), [](const QImage& area) {
    return CountDark(area.copy(kNoteInterior)) > 20;
  });
  const bool running = program.state() == QProcess::Running;
  program.terminate();
  program.waitForFinished(5000);
  QVERIFY2(running, "picnote ended on its own under Wayland");
  QCOMPARE(shown.size(), QSize(384, 329));
  // The note box shows "Memo1"; the picture area is empty and shows the background.
  QVERIFY(CountDark(shown.copy(kNoteInterior)) > 20);
  QCOMPARE(shown.pixel(kPictureArea.center()), shown.pixel(kBackgroundSpot));
}

int main(int argc, char** argv) {
  WaylandTest test;
  return RunWindowTests(test, argc, argv);
}

#include "WaylandTest.moc"
