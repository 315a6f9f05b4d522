// The real program under a window manager (openbox on a virtual X server), at the screen
// scale QT_SCALE_FACTOR gives (1 when unset; the test runs once per scale): the frame is
// mapped where centring the outer size puts it, not where centring the bare client area
// would, and never moves from there; and the window gives the manager its icons.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <optional>
#include <vector>

#include "tests/app/WindowManagerSession.h"

namespace {

// The main window's designed client area.
const QSize kClientSize(384, 329);
// The sizes of the icons the program draws.
const std::vector<QSize> kIconSizes{{16, 16}, {32, 32}, {48, 48}, {64, 64}};
// A frame's position counts as settled once unchanged for this long.
const int kSettledMs = 1000;
// At a scale that is not whole, a position in the window's own (logical) pixels lands on
// the nearest device pixel of the two it falls between.
const int kDevicePixelSlack = 1;

// The centring rule, worked out here from the window's outer size: half the free space in
// each direction (integer division), never left of or above the screen's corner.
QPoint CentredFrameCorner(QSize screenSize, QSize outerSize) {
  return {qMax((screenSize.width() - outerSize.width()) / 2, 0),
          qMax((screenSize.height() - outerSize.height()) / 2, 0)};
}

bool Near(QPoint a, QPoint b) {
  return qAbs(a.x() - b.x()) <= kDevicePixelSlack && qAbs(a.y() - b.y()) <= kDevicePixelSlack;
}

QString Point(QPoint point) { return QStringLiteral("(%1,%2)").arg(point.x()).arg(point.y()); }

struct TFramedWindow {
  QMargins Extents;
  QRect Client;  // on the screen

  QPoint FrameCorner() const { return Client.topLeft() - QPoint(Extents.left(), Extents.top()); }
  QSize OuterSize() const { return Client.size().grownBy(Extents); }
  bool operator==(const TFramedWindow&) const = default;
};

QString Describe(const TFramedWindow& window) {
  return QStringLiteral(
             "client %1x%2 at (%3,%4), frame extents left %5 top %6 right %7 "
             "bottom %8, frame corner (%9,%10)")
      .arg(window.Client.width())
      .arg(window.Client.height())
      .arg(window.Client.x())
      .arg(window.Client.y())
      .arg(window.Extents.left())
      .arg(window.Extents.top())
      .arg(window.Extents.right())
      .arg(window.Extents.bottom())
      .arg(window.FrameCorner().x())
      .arg(window.FrameCorner().y());
}

}  // namespace

class WindowManagerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void CentredByOuterSizeOnceFramed();  // and given its icons

 private:
  std::optional<TFramedWindow> Observe(unsigned long window);

  double FFactor = 1;
  TWindowManagerSession FSession;
  TXServer& FServer = FSession.Server();
  QProcess FProgram;
};

void WindowManagerTest::initTestCase() {
  const QString asked = qEnvironmentVariable("QT_SCALE_FACTOR");
  FFactor = asked.isEmpty() ? 1.0 : asked.toDouble();
  QVERIFY(FFactor > 0);
  const QString error = FSession.Start();
  QVERIFY2(error.isEmpty(), qPrintable(error));

  QString name;
  QDeadlineTimer deadline(15000);
  while (name.isEmpty() && !deadline.hasExpired() &&
         FSession.WindowManager().state() == QProcess::Running) {
    QThread::msleep(50);
    name = FSession.Display().WindowManagerName();
  }
  QVERIFY2(FSession.WindowManager().state() == QProcess::Running, "openbox ended on its own");
  QCOMPARE(name, QStringLiteral("Openbox"));
  // Named before it takes requests: the program starts once the manager is up, as on a
  // desktop, where it is long before.
  QVERIFY2(FSession.Display().AskFrameExtents(15000), "openbox answered no question about a frame");
}

void WindowManagerTest::cleanupTestCase() {
  StopProcess(FProgram);
  FSession.Stop();
}

std::optional<TFramedWindow> WindowManagerTest::Observe(unsigned long window) {
  const std::optional<QMargins> extents = FSession.Display().FrameExtents(window);
  const std::optional<QRect> client = FSession.Display().GeometryOnScreen(window);
  if (!extents || !client) return std::nullopt;
  return TFramedWindow{*extents, *client};
}

