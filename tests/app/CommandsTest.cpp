// The three commands of the main window, clicked as a user clicks them, each test in a
// working directory of its own: the new picture from bug.bmp, save and clear, load, the
// display step's pixels, and what a failing command shows and leaves behind.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "app/Unit1.h"
#include "framework/widgets/Application.h"
#include "system/Limits.h"
#include "tests/app/WindowFixtures.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/NonRegularFiles.h"
#include "tests/support/LittleEndian.h"
#include "tests/support/SparseDataFile.h"

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);  // the transparent background of bug.bmp
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kNearBlack = qRgb(16, 16, 16);  // dark, but opaque
constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kWhite = qRgb(255, 255, 255);

// 2 x 2: transparent, red / near-black, blue.
QByteArray QuarterBmp() { return Bmp24(2, 2, {kBlack, kRed, kNearBlack, kBlue}); }

// Five UTF-16 units. Saved, they take 10 bytes, plus 2 for the byte order mark and 4 for the
// closing CR LF: the 16 that the save test expects.
const QString kNote = QStringLiteral("テントウ虫");

// What a message box showed, copied while the hook has it, so that a test can check it once the
// click has returned. Parent is kept for comparing addresses.
struct TShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon;
  QMessageBox::StandardButtons Buttons;
  QWidget* Parent;
};

// Compares colour by channel and ignores alpha. The slack of 3 absorbs rounding in scaling and
// drawing but still tells the test colours apart: near-black at 16 accepts 13 to 19, so pure black
// fails.
bool Near(QRgb actual, QRgb expected) {
  return qAbs(qRed(actual) - qRed(expected)) <= 3 && qAbs(qGreen(actual) - qGreen(expected)) <= 3 &&
         qAbs(qBlue(actual) - qBlue(expected)) <= 3;
}

// The data file's parts: text block and picture block, each after its length.
struct TDataFileParts {
  QByteArray Text;
  QByteArray Picture;
};

// Returns nothing unless the two blocks and their length fields fill the input exactly, so a test
// that gets parts also knows that no bytes are missing or left over. With a text of 16 bytes, the
// picture's length is at offset 20 and the picture itself at 24.
std::optional<TDataFileParts> SplitDataFile(const QByteArray& bytes) {
  // A length field that does not fit in the bytes gives -1, which the callers reject together with
  // a negative stored length. The 64-bit result keeps the sums below from overflowing when a
  // stored length is near the 32-bit limit.
  auto lengthAt = [&](qsizetype offset) -> qint64 {
    if (offset + 4 > bytes.size()) return -1;
    // The stored length is signed: four FF bytes read as -1, not as 4294967295.
    return static_cast<qint32>(LittleEndian32At(bytes, static_cast<size_t>(offset)));
  };
  const qint64 textLength = lengthAt(0);
  if (textLength < 0 || 4 + textLength > bytes.size()) return std::nullopt;
  const qint64 pictureLength = lengthAt(4 + textLength);
  // The 8 stands for the two length fields. Testing for equality also turns down trailing bytes,
  // such as the rest of a longer file that a save failed to cut off.
  if (pictureLength < 0 || 8 + textLength + pictureLength != bytes.size()) return std::nullopt;
  return TDataFileParts{bytes.mid(4, textLength), bytes.mid(8 + textLength)};
}

}  // namespace

