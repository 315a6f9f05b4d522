// The commands as they look when their work takes long, held at its start on the worker
// thread until the test lets it go or the command is cancelled: the window busy and deaf
// to clicks and keys, the progress dialog past half a second, Cancel and Escape, closing
// the window meanwhile; and a quick command that changes nothing of how the window looks.

#include <sys/mman.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/CommandWorker.h"
#include "system/LargeBuffer.h"
#include "system/Progress.h"
#include "system/Sanitizers.h"
#include "tests/app/WindowFixtures.h"

namespace {

bool Mapped(void* address) {
  unsigned char resident = 0;
  return mincore(address, 1, &resident) == 0;
}

const QString kNote = QStringLiteral("テントウ虫");

QByteArray SmallBmp() {
  return Bmp24(2, 2, {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(16, 16, 16), qRgb(0, 0, 255)});
}

// Holds the work of every command at its start until opened, or until the command is
// cancelled; or, given a time, for that long.
class THeldWork {
 public:
  explicit THeldWork(std::chrono::milliseconds time = std::chrono::hours(1)) {
    TCommandWorker::SetStartHook([this, time](TProgress& progress) {
      const auto end = std::chrono::steady_clock::now() + time;
      while (!FOpen && !progress.Cancelled() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~THeldWork() { TCommandWorker::SetStartHook(nullptr); }
  THeldWork(const THeldWork&) = delete;
  THeldWork& operator=(const THeldWork&) = delete;
  void Open() { FOpen = true; }

 private:
  std::atomic<bool> FOpen{false};
};

QProgressDialog* ShownProgressDialog() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QProgressDialog*>(window);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Counts what shows a command at work: the controls disabled and a progress dialog shown.
class TBusySigns : public QObject {
 public:
  explicit TBusySigns(TForm1& form) : FForm(form) { qApp->installEventFilter(this); }
  ~TBusySigns() override { qApp->removeEventFilter(this); }
  int ControlChanges = 0;
  int DialogsShown = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange &&
        (watched == FForm.Button1 || watched == FForm.Memo1)) {
      ++ControlChanges;
    }
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched) != nullptr) {
      ++DialogsShown;
    }
    return false;
  }

 private:
  TForm1& FForm;
};

}  // namespace

class LongCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void AtWorkTheWindowIsBusyAndTakesNoClickOrKey();
  void PastHalfASecondADialogTellsTheCommand_data();
  void PastHalfASecondADialogTellsTheCommand();
  void CancelOrEscapeDuringASaveKeepsTheOldFileAndTheWindow_data();
  void CancelOrEscapeDuringASaveKeepsTheOldFileAndTheWindow();
  void CancelDuringANewPictureOrALoadLeavesNothingHeld_data();
  void CancelDuringANewPictureOrALoadLeavesNothingHeld();
  void ClosingTheWindowDuringASaveLeavesTheOldFileWhole();
  void AQuickCommandLooksAsIfItRanOnTheWindowsThread();
  void AFailureAfterLongWorkShowsItsBoxOverTheFreeWindow();
  void WhatACommandFreedIsGivenBackWhenItEnds();

 private:
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  QString NoteText() const { return QString::fromStdU16String(FForm->Memo1->Text()); }
  // Runs what at the time given, inside the command that the next click starts.
  static void During(int milliseconds, const std::function<void()>& what) {
    QTimer::singleShot(milliseconds, qApp, what);
  }

  std::unique_ptr<TWorkingFolder> FWorkDir;
  std::unique_ptr<TForm1> FForm;
  QStringList FBoxes;
  bool FFreeAtBox = false;
};

void LongCommandsTest::init() {
  FWorkDir = std::make_unique<TWorkingFolder>();
  QVERIFY(FWorkDir->Entered());
  FBoxes.clear();
  Application().SetErrorBoxHook([this](QMessageBox& box) {
    FBoxes.append(box.text());
    FFreeAtBox = FForm->Button1->isEnabled() && !FForm->CommandRunning() &&
                 ShownProgressDialog() == nullptr && box.parentWidget() == FForm.get();
  });
  FForm = std::make_unique<TForm1>();
  FForm->show();
  FForm->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
  WriteFileBytes("bug.bmp", SmallBmp());
}

