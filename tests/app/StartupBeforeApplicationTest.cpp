// The program starts its start-up work before the application object exists and asks for
// the icons only once it does; the icons then come back, and the work ends either way.

#include <fontconfig/fontconfig.h>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/StartupWork.h"

class StartupBeforeApplicationTest : public QObject {
  Q_OBJECT

 public:
  explicit StartupBeforeApplicationTest(std::unique_ptr<TStartupWork> work)
      : FWork(std::move(work)) {}

 private slots:
  void IconsAskedForOnceTheApplicationExistsComeBack() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage image(QSize(2, 3), QImage::Format_ARGB32);
    image.fill(qRgba(1, 2, 3, 255));
    const QString file = folder.filePath(QStringLiteral("icon.png"));
    QVERIFY(image.save(file, "PNG"));
    FWork->DecodeIcons({file});
    const std::vector<QImage> icons = FWork->TakeIcons();
    QCOMPARE(icons.size(), size_t{1});
    QCOMPARE(icons[0].size(), QSize(2, 3));
  }
  void cleanupTestCase() { FcFini(); }

 private:
  std::unique_ptr<TStartupWork> FWork;
};

int main(int argc, char** argv) {
  // As the program does: the work first, then the application object beside it.
  auto work = std::make_unique<TStartupWork>();
  const QGuiApplication application(argc, argv);
  StartupBeforeApplicationTest test(std::move(work));
  return QTest::qExec(&test, argc, argv);
}

#include "StartupBeforeApplicationTest.moc"