// Qt Test runs init and cleanup around each test function, and around each row of one that has
// data. The _data functions run outside that pair, so they can use neither the window nor the
// working directory.
class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void SaveBeforeAnyPictureDoesNothing();
  void NewPictureIsScaledIntoTheAreaOverWhite();
  void NewThenSaveWritesNoteAndPictureAndEmptiesTheWindow();
  void SavingTwiceWritesTheSamePictureWithAnEmptyNote();
  void NewSaveLoadShowsPictureAndNoteAgain();
  void EditedNoteIsSavedLineByLine_data();
  void EditedNoteIsSavedLineByLine();
  void LoadWithoutDataFileEmptiesTheWindowAndKeepsThePicture();
  void NewPictureFailing_data();
  void NewPictureFailing();
  void EmptyBugBmpGivesAWhiteAreaAndTheNote();
  void SaveFailingAtCreationLeavesTheWindowAsItWas();
  void LoadFailingAfterTheFileWasFoundLeavesNoPicture();
  void LoadOfAFileEndingAt4GiBShowsItsNoteAndASaveKeepsIt();
  void ANameThatIsNotARegularFileGivesTheOpenErrorBox_data();
  void ANameThatIsNotARegularFileGivesTheOpenErrorBox();
  void LoadedNoteBeyondTheCapacityIsRefused_data();
  void LoadedNoteBeyondTheCapacityIsRefused();
  void KeysClickTheFocusedButton();
  void LoadedNoteIsSavedBackUnchanged_data();
  void LoadedNoteIsSavedBackUnchanged();

 private:
  // The mouse events are handled before this returns, so the lines after a click can check the
  // command's result at once.
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  QString NoteText() const { return QString::fromStdU16String(FForm->Memo1->Text()); }

  // Declared before the form, so that destruction in reverse order also takes the form down while
  // its folder still exists, as cleanup does.
  std::unique_ptr<TWorkingFolder> FWorkDir;
  std::unique_ptr<TForm1> FForm;
  // In the order shown, filled by the hook that init sets. A test that expects one box checks the
  // size first, as front() on an empty list is undefined.
  QList<TShownBox> FBoxes;
};

// The folder comes first, because the tests and the commands use plain file names that resolve
// against the working directory. The hook is set before the form is made, so that a box shown
// during construction is recorded too.
void CommandsTest::init() {
  FWorkDir = std::make_unique<TWorkingFolder>();
  QVERIFY(FWorkDir->Entered());
  FBoxes.clear();
  Application().SetErrorBoxHook([this](QMessageBox& box) {
    FBoxes.append(
        {box.windowTitle(), box.text(), box.icon(), box.standardButtons(), box.parentWidget()});
  });
  FForm = std::make_unique<TForm1>();
  FForm->show();
  FForm->activateWindow();
  // Keyboard focus needs an active window: without this wait QApplication::focusWidget() could
  // still be null when the key test asks for it.
  QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
}

// The form goes first, while the hook and folder it may use are still there. The hook captures
// this object, so it is taken out rather than left for later code to call. Resetting a null form
// does no harm if init stopped early.
void CommandsTest::cleanup() {
  FForm.reset();
  Application().SetErrorBoxHook(nullptr);
  FWorkDir.reset();
}

void CommandsTest::SaveBeforeAnyPictureDoesNothing() {
  Click(FForm->Button2);
  QVERIFY(!QFileInfo::exists("aaa.dat"));
  // The text the form starts with is still there: a save that had gone through would have emptied
  // the box, as the later tests show.
  QCOMPARE(NoteText(), QStringLiteral("Memo1"));
  QVERIFY(FBoxes.isEmpty());
}

void CommandsTest::NewPictureIsScaledIntoTheAreaOverWhite() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  QVERIFY(FBoxes.isEmpty());
  QVERIFY(FForm->Picture() != nullptr);
  QCOMPARE(NoteText(), kNote);

  const QImage area = ImageOf(*FForm->Image1);
  QCOMPARE(area.size(), QSize(200, 200));
  // The whole picture is stretched over the area: near each corner the area shows that
  // corner's source pixel, whatever the smoothing between them.
  struct Sample {
    int x, y;
    QRgb colour;
  };
  // Each source pixel covers 100 x 100 of the area, with its centre at 50 or 150. The samples lie
  // outside those centres, where smoothing has no second source colour to mix in; 2 and 197 sit
  // close to the edge, where blending with something beyond the picture would show.
  const Sample samples[] = {{2, 2, kWhite},    {30, 30, kWhite},     {197, 2, kRed},
                            {170, 30, kRed},   {2, 197, kNearBlack}, {30, 170, kNearBlack},
                            {197, 197, kBlue}, {170, 170, kBlue}};
  for (const Sample& sample : samples) {
    QVERIFY2(Near(area.pixel(sample.x, sample.y), sample.colour),
             qPrintable(QStringLiteral("pixel %1,%2 is %3")
                            .arg(sample.x)
                            .arg(sample.y)
                            .arg(area.pixel(sample.x, sample.y), 8, 16)));
  }
  // The repaint shows it in the window.
  const QImage shot = FForm->grab().toImage();
  // The area's top left corner is at 16,64 in the window, so this is the area's own pixel 170,30
  // from the samples above.
  QVERIFY(Near(shot.pixel(16 + 170, 64 + 30), kRed));
  QVERIFY(Near(shot.pixel(16 + 30, 64 + 30), kWhite));
}

