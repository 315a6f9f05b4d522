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
#include <memory>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/FrameExtents.h"
#include "tests/app/WindowFixtures.h"

namespace {

const QString kNote = QStringLiteral("テントウ虫");

constexpr QRgb kBlack = qRgb(0, 0, 0);  // transparent once imported
constexpr QRgb kRed = qRgb(255, 0, 0);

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

// The size of the opaque region of the top-level view titled Form1 of the program
// picnote: the client area without the decorations Qt draws around it.
QSize Form1OpaqueSize(const QString& sceneGraph) {
  static const QRegularExpression view(
      QStringLiteral(R"(top-level window 'Form1' of picnote[^\n]*\n[^\n]*position:[^\n]*\n)"
                     R"(\s*\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\])"));
  const QRegularExpressionMatch match = view.match(sceneGraph);
  if (!match.hasMatch()) return {};
  return {match.captured(3).toInt() - match.captured(1).toInt(),
          match.captured(4).toInt() - match.captured(2).toInt()};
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

  std::unique_ptr<QTemporaryDir> FWorkDir;
  QString FOldDir;
  std::unique_ptr<TForm1> FForm;
};

void WaylandTest::initTestCase() {
  QVERIFY2(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")),
           qPrintable(QGuiApplication::platformName()));
}

void WaylandTest::init() {
  // Whatever the platform plugin or the window has to complain about is a fault here:
  // an X11 call tried on Wayland, a position or activation the compositor refuses.
  QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
  FWorkDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FWorkDir->isValid());
  FOldDir = QDir::currentPath();
  QVERIFY(QDir::setCurrent(FWorkDir->path()));
  FForm = std::make_unique<TForm1>();
  FForm->show();
  QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
}

void WaylandTest::cleanup() {
  FForm.reset();
  QDir::setCurrent(FOldDir);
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
  // There is no X11 window manager to ask: the answer is none, without an X11 call.
  QVERIFY(!AskFrameExtents(FForm->winId(), 500).has_value());
}

void WaylandTest::ThreeCommandsThenCloseEndsTheLoopWithZero() {
  // 2 x 2: transparent, red / red, transparent.
  WriteFileBytes(QStringLiteral("bug.bmp"), Bmp24(2, 2, {kBlack, kRed, kRed, kBlack}));

  Click(FForm->Button1);
  QVERIFY(FForm->Picture() != nullptr);
  QCOMPARE(QString::fromStdU16String(FForm->Memo1->Text()), kNote);
  const QImage made = ImageOf(*FForm->Image1);
  QCOMPARE(made.size(), QSize(200, 200));
  QCOMPARE(made.pixel(10, 10), qRgb(255, 255, 255));
  QCOMPARE(made.pixel(190, 10), kRed);

  Click(FForm->Button2);
  QVERIFY(ImageOf(*FForm->Image1).isNull());
  QVERIFY(FForm->Memo1->Text().empty());
  const QByteArray saved = ReadFileBytes(QStringLiteral("aaa.dat"));
  QCOMPARE(saved.left(4), Int32Le(16));
  QCOMPARE(saved.mid(4, 16), Utf16LeWithBom(kNote + QStringLiteral("\r\n")));

  Click(FForm->Button3);
  QCOMPARE(ImageOf(*FForm->Image1), made);
  QCOMPARE(QString::fromStdU16String(FForm->Memo1->Text()), kNote + QStringLiteral("\r\n"));
  QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));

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
  program.setWorkingDirectory(FWorkDir->path());
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(executable, {});
  QVERIFY2(program.waitForStarted(10000), qPrintable(executable));

  QSize opaque;
  QDeadlineTimer deadline(20000);
  while (!opaque.isValid() && !deadline.hasExpired() && program.state() == QProcess::Running) {
    QTest::qWait(100);
    opaque = Form1OpaqueSize(SceneGraph());
  }
  const bool running = program.state() == QProcess::Running;
  program.terminate();
  program.waitForFinished(5000);
  QVERIFY2(running, "picnote ended on its own under Wayland");
  QCOMPARE(opaque, QSize(384, 329));
}

int main(int argc, char** argv) {
  WaylandTest test;
  return RunWindowTests(test, argc, argv);
}

#include "WaylandTest.moc"