void WindowManagerTest::CentredByOuterSizeOnceFramed() {
  QTemporaryDir workDir;
  QVERIFY(workDir.isValid());
  // Every frame's position from its creation on; the program takes the scale from this
  // test's environment.
  FSession.Display().WatchTopLevels();
  const QString error = StartProgram(FProgram, FServer, workDir.path());
  QVERIFY2(error.isEmpty(), qPrintable(error));
  const QString windowId = WaitForWindowTitled(FServer, QStringLiteral("Form1"), 20000);
  QVERIFY2(!windowId.isEmpty(), "no window named Form1");
  const unsigned long window = windowId.toULong();
  const QSize screenSize = FSession.Display().ScreenSize();

  // The window must come to rest with its frame centred. Waiting for the right place
  // (rather than for any stable one) keeps a slow manager from failing the test; a wrong
  // place fails it at the deadline.
  std::optional<TFramedWindow> last;
  QElapsedTimer unchanged;
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    const std::optional<TFramedWindow> now = Observe(window);
    if (now != last || !unchanged.isValid()) unchanged.start();
    last = now;
    if (last && Near(last->FrameCorner(), CentredFrameCorner(screenSize, last->OuterSize())) &&
        unchanged.elapsed() >= kSettledMs) {
      break;
    }
    QThread::msleep(50);
  }

  QVERIFY2(last, "the window manager never framed the window");
  const TFramedWindow framed = *last;
  // A title bar makes the outer size differ from the client's, which is what this is about.
  QVERIFY2(framed.Extents.top() > 0, qPrintable(Describe(framed)));
  QCOMPARE(framed.Client.size(),
           QSize(qRound(kClientSize.width() * FFactor), qRound(kClientSize.height() * FFactor)));
  const QPoint expected = CentredFrameCorner(screenSize, framed.OuterSize());
  QVERIFY2(Near(framed.FrameCorner(), expected),
           qPrintable(Describe(framed) + QStringLiteral("; centred on the %1x%2 screen it "
                                                        "would be at (%3,%4)")
                                             .arg(screenSize.width())
                                             .arg(screenSize.height())
                                             .arg(expected.x())
                                             .arg(expected.y())));

  // The frame was mapped there already, and has not moved since.
  const unsigned long frame = FSession.Display().TopLevelOf(window);
  QVERIFY(frame != 0);
  std::optional<QPoint> placed;  // the frame's corner as last configured
  std::optional<QPoint> mapped;
  QStringList moves;
  for (const TXDisplay::TTopLevelEvent& event : FSession.Display().TakeTopLevelEvents()) {
    if (event.Window != frame) continue;
    using TKind = TXDisplay::TTopLevelEvent::TKind;
    if (event.Kind == TKind::Created || event.Kind == TKind::Configured) {
      if (mapped && event.Geometry.topLeft() != *mapped) {
        moves += Point(*mapped) + QStringLiteral(" to ") + Point(event.Geometry.topLeft());
        mapped = event.Geometry.topLeft();
      }
      placed = event.Geometry.topLeft();
    } else if (event.Kind == TKind::Mapped && !mapped) {
      QVERIFY2(placed, "the frame was mapped before it was placed");
      mapped = placed;
    }
  }
  QVERIFY2(mapped, "the frame's mapping was not seen");
  QVERIFY2(Near(*mapped, expected),
           qPrintable(
               QStringLiteral("mapped at %1, centred is %2").arg(Point(*mapped), Point(expected))));
  QVERIFY2(moves.isEmpty(), qPrintable(QStringLiteral("moved after mapping: ") +
                                       moves.join(QStringLiteral(", then "))));

  // The icons come once the window is up, one for each size the program draws. Until then
  // openbox puts a stand-in of its own on a window that has none (one 48 x 48 icon), which
  // is not what the window gave.
  std::vector<QSize> icons;
  QDeadlineTimer iconDeadline(10000);
  while (icons.size() != kIconSizes.size() && !iconDeadline.hasExpired()) {
    icons = FSession.Display().IconSizes(window);
    if (icons.size() != kIconSizes.size()) QThread::msleep(50);
  }
  QVERIFY2(icons.size() == kIconSizes.size(),
           qPrintable(QStringLiteral("the window gave the manager %1 icons, not %2")
                          .arg(icons.size())
                          .arg(kIconSizes.size())));
  // Unscaled, every size the program draws, smallest first; scaled, Qt may give them at
  // sizes of its own choosing.
  if (FFactor == 1) QCOMPARE(icons, kIconSizes);

  // Asked to close as a window manager asks, the program ends cleanly.
  QVERIFY(FSession.Display().SendCloseRequest(window));
  QVERIFY2(FProgram.waitForFinished(20000), "picnote did not end after the close request");
  QCOMPARE(FProgram.exitStatus(), QProcess::NormalExit);
  QCOMPARE(FProgram.exitCode(), 0);
}

QTEST_GUILESS_MAIN(WindowManagerTest)

#include "WindowManagerTest.moc"