void CommandsTest::NewThenSaveWritesNoteAndPictureAndEmptiesTheWindow() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  // Kept to compare the address after the save, which empties the window but goes on holding the
  // same picture object.
  GpBitmap* held = FForm->Picture();
  Click(FForm->Button2);
  QVERIFY(FBoxes.isEmpty());

  const QByteArray bytes = ReadFileBytes("aaa.dat");
  // 2 bytes of byte order mark, 5 characters of 2 bytes and a CR LF of 4 make 16.
  QCOMPARE(bytes.left(4), LittleEndian32<QByteArray>(16));
  const auto parts = SplitDataFile(bytes);
  QVERIFY(parts);
  QCOMPARE(parts->Text, Utf16LeWithBom(kNote + QStringLiteral("\r\n")));
  QVERIFY(parts->Picture.startsWith("\x89PNG\r\n\x1a\n"));
  // In ARGB32 a pixel carries its alpha, and qRgb sets alpha to 255, so the colour comparisons
  // below also prove those pixels opaque.
  const QImage picture =
      QImage::fromData(parts->Picture, "PNG").convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(picture.size(), QSize(2, 2));
  // Checked by alpha alone, since a fully transparent pixel's colour is never seen.
  QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
  QCOMPARE(picture.pixel(1, 0), kRed);
  QCOMPARE(picture.pixel(0, 1), kNearBlack);
  QCOMPARE(picture.pixel(1, 1), kBlue);

  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
  QCOMPARE(FForm->Picture(), held);
}

void CommandsTest::SavingTwiceWritesTheSamePictureWithAnEmptyNote() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  Click(FForm->Button2);
  const auto first = SplitDataFile(ReadFileBytes("aaa.dat"));
  // The first save emptied the note but kept the picture, so this one replaces the file with the
  // same picture and an empty note.
  Click(FForm->Button2);
  const auto second = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(first && second);
  // An empty note is the byte order mark alone; no CR LF is added to it.
  QCOMPARE(second->Text, QByteArray("\xFF\xFE", 2));
  QCOMPARE(second->Picture, first->Picture);
  QVERIFY(FBoxes.isEmpty());
}

void CommandsTest::NewSaveLoadShowsPictureAndNoteAgain() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  // Taken before the save clears the area, as the reference for the picture drawn after the load.
  const QImage shown = ImageOf(*FForm->Image1);
  Click(FForm->Button2);
  Click(FForm->Button3);
  QVERIFY(FBoxes.isEmpty());
  // The new picture's note has no line break at its end, but the save adds one and the load keeps
  // it, so the text comes back two characters longer.
  QCOMPARE(NoteText(), kNote + QStringLiteral("\r\n"));
  FForm->Memo1->moveCursor(QTextCursor::End);
  // Blocks count from 0: the closing CR LF gives the box a second, empty line, and the cursor's
  // end position is there.
  QCOMPARE(FForm->Memo1->textCursor().blockNumber(), 1);
  QCOMPARE(FForm->Memo1->textCursor().block().text(), QString());
  QVERIFY(FForm->Picture() != nullptr);
  QCOMPARE(ImageOf(*FForm->Image1), shown);
}

void CommandsTest::EditedNoteIsSavedLineByLine_data() {
  QTest::addColumn<QStringList>("typed");  // lines typed with Return between them
  QTest::addColumn<QString>("saved");
  QTest::newRow("one line") << QStringList{"ab"} << "ab\r\n";
  QTest::newRow("two lines") << QStringList{"ab", "c"} << "ab\r\nc\r\n";
  // Typing ab and Return already leaves a line break at the end, and the save does not add
  // another.
  QTest::newRow("ends with Return") << QStringList{"ab", ""} << "ab\r\n";
  QTest::newRow("empty lines first") << QStringList{"", "", "x"} << "\r\n\r\nx\r\n";
  // With no text at all there is no line to end, so the saved block holds just the byte order
  // mark.
  QTest::newRow("nothing") << QStringList{""} << "";
}

