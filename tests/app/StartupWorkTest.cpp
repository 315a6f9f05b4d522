// The work start-up does on another thread: the icons it decodes come back in the order of
// their files, a file that cannot be read as a null image, also while the session bus is
// being connected; the work ends when nobody asks for or takes the icons; trying for
// the icons never waits for them; and the work says when they can be taken.

#include <fontconfig/fontconfig.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <thread>

#include "app/SessionBusWarmUp.h"
#include "app/StartupWork.h"

class StartupWorkTest : public QObject {
  Q_OBJECT

 private slots:
  void IconsComeBackInTheOrderOfTheirFiles_data();
  void IconsComeBackInTheOrderOfTheirFiles();
  void WorkEndsWhenNobodyWaitsForIt();
  void TryingForTheIconsNeverWaits();
  void SaysOnceWhenTheIconsCanBeTaken();
  // The font configuration the work loads is the process's; in the program Qt's font
  // database frees it at the end, here nothing else would.
  void cleanupTestCase() { FcFini(); }
};

void StartupWorkTest::IconsComeBackInTheOrderOfTheirFiles_data() {
  QTest::addColumn<bool>("busWarmUp");
  QTest::newRow("alone") << false;
  // Without a session bus the connection fails, and that must cost neither the icons nor
  // the end of the work.
  QTest::newRow("beside the bus connection") << true;
}

void StartupWorkTest::IconsComeBackInTheOrderOfTheirFiles() {
  QFETCH(bool, busWarmUp);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QList<QSize> sizes = {{3, 2}, {1, 5}, {4, 4}};
  std::vector<QString> files;
  for (const QSize size : sizes) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    files.push_back(
        folder.filePath(QStringLiteral("%1x%2.png").arg(size.width()).arg(size.height())));
    QVERIFY(image.save(files.back(), "PNG"));
  }
  files.insert(files.begin() + 1, folder.filePath(QStringLiteral("missing.png")));

  TStartupWork work;
  work.DecodeIcons(files);
  std::optional<TSessionBusWarmUp> sessionBus;
  if (busWarmUp) sessionBus.emplace();
  const std::vector<QImage> icons = work.TakeIcons();
  QCOMPARE(icons.size(), size_t{4});
  QCOMPARE(icons[0].size(), sizes[0]);
  QVERIFY(icons[1].isNull());
  QCOMPARE(icons[2].size(), sizes[1]);
  QCOMPARE(icons[3].size(), sizes[2]);
  QCOMPARE(icons[3].pixel(0, 0), qRgba(10, 20, 30, 255));
}

void StartupWorkTest::WorkEndsWhenNobodyWaitsForIt() {
  const TSessionBusWarmUp sessionBus;
  TStartupWork asked;
  asked.DecodeIcons({QStringLiteral(":/no/such/icon.png")});
  // Nor when no icons are asked for, whether they are taken or not.
  const TStartupWork notAsked;
  TStartupWork notAskedButTaken;
  QVERIFY(notAskedButTaken.TakeIcons().empty());
  // Finishing waits for the icons already asked for, and leaves them to be taken.
  TStartupWork finished;
  finished.DecodeIcons({QStringLiteral(":/no/such/icon.png")});
  finished.Finish();
  const std::optional<std::vector<QImage>> icons = finished.TryTakeIcons();
  QVERIFY(icons.has_value());
  QCOMPARE(icons->size(), size_t{1});
}

void StartupWorkTest::TryingForTheIconsNeverWaits() {
  // Nothing while no icons are asked for, however long one tries.
  TStartupWork notAsked;
  QTest::qWait(50);
  QVERIFY(!notAsked.TryTakeIcons());

  TStartupWork asked;
  asked.DecodeIcons({QStringLiteral(":/no/such/icon.png")});
  // Asked once each time: the icons are handed over, not kept.
  std::optional<std::vector<QImage>> icons;
  QDeadlineTimer deadline(10000);
  while (!(icons = asked.TryTakeIcons()) && !deadline.hasExpired()) QTest::qWait(5);
  QVERIFY(icons.has_value());
  QCOMPARE(icons->size(), size_t{1});
  QVERIFY(icons->front().isNull());
}

void StartupWorkTest::SaysOnceWhenTheIconsCanBeTaken() {
  TStartupWork work;
  std::atomic<int> calls = 0;
  std::atomic<bool> onOwnThread = false;
  const std::thread::id testThread = std::this_thread::get_id();
  work.DecodeIcons({QStringLiteral(":/no/such/icon.png")}, [&] {
    onOwnThread = std::this_thread::get_id() != testThread;
    ++calls;
  });
  QDeadlineTimer deadline(10000);
  while (calls == 0 && !deadline.hasExpired()) QTest::qWait(5);
  QCOMPARE(calls.load(), 1);
  QVERIFY(onOwnThread);
  // Once called, the icons are there at the first try.
  const std::optional<std::vector<QImage>> icons = work.TryTakeIcons();
  QVERIFY(icons.has_value());
  QCOMPARE(icons->size(), size_t{1});
  QCOMPARE(calls.load(), 1);
}

QTEST_GUILESS_MAIN(StartupWorkTest)

#include "StartupWorkTest.moc"
