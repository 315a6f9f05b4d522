// The built program's command line, run as a child process: --help and --version answer
// without a display, anything else is refused by name with exit status 2, and without a
// reachable display the program says so in one line and exits with status 1 instead of
// aborting. On Qt's offscreen platform it still starts.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TRun {
  QProcess::ExitStatus Status = QProcess::NormalExit;
  int ExitCode = -1;
  QString Output;
  QString Errors;
};

// The test's environment with no display of any kind and no platform chosen, so that the
// program can only start a window system by reaching one.
QProcessEnvironment WithoutDisplay(const QString& runtimeDir) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    environment.remove(QString::fromLatin1(name));
  // An empty one, so no Wayland compositor's socket is found in it.
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
  // Without a session bus the D-Bus library would fork a helper to start one.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     QStringLiteral("unix:path=/nonexistent/picnote-tests-bus"));
  return environment;
}

TRun Run(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(PICNOTE_EXECUTABLE), arguments);
  TRun run;
  if (!program.waitForFinished(30000)) {
    program.kill();
    program.waitForFinished(5000);
    run.Errors = QStringLiteral("(did not end)");
    return run;
  }
  run.Status = program.exitStatus();
  run.ExitCode = program.exitCode();
  run.Output = QString::fromLocal8Bit(program.readAllStandardOutput());
  run.Errors = QString::fromLocal8Bit(program.readAllStandardError());
  return run;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void HelpAndVersionNeedNoDisplay_data();
  void HelpAndVersionNeedNoDisplay();
  void AnythingElseIsRefusedByName_data();
  void AnythingElseIsRefusedByName();
  void WithoutDisplayOneLineAndStatusOne_data();
  void WithoutDisplayOneLineAndStatusOne();
  void OffscreenStillStarts();

 private:
  std::unique_ptr<QTemporaryDir> FRuntimeDir;
};

void CommandLineTest::init() {
  FRuntimeDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FRuntimeDir->isValid());
}

void CommandLineTest::HelpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("expected");  // the whole output, or its first line for help
  const QString usage = QStringLiteral("Usage: picnote [options]");
  const QString version = QStringLiteral("picnote " PICNOTE_VERSION "\n");
  QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << usage;
  QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << usage;
  QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version;
  QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << version;
}

void CommandLineTest::HelpAndVersionNeedNoDisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, expected);
  const TRun run = Run(arguments, WithoutDisplay(FRuntimeDir->path()));
  QCOMPARE(run.Status, QProcess::NormalExit);
  QCOMPARE(run.Errors, QString());
  QCOMPARE(run.ExitCode, 0);
  if (expected.endsWith(u'\n')) {
    QCOMPARE(run.Output, expected);
    return;
  }
  QCOMPARE(run.Output.section(u'\n', 0, 0), expected);
  // Both options are listed, each with what it does.
  QVERIFY2(run.Output.contains(QStringLiteral("-h, --help")), qPrintable(run.Output));
  QVERIFY2(run.Output.contains(QStringLiteral("-v, --version")), qPrintable(run.Output));
  QVERIFY(run.Output.endsWith(u'\n'));
}

void CommandLineTest::AnythingElseIsRefusedByName_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("named");
  QTest::newRow("short option") << QStringList{QStringLiteral("-x")} << QStringLiteral("'-x'");
  QTest::newRow("long option") << QStringList{QStringLiteral("--foo")} << QStringLiteral("'--foo'");
  QTest::newRow("long option with a value")
      << QStringList{QStringLiteral("--foo=bar")} << QStringLiteral("'--foo'");
  QTest::newRow("Qt's own option")
      << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")}
      << QStringLiteral("'-platform'");
  QTest::newRow("a file") << QStringList{QStringLiteral("aaa.dat")} << QStringLiteral("'aaa.dat'");
  QTest::newRow("a file after --help")
      << QStringList{QStringLiteral("--help"), QStringLiteral("bug.bmp")}
      << QStringLiteral("'bug.bmp'");
  QTest::newRow("a value for --version")
      << QStringList{QStringLiteral("--version=2")} << QStringLiteral("'--version'");
}

void CommandLineTest::AnythingElseIsRefusedByName() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, named);
  // Refused before any display is looked for.
  const TRun run = Run(arguments, WithoutDisplay(FRuntimeDir->path()));
  QCOMPARE(run.Status, QProcess::NormalExit);
  QCOMPARE(run.ExitCode, 2);
  QCOMPARE(run.Output, QString());
  QVERIFY2(run.Errors.endsWith(u'\n') && run.Errors.count(u'\n') == 1, qPrintable(run.Errors));
  QVERIFY2(run.Errors.startsWith(QStringLiteral("picnote: ")), qPrintable(run.Errors));
  QVERIFY2(run.Errors.contains(named), qPrintable(run.Errors));
  QVERIFY2(run.Errors.contains(QStringLiteral("picnote --help")), qPrintable(run.Errors));
}

void CommandLineTest::WithoutDisplayOneLineAndStatusOne_data() {
  QTest::addColumn<QStringList>("variables");  // NAME=value pairs added to no display
  QTest::addColumn<QStringList>("named");
  const QString desktop = QStringLiteral("needs a desktop session");
  QTest::newRow("nothing set") << QStringList{}
                               << QStringList{QStringLiteral("DISPLAY is not set"), desktop};
  // A display number no server here listens on.
  QTest::newRow("X11 display unreachable")
      << QStringList{QStringLiteral("DISPLAY=:64999")}
      << QStringList{QStringLiteral("X11 display \":64999\""), desktop};
  QTest::newRow("Wayland display unreachable")
      << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland"),
                     QStringLiteral("WAYLAND_DISPLAY=picnote-test-nowhere")}
      << QStringList{QStringLiteral("Wayland display \"picnote-test-nowhere\""), desktop};
}

void CommandLineTest::WithoutDisplayOneLineAndStatusOne() {
  QFETCH(QStringList, variables);
  QFETCH(QStringList, named);
  QProcessEnvironment environment = WithoutDisplay(FRuntimeDir->path());
  for (const QString& variable : variables)
    environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
  const TRun run = Run({}, environment);
  // An abort would be a crash exit (status 134 in a shell).
  QCOMPARE(run.Status, QProcess::NormalExit);
  QCOMPARE(run.ExitCode, 1);
  QCOMPARE(run.Output, QString());
  QVERIFY2(run.Errors.endsWith(u'\n') && run.Errors.count(u'\n') == 1, qPrintable(run.Errors));
  QVERIFY2(run.Errors.startsWith(QStringLiteral("picnote: ")), qPrintable(run.Errors));
  for (const QString& part : named) QVERIFY2(run.Errors.contains(part), qPrintable(run.Errors));
  QVERIFY2(!run.Errors.contains(QStringLiteral("einstall")), qPrintable(run.Errors));
}

void CommandLineTest::OffscreenStillStarts() {
  QProcessEnvironment environment = WithoutDisplay(FRuntimeDir->path());
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QTemporaryDir workDir;
  QVERIFY(workDir.isValid());
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(workDir.path());
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral(PICNOTE_EXECUTABLE), {});
  QVERIFY(program.waitForStarted(10000));
  // A program that took the offscreen platform for no display would have ended by now.
  QVERIFY2(!program.waitForFinished(1500), "picnote ended on the offscreen platform");
  program.terminate();
  QVERIFY(program.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(CommandLineTest)

#include "CommandLineTest.moc"