void CommandsTest::EditedNoteIsSavedLineByLine() {
  QFETCH(QStringList, typed);
  QFETCH(QString, saved);
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  FForm->Memo1->setFocus();
  // Removes the note that the new picture command put in, so that the saved text is exactly what
  // is typed below.
  FForm->Memo1->selectAll();
  QTest::keyClick(FForm->Memo1, Qt::Key_Delete);
  for (qsizetype i = 0; i < typed.size(); ++i) {
    // Return goes between lines, not after the last: two entries mean one Return. An empty entry
    // types nothing, which is how a row asks for an empty line.
    if (i > 0) QTest::keyClick(FForm->Memo1, Qt::Key_Return);
    QTest::keyClicks(FForm->Memo1, typed[i]);
  }
  Click(FForm->Button2);
  const auto parts = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(parts);
  QCOMPARE(parts->Text, Utf16LeWithBom(saved));
}

void CommandsTest::LoadWithoutDataFileEmptiesTheWindowAndKeepsThePicture() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  GpBitmap* held = FForm->Picture();
  // A missing data file is no error here: the window is emptied without a box and the held picture
  // stays, whereas a load that fails on a file it found releases the picture.
  Click(FForm->Button3);
  QVERIFY(FBoxes.isEmpty());
  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
  QCOMPARE(FForm->Picture(), held);
  QVERIFY(!QFileInfo::exists("aaa.dat"));
}

void CommandsTest::NewPictureFailing_data() {
  QTest::addColumn<bool>("present");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("message");
  // The missing file's text names the working directory, known only in the test.
  QTest::newRow("missing") << false << QByteArray() << QString();
  QByteArray badSignature = QuarterBmp();
  // Spoils the first byte of the BM signature and leaves the rest of the file intact, so the
  // signature alone causes the failure.
  badSignature[0] = 'X';
  QTest::newRow("no BM") << true << badSignature << QStringLiteral("ビットマップ画像が無効です.");
  // 30 bytes hold the 14-byte BMP file header and 16 bytes of the header after it, so the
  // signature passes and the read runs short.
  QTest::newRow("ends inside the header")
      << true << QuarterBmp().left(30) << QStringLiteral("ストリームからの読み取りエラー.");
}