void LongCommandsTest::cleanup() {
  FForm.reset();
  Application().SetErrorBoxHook(nullptr);
  FWorkDir.reset();
}

void LongCommandsTest::AtWorkTheWindowIsBusyAndTakesNoClickOrKey() {
  Click(FForm->Button1);
  FForm->Button2->setFocus();
  THeldWork held;
  bool lookedAsBefore = false;
  bool controlsEnabled = true;
  bool busyCursor = false;
  bool busy = false;
  bool heardBusy = false;
  // A load clicked or asked for by its key, at any time, would show the saved note later.
  const auto clickAndType = [this] {
    Click(FForm->Button3);
    QTest::keyClick(FForm->Button3, Qt::Key_Space);
    QTest::keyClicks(FForm->Memo1, "typed");
  };
  // Before the busy look: the window as it was, but deaf already.
  During(TCommandWorker::kQuietMilliseconds + 20, [&] {
    lookedAsBefore = FForm->Button3->isEnabled() && FForm->Memo1->isEnabled() &&
                     QApplication::overrideCursor() == nullptr;
    clickAndType();
  });
  During(TCommandWorker::kBusyShownAfterMilliseconds + 100, [&] {
    controlsEnabled = FForm->Button1->isEnabled() || FForm->Button2->isEnabled() ||
                      FForm->Button3->isEnabled() || FForm->Memo1->isEnabled();
    busyCursor = QApplication::overrideCursor() != nullptr &&
                 QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    busy = FForm->CommandRunning();
    heardBusy = QAccessible::queryAccessibleInterface(FForm.get())->state().busy;
    clickAndType();
    held.Open();
  });
  Click(FForm->Button2);
  QVERIFY(lookedAsBefore);
  QVERIFY(!controlsEnabled);
  QVERIFY(busyCursor);
  QVERIFY(busy);
  QVERIFY(heardBusy);
  QTest::qWait(100);
  QCOMPARE(NoteText(), QString());
  QVERIFY(FForm->Image1->Empty());
  QVERIFY(FForm->Button1->isEnabled() && FForm->Button3->isEnabled() && FForm->Memo1->isEnabled());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(!FForm->CommandRunning());
  QVERIFY(!QAccessible::queryAccessibleInterface(FForm.get())->state().busy);
  QCOMPARE(QApplication::focusWidget(), FForm->Button2);
  QVERIFY(FBoxes.isEmpty());
}

void LongCommandsTest::PastHalfASecondADialogTellsTheCommand_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QString>("label");
  QTest::newRow("new picture") << 1 << QStringLiteral("新規画像: bug.bmp から画像を作っています…");
  QTest::newRow("save") << 2 << QStringLiteral("保存・クリア: aaa.dat に保存しています…");
  QTest::newRow("load") << 3 << QStringLiteral("読み込み: aaa.dat から読み込んでいます…");
}