void CommandsTest::NewPictureFailing() {
  QFETCH(bool, present);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, message);
  if (!present) {
    // Both values go in through one arg call, so a percent sign and digit in the folder's path
    // would not be taken for a placeholder.
    message = QStringLiteral("ファイル %1 は開けません。 %2 ")
                  .arg(QDir::current().absoluteFilePath("bug.bmp"),
                       QString::fromLocal8Bit(std::strerror(ENOENT)));
  }
  // A good picture first, so the failure is seen to release it.
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  QVERIFY(FForm->Picture() != nullptr);
  QVERIFY(QFile::remove("bug.bmp"));
  if (present) WriteFileBytes("bug.bmp", bytes);

  Click(FForm->Button1);
  QCOMPARE(FBoxes.size(), 1);
  const TShownBox box = FBoxes.front();
  QCOMPARE(box.Text, message);
  QCOMPARE(box.Title, ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
  QCOMPARE(box.Icon, QMessageBox::Critical);
  QCOMPARE(box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QCOMPARE(box.Parent, FForm.get());

  QVERIFY(FForm->Picture() == nullptr);
  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
  // With the picture released, a save does nothing, just as before the first picture: no file
  // appears and the count of boxes stays at 1.
  Click(FForm->Button2);
  QVERIFY(!QFileInfo::exists("aaa.dat"));
  QCOMPARE(FBoxes.size(), 1);
}

void CommandsTest::EmptyBugBmpGivesAWhiteAreaAndTheNote() {
  WriteFileBytes("bug.bmp", QByteArray());
  // A file of no bytes is accepted, unlike one that breaks off inside its header: the command
  // succeeds with a picture that holds no image.
  Click(FForm->Button1);
  QVERIFY(FBoxes.isEmpty());
  QCOMPARE(NoteText(), kNote);
  const QImage area = ImageOf(*FForm->Image1);
  QCOMPARE(area.size(), QSize(200, 200));
  // Image equality covers the format as well as the size and pixels, so the expected image must be
  // in the same format as the one it is compared with.
  QImage white(200, 200, QImage::Format_RGB32);
  white.fill(kWhite);
  QCOMPARE(area, white);

  // The held picture holds no image: a save keeps the note with an empty picture block.
  QVERIFY(FForm->Picture() != nullptr);
  Click(FForm->Button2);
  QVERIFY(FBoxes.isEmpty());
  const auto parts = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(parts);
  QCOMPARE(parts->Text, Utf16LeWithBom(kNote + QStringLiteral("\r\n")));
  QVERIFY(parts->Picture.isEmpty());
}

void CommandsTest::SaveFailingAtCreationLeavesTheWindowAsItWas() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  // A folder under the data file's name makes creation fail whatever the user's rights; a
  // read-only file would not stop root.
  QVERIFY(QDir().mkdir("aaa.dat"));
  Click(FForm->Button2);
  QCOMPARE(FBoxes.size(), 1);
  const QString prefix = QStringLiteral("ファイル \"%1\" を作成できません。")
                             .arg(QDir::current().absoluteFilePath("aaa.dat"));
  // The system's own reason follows the prefix and can vary, so just the fixed beginning and the
  // final full stop are checked.
  QVERIFY2(FBoxes.front().Text.startsWith(prefix), qPrintable(FBoxes.front().Text));
  QVERIFY(FBoxes.front().Text.endsWith(u'.'));
  // Creation fails before anything is cleared, so picture, area and note are all still there for
  // another save.
  QVERIFY(!FForm->Image1->Empty());
  QCOMPARE(NoteText(), kNote);
  QVERIFY(FForm->Picture() != nullptr);
}

void CommandsTest::LoadFailingAfterTheFileWasFoundLeavesNoPicture() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  // The whole file is one length field of four FF bytes. It is long enough to be read, so the load
  // fails on the sign of the length and not on missing bytes.
  WriteFileBytes("aaa.dat", LittleEndian32<QByteArray>(static_cast<uint32_t>(-1)));
  Click(FForm->Button3);
  QCOMPARE(FBoxes.size(), 1);
  QCOMPARE(FBoxes.front().Text,
           QStringLiteral("ファイル \"%1\" を読み込めません。ブロックの長さ -1 が負です.")
               .arg(QDir::current().absoluteFilePath("aaa.dat")));
  QVERIFY(FForm->Picture() == nullptr);
  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
}

// The load's position is 0 for a file that ends at 4 GiB; the window still shows what it
// read, and the save after it writes that back, not an empty note.
void CommandsTest::LoadOfAFileEndingAt4GiBShowsItsNoteAndASaveKeepsIt() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  const QString note = QStringLiteral("四ギガ");
  // 4 GiB is 2^32, which a 32-bit position wraps to 0, the same value as at the start of a file.
  WriteDataFileEndingAt4GiB("aaa.dat", note.toStdU16String());
  Click(FForm->Button3);
  QVERIFY(FBoxes.isEmpty());
  QCOMPARE(NoteText(), note + QStringLiteral("\r\n"));
  // The picture block is no image: the picture read holds none, and the area shows white.
  QVERIFY(FForm->Picture() != nullptr);
  QVERIFY(!FForm->Image1->Empty());
  QCOMPARE(ImageOf(*FForm->Image1).pixel(100, 100), kWhite);

  Click(FForm->Button2);
  QVERIFY(FBoxes.isEmpty());
  // The file is small again: 4 + 12 + 4 + 0 = 20 bytes, the 12 being the byte order mark, three
  // characters and CR LF. The exact size check in SplitDataFile would reject anything left of the
  // large file.
  const auto parts = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(parts);
  QCOMPARE(parts->Text, Utf16LeWithBom(note + QStringLiteral("\r\n")));
  QVERIFY(parts->Picture.isEmpty());
}

void CommandsTest::ANameThatIsNotARegularFileGivesTheOpenErrorBox_data() {
  QTest::addColumn<QString>("name");
  // The enum travels as an int, which Qt's test data can hold without a metatype of its own; the
  // test casts it back.
  QTest::addColumn<int>("kind");
  for (const char* name : {"bug.bmp", "aaa.dat"}) {
    for (const TSpecialFile kind : {TSpecialFile::Fifo, TSpecialFile::LinkToDevice}) {
      QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, SpecialFileLabel(kind))))
          << QString::fromLatin1(name) << static_cast<int>(kind);
    }
  }
}

void CommandsTest::ANameThatIsNotARegularFileGivesTheOpenErrorBox() {
  QFETCH(QString, name);
  QFETCH(int, kind);
  // A picture held first, so the failing command is seen to release it.
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  QVERIFY(FForm->Picture() != nullptr);
  const bool newImage = name == QStringLiteral("bug.bmp");
  // The name must be free before the special file is made. bug.bmp was just used for the good
  // picture, while aaa.dat has not been written in this test's fresh folder.
  if (newImage) QVERIFY(QFile::remove("bug.bmp"));
  MakeSpecialFile(static_cast<TSpecialFile>(kind), name.toStdString());

  // A command that blocked would freeze the window for good; the alarm ends the test
  // instead of hanging the suite.
  alarm(kChildWatchdogSeconds);
  Click(newImage ? FForm->Button1 : FForm->Button3);
  // Cancels the alarm as soon as the click is back; left pending, its signal would end the whole
  // process during a later test.
  alarm(0);
  QCOMPARE(FBoxes.size(), 1);
  QCOMPARE(FBoxes.front().Text, QStringLiteral("ファイル %1 は開けません。 Not a regular file ")
                                    .arg(QDir::current().absoluteFilePath(name)));
  QVERIFY(FForm->Picture() == nullptr);
  QVERIFY(FForm->Image1->Empty());
  QCOMPARE(NoteText(), QString());
}

void CommandsTest::LoadedNoteBeyondTheCapacityIsRefused_data() {
  QTest::addColumn<int>("capacity");
  QTest::addColumn<QString>("note");
  QTest::addColumn<bool>("fits");
  // The saved note gains a final CR LF, which the box does not count.
  QTest::newRow("fills it exactly") << 8 << "abcdefgh" << true;
  QTest::newRow("one over") << 8 << "abcdefghi" << false;
  // A line break inside the note counts as two: 3 + 2 + 3 = 8.
  QTest::newRow("lines fill it exactly") << 8 << "abc\r\ndef" << true;
  const auto capacity = static_cast<int>(kMemoCapacity);
  QTest::newRow("fills the box's own capacity") << capacity << QString(capacity, u'a') << true;
  QTest::newRow("one over the box's own capacity")
      << capacity << QString(capacity + 1, u'a') << false;
}

void CommandsTest::LoadedNoteBeyondTheCapacityIsRefused() {
  QFETCH(int, capacity);
  QFETCH(QString, note);
  QFETCH(bool, fits);
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  // Room for the note one over too, saved as the window saves any note.
  FForm->Memo1->SetCapacity(capacity + 1);
  FForm->Memo1->SetText(note.toStdU16String());
  Click(FForm->Button2);
  // The save has emptied the box, so the limit can go back down before the load meets it. In the
  // one over row, 9 characters were saved under a limit of 9 and are loaded under 8.
  FForm->Memo1->SetCapacity(capacity);
  Click(FForm->Button3);
  // A refused note takes the loaded picture with it: saved alone, it would replace the file.
  QCOMPARE(FForm->Picture() != nullptr, fits);
  if (fits) {
    QVERIFY(FBoxes.isEmpty());
    // The box then holds two characters more than its capacity in the rows that fill it exactly,
    // because the final CR LF is free.
    QCOMPARE(NoteText(), note + QStringLiteral("\r\n"));
    QVERIFY(!FForm->Image1->Empty());
  } else {
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(FBoxes.front().Text, QStringLiteral("テキストがメモの容量を超えています."));
    // A refused note is dropped as a whole, not cut down to the capacity.
    QCOMPARE(NoteText(), QString());
    QVERIFY(FForm->Image1->Empty());
  }
}