void LongCommandsTest::PastHalfASecondADialogTellsTheCommand() {
  QFETCH(int, button);
  QFETCH(QString, label);
  Click(FForm->Button1);
  Click(FForm->Button2);
  Click(FForm->Button3);
  THeldWork held;
  bool shownEarly = true;
  QString shownLabel;
  QString title;
  bool progressBar = false;
  During(TCommandWorker::kDialogAfterMilliseconds - 200,
         [&] { shownEarly = ShownProgressDialog() != nullptr; });
  During(TCommandWorker::kDialogAfterMilliseconds + 300, [&] {
    if (QProgressDialog* dialog = ShownProgressDialog()) {
      shownLabel = dialog->labelText();
      title = dialog->windowTitle();
      auto* bar = dialog->findChild<QProgressBar*>();
      progressBar = bar != nullptr &&
                    QAccessible::queryAccessibleInterface(bar)->role() == QAccessible::ProgressBar;
    }
    held.Open();
  });
  QPushButton* buttons[] = {FForm->Button1, FForm->Button2, FForm->Button3};
  Click(buttons[button - 1]);
  QVERIFY(!shownEarly);
  QCOMPARE(shownLabel, label);
  QCOMPARE(title, ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
  QVERIFY(progressBar);
  QCOMPARE(ShownProgressDialog(), nullptr);
  QVERIFY(FBoxes.isEmpty());
}

void LongCommandsTest::CancelOrEscapeDuringASaveKeepsTheOldFileAndTheWindow_data() {
  QTest::addColumn<bool>("escape");
  QTest::newRow("Cancel") << false;
  QTest::newRow("Escape") << true;
}

void LongCommandsTest::CancelOrEscapeDuringASaveKeepsTheOldFileAndTheWindow() {
  QFETCH(bool, escape);
  Click(FForm->Button1);
  Click(FForm->Button2);
  const QByteArray old = ReadFileBytes("aaa.dat");
  Click(FForm->Button1);
  FForm->Memo1->SetText(u"edited");
  GpBitmap* held = FForm->Picture();
  const QImage shown = ImageOf(*FForm->Image1);

  THeldWork work;
  bool cancelled = false;
  During(TCommandWorker::kDialogAfterMilliseconds + 300, [&] {
    QProgressDialog* dialog = ShownProgressDialog();
    if (dialog == nullptr) return work.Open();
    if (escape) {
      QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
      QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    }
    cancelled = true;
  });
  Click(FForm->Button2);
  QVERIFY(cancelled);
  QCOMPARE(ReadFileBytes("aaa.dat"), old);
  QDir folder;
  folder.setFilter(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : folder.entryList()) {
    QVERIFY2(name == "aaa.dat" || name == "bug.bmp" || name.endsWith(".lock"), qPrintable(name));
  }
  QCOMPARE(NoteText(), QStringLiteral("edited"));
  QCOMPARE(FForm->Picture(), held);
  QCOMPARE(ImageOf(*FForm->Image1), shown);
  QCOMPARE(ShownProgressDialog(), nullptr);
  QVERIFY(FBoxes.isEmpty());
  // The window was left as it was: saving again writes the edited note.
  work.Open();
  Click(FForm->Button2);
  QVERIFY(ReadFileBytes("aaa.dat") != old);
  QCOMPARE(NoteText(), QString());
}

void LongCommandsTest::CancelDuringANewPictureOrALoadLeavesNothingHeld_data() {
  QTest::addColumn<int>("button");
  QTest::newRow("new picture") << 1;
  QTest::newRow("load") << 3;
}

void LongCommandsTest::CancelDuringANewPictureOrALoadLeavesNothingHeld() {
  QFETCH(int, button);
  Click(FForm->Button1);
  Click(FForm->Button2);
  Click(FForm->Button1);
  QVERIFY(FForm->Picture() != nullptr);
  THeldWork held;
  bool cancelled = false;
  During(TCommandWorker::kDialogAfterMilliseconds + 300, [&] {
    QProgressDialog* dialog = ShownProgressDialog();
    if (dialog == nullptr) return held.Open();
    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    cancelled = true;
  });
  Click(button == 1 ? FForm->Button1 : FForm->Button3);
  QVERIFY(cancelled);
  QCOMPARE(FForm->Picture(), nullptr);
  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
  QVERIFY(FBoxes.isEmpty());
  // Nothing held: a save does nothing.
  held.Open();
  const QByteArray saved = ReadFileBytes("aaa.dat");
  Click(FForm->Button2);
  QCOMPARE(ReadFileBytes("aaa.dat"), saved);
}

void LongCommandsTest::ClosingTheWindowDuringASaveLeavesTheOldFileWhole() {
  Click(FForm->Button1);
  Click(FForm->Button2);
  const QByteArray old = ReadFileBytes("aaa.dat");
  Click(FForm->Button1);
  THeldWork held;
  During(TCommandWorker::kQuietMilliseconds + 100, [&] { FForm->close(); });
  Click(FForm->Button2);
  QVERIFY(!FForm->isVisible());
  QVERIFY(!FForm->CommandRunning());
  QCOMPARE(ReadFileBytes("aaa.dat"), old);
  QVERIFY(FBoxes.isEmpty());
}

void LongCommandsTest::AQuickCommandLooksAsIfItRanOnTheWindowsThread() {
  {
    const TBusySigns signs(*FForm);
    Click(FForm->Button1);
    Click(FForm->Button2);
    Click(FForm->Button3);
    QTest::qWait(TCommandWorker::kDialogAfterMilliseconds + 100);
    QCOMPARE(signs.ControlChanges, 0);
    QCOMPARE(signs.DialogsShown, 0);
    QCOMPARE(NoteText(), kNote + QStringLiteral("\r\n"));
  }
  {
    // Work past the quiet wait but under the busy look's time changes nothing either.
    const TBusySigns signs(*FForm);
    const THeldWork held(std::chrono::milliseconds(TCommandWorker::kQuietMilliseconds + 10));
    Click(FForm->Button3);
    QTest::qWait(TCommandWorker::kDialogAfterMilliseconds + 100);
    QCOMPARE(signs.ControlChanges, 0);
    QCOMPARE(signs.DialogsShown, 0);
  }
  // Work of a few tenths of a second shows the window busy, but no dialog.
  const TBusySigns signs(*FForm);
  const THeldWork held(std::chrono::milliseconds(250));
  Click(FForm->Button3);
  QTest::qWait(TCommandWorker::kDialogAfterMilliseconds + 100);
  QCOMPARE(signs.ControlChanges, 4);  // two controls watched, off and on again
  QCOMPARE(signs.DialogsShown, 0);
  QCOMPARE(NoteText(), kNote + QStringLiteral("\r\n"));
}

void LongCommandsTest::AFailureAfterLongWorkShowsItsBoxOverTheFreeWindow() {
  QVERIFY(QFile::remove("bug.bmp"));
  // Long enough for the dialog, which takes the activation while it shows.
  const THeldWork held(std::chrono::milliseconds(TCommandWorker::kDialogAfterMilliseconds + 300));
  Click(FForm->Button1);
  QCOMPARE(FBoxes.size(), 1);
  QCOMPARE(FBoxes.front(), QStringLiteral("ファイル %1 は開けません。 %2 ")
                               .arg(QDir::current().absoluteFilePath("bug.bmp"),
                                    QString::fromLocal8Bit(std::strerror(ENOENT))));
  QVERIFY(FFreeAtBox);
  QCOMPARE(FForm->Picture(), nullptr);
}

int main(int argc, char** argv) {
  LongCommandsTest test;
  return RunWindowTests(test, argc, argv);
}

#include "LongCommandsTest.moc"

// A large block freed during a command is kept for the next picture read in the same
// command, and given back once the command ends: a window left without a picture holds
// none of the memory of its last one.
void LongCommandsTest::WhatACommandFreedIsGivenBackWhenItEnds() {
  if (kAddressSanitizer) QSKIP("blocks come from calloc under the sanitizer");
  void* freed = nullptr;
  TCommandWorker::SetStartHook([&](TProgress&) {
    TLargeBuffer<uint32_t> block = AllocateLargeWords(size_t{1} << 20);
    std::memset(block.get(), 0x5A, size_t{4} << 20);
    freed = block.get();
  });
  Click(FForm->Button1);
  TCommandWorker::SetStartHook(nullptr);
  QVERIFY(freed != nullptr);
  QVERIFY(!Mapped(freed));
  QVERIFY(FBoxes.isEmpty());
}