void CommandsTest::KeysClickTheFocusedButton() {
  WriteFileBytes("bug.bmp", QuarterBmp());
  // The window starts with the focus on the first button.
  QCOMPARE(QApplication::focusWidget(), FForm->Button1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(FForm->Picture() != nullptr);
  QCOMPARE(NoteText(), kNote);

  // Focus moves to the second button, as the save that follows shows. The focus widget is asked
  // for anew at each key, since Tab changes it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // The keypad's Enter is a different key code from Return, so it needs a check of its own.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
  QVERIFY(QFileInfo::exists("aaa.dat"));
  QCOMPARE(NoteText(), QString());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  QCOMPARE(NoteText(), kNote + QStringLiteral("\r\n"));
  QVERIFY(!FForm->Image1->Empty());
  QCOMPARE(QApplication::focusWidget(), FForm->Button3);
  QVERIFY(FBoxes.isEmpty());
}

void CommandsTest::LoadedNoteIsSavedBackUnchanged_data() {
  QTest::addColumn<QString>("note");   // as a save writes it: each line followed by CR LF
  QTest::addColumn<QString>("typed");  // at the end of the first line, when not empty
  QTest::addColumn<QString>("saved");
  // Carries the code units over one by one with an explicit length. A conversion that validated
  // the text could replace the unpaired surrogates these rows are about.
  const auto units = [](std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
  };
  // Characters that a plain text round trip tends to lose: Qt's toPlainText turns U+2029, U+2028,
  // U+FDD0 and U+FDD1 into newlines, and a lone surrogate may become U+FFFD. The literal is split
  // before the a because that letter is a hex digit and would otherwise extend the \xD800 escape.
  const QString special = units(
      u"\u2029\u2028\uFDD0\uFDD1\xD800"
      u"a\xDFFF\uFFFD\uFFFC\r\n\uFDD0\r\n");
  QTest::newRow("not edited") << special << QString() << special;
  // The typed letters land just before the first CR LF; everything around them must stay as it
  // was, so an edit may not normalise the rest of the note.
  QTest::newRow("edited") << special << "xy"
                          << units(
                                 u"\u2029\u2028\uFDD0\uFDD1\xD800"
                                 u"a\xDFFF\uFFFD\uFFFCxy"
                                 u"\r\n\uFDD0\r\n");
}

void CommandsTest::LoadedNoteIsSavedBackUnchanged() {
  QFETCH(QString, note);
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  // A data file with a picture of this program's own and the note put in its place.
  WriteFileBytes("bug.bmp", QuarterBmp());
  Click(FForm->Button1);
  Click(FForm->Button2);
  // Supplies a valid picture block, which is put back byte for byte behind the replaced note.
  const auto written = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(written);
  const QByteArray text = Utf16LeWithBom(note);
  WriteFileBytes("aaa.dat",
                 LittleEndian32<QByteArray>(static_cast<uint32_t>(text.size())) + text +
                     LittleEndian32<QByteArray>(static_cast<uint32_t>(written->Picture.size())) +
                     written->Picture);

  Click(FForm->Button3);
  // The note already ends in CR LF, so the load adds nothing to it.
  QCOMPARE(NoteText(), note);
  if (!typed.isEmpty()) {
    FForm->Memo1->setFocus();
    FForm->Memo1->moveCursor(QTextCursor::Start);
    // Moves to the end of the first line. If the box had split the text at U+2029, the cursor
    // would stop there and the letters would be saved in the wrong place.
    FForm->Memo1->moveCursor(QTextCursor::EndOfBlock);
    QTest::keyClicks(FForm->Memo1, typed);
  }
  Click(FForm->Button2);
  QVERIFY(FBoxes.isEmpty());
  const auto parts = SplitDataFile(ReadFileBytes("aaa.dat"));
  QVERIFY(parts);
  QCOMPARE(parts->Text, Utf16LeWithBom(saved));
  // Loading and saving again gives the same picture bytes, so repeated round trips do not change
  // the picture.
  QCOMPARE(parts->Picture, written->Picture);
}

int main(int argc, char** argv) {
  // Built before RunWindowTests is given the arguments, so constructing the class must not create
  // widgets; the form is made in init.
  CommandsTest test;
  return RunWindowTests(test, argc, argv);
}

#include "CommandsTest.moc"
