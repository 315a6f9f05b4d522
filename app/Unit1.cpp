#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QResizeEvent>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "datafile/DataFile.h"
#include "framework/Bitmap.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "framework/widgets/Application.h"
#include "framework/widgets/CommandWorker.h"
#include "imaging/RasterImport.h"
#include "system/Progress.h"

namespace {

const std::string kPictureFileName = "bug.bmp";
const std::string kDataFileName = "aaa.dat";
const std::u16string kNewPictureNote = u"テントウ虫";

// What the progress dialog of each command says; its bar gives the fraction done.
const QString kNewPictureWork = QStringLiteral("新規画像: bug.bmp から画像を作っています…");
const QString kSaveWork = QStringLiteral("保存・クリア: aaa.dat に保存しています…");
const QString kLoadWork = QStringLiteral("読み込み: aaa.dat から読み込んでいます…");
// The new picture's progress: reading the file, then making the picture, then drawing it.
constexpr double kNewPictureReadShare = 0.5;
constexpr double kNewPictureMadeShare = 0.85;

const QString kDesignedFontFamily = QStringLiteral("ＭＳ Ｐゴシック");

// The designed font is a Windows font; IPAPGothic has the same metrics, and any other
// Japanese font is better than none.
const QStringList kDesignedFontStandIns = {
    QStringLiteral("IPAPGothic"),         QStringLiteral("IPA Pゴシック"),
    QStringLiteral("IPAGothic"),          QStringLiteral("Noto Sans CJK JP"),
    QStringLiteral("VL PGothic"),         QStringLiteral("TakaoPGothic"),
    QStringLiteral("Droid Sans Japanese")};

// The designed family when it is installed, else the first installed stand-in. Asked for
// a family that is not installed, Qt would first sort every font by its likeness to it
// (the costliest step of the window's first text, some milliseconds at start-up) and only
// then try the substitutes.
QString InstalledDesignedFamily() {
  QFont::insertSubstitutions(kDesignedFontFamily, kDesignedFontStandIns);
  const QStringList installed = QFontDatabase::families();
  if (installed.contains(kDesignedFontFamily, Qt::CaseInsensitive)) return kDesignedFontFamily;
  for (const QString& standIn : kDesignedFontStandIns) {
    if (installed.contains(standIn, Qt::CaseInsensitive)) return standIn;
  }
  return kDesignedFontFamily;
}

// Makes a font the application's default for as long as it lives. A text box builds its
// first, throw-away document in the application's font before it takes on its own: with
// the default font left as it is, that one layout loaded a font of its own (measured:
// DejaVu Sans at start-up, besides the designed font) that nothing ever draws.
class TApplicationFontScope {
 public:
  explicit TApplicationFontScope(const QFont& font) : FSaved(QApplication::font()) {
    QApplication::setFont(font);
  }
  ~TApplicationFontScope() { QApplication::setFont(FSaved); }
  TApplicationFontScope(const TApplicationFontScope&) = delete;
  TApplicationFontScope& operator=(const TApplicationFontScope&) = delete;

 private:
  QFont FSaved;
};

// Only the system menu and the close button in the title bar; the border stays sizeable.
const Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// The client area of the form description (Unit1.ui), known to the window before its
// controls are made.
const QSize kDesignedClientSize(384, 329);

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent, kWindowFlags, kDesignedClientSize) {
  // The designed font is given in pixels (12-pixel characters), which the form file's font
  // property cannot express. Set before the controls exist, they never lay out their text
  // in another font first (each font costs a font-configuration search at start-up).
  QFont designedFont(InstalledDesignedFamily());
  designedFont.setPixelSize(12);
  designedFont.setWeight(QFont::Normal);
  designedFont.setStyle(QFont::StyleNormal);
  setFont(designedFont);
  {
    const TApplicationFontScope controlsFont(designedFont);
    setupUi(this);
  }

  setBackgroundRole(QPalette::Button);
  FWorker =
      std::make_unique<TCommandWorker>(*this, QList<QWidget*>{Button1, Button2, Button3, Memo1});

  connect(Button1, &QPushButton::clicked, this,
          [this] { Application().RunCommand([this] { Button1Click(Button1); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { Application().RunCommand([this] { Button2Click(Button2); }); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { Application().RunCommand([this] { Button3Click(Button3); }); });
}

TForm1::~TForm1() { FormDestroy(this); }

void TForm1::FormDestroy(QObject*) {
  if (FGPBitmap) {
    GpBitmapPtr picture = std::move(FGPBitmap);
    picture.reset();
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  TForm::resizeEvent(event);
  // The button bar is aligned to the top edge; everything else keeps its designed place.
  Panel1->resize(event->size().width(), Panel1->height());
}

bool TForm1::CommandRunning() const { return FWorker->Running(); }

void TForm1::closeEvent(QCloseEvent* event) {
  FWorker->Cancel();
  TForm::closeEvent(event);
}

std::unique_ptr<TBitmap> TForm1::DrawPicture(const TImageGeometry& geometry) const {
  std::unique_ptr<TBitmap> shown = TImage::WhiteBitmap(geometry);
  GpGraphicsPtr graphics;
  GdipCreateFromHDC(shown->Canvas().Handle(), &graphics);
  if (FGPBitmap) {
    GdipDrawImageRectI(graphics.get(), FGPBitmap.get(), 0, 0, geometry.Width, geometry.Height);
  }
  return shown;
}

void TForm1::ShowPicture() {
  const TImageGeometry geometry = Image1->Geometry();
  Image1->Show(DrawPicture(geometry), geometry);
}

void TForm1::FillOrEmpty(const std::function<void()>& steps) {
  try {
    steps();
  } catch (...) {
    // Whatever the failed steps left held (a picture without its note, or one that could
    // not be filled) would be written over the data file by the next save.
    FGPBitmap.reset();
    Image1->Clear();
    Memo1->Clear();
    throw;
  }
}

void TForm1::MakePicture(TBitmap& bitmap) {
  const GpStatus created = GdipCreateBitmapFromScan0(bitmap.Width(), bitmap.Height(), 0,
                                                     PixelFormat32bppARGB, nullptr, &FGPBitmap);
  // A 0 x 0 bitmap gives a picture that holds no image: nothing is copied into it, the
  // display step draws nothing and a save stores the note with an empty picture block.
  const bool empty = bitmap.Width() == 0 || bitmap.Height() == 0;
  if (!empty && created != GpStatus::Ok) throw EOutOfMemory(kOutOfMemoryMessage);
  // The pixel lock of a picture that holds its pixels fails only for want of memory.
  // The bitmap is not needed afterwards: its pixels become the picture's.
  if (!CopyToGPBitmap(std::move(bitmap), FGPBitmap.get()) && !empty) {
    throw EOutOfMemory(kOutOfMemoryMessage);
  }
}

void TForm1::Button1Click(QObject*) {
  // Released on the worker, whose first step that is: its cost grows with the picture.
  GpBitmapPtr oldPicture = std::move(FGPBitmap);
  Image1->Clear();
  Memo1->Clear();
  const TImageGeometry geometry = Image1->Geometry();
  std::unique_ptr<TBitmap> shown;
  FillOrEmpty([&] {
    const bool done = FWorker->Run(kNewPictureWork, [&](TProgress& progress) {
      oldPicture.reset();
      try {
        TBitmap bitmap;
        progress.BeginStage(0, kNewPictureReadShare);
        bitmap.LoadFromFile(kPictureFileName);
        progress.BeginStage(kNewPictureReadShare, kNewPictureMadeShare);
        MakePicture(bitmap);
        progress.BeginStage(kNewPictureMadeShare, 1);
        shown = DrawPicture(geometry);
        ThrowIfCancelled();
      } catch (...) {
        FGPBitmap.reset();
        throw;
      }
    });
    // Cancelled: the window stays empty and no picture is held, as after a failure.
    if (!done) return;
    Image1->Show(std::move(shown), geometry);
    Memo1->SetText(kNewPictureNote);
  });
}

void TForm1::Button2Click(QObject*) {
  const std::u16string noteText = Memo1->Text();
  int32_t written = 0;
  // Cancelled: the old file, the window and the held picture stay as they were.
  if (!FWorker->Run(kSaveWork, [&](TProgress& progress) {
        written = SaveDataFile(kDataFileName, FGPBitmap.get(), noteText, progress);
      })) {
    return;
  }
  if (written != 0) {
    Image1->Clear();
    Memo1->Clear();
  }
}

void TForm1::Button3Click(QObject*) {
  Image1->Clear();
  Memo1->Clear();
  const TImageGeometry geometry = Image1->Geometry();
  FillOrEmpty([&] {
    std::u16string noteText;
    std::unique_ptr<TBitmap> shown;
    // Not the position the load returns, which is 0 also for a file that ends at 4 GiB.
    bool found = false;
    const bool done = FWorker->Run(kLoadWork, [&](TProgress& progress) {
      try {
        LoadDataFile(kDataFileName, FGPBitmap, noteText, found, progress);
        if (found) {
          progress.BeginStage(1, 1);
          shown = DrawPicture(geometry);
        }
        // A cancel may have cut the file or the picture short without a failure.
        ThrowIfCancelled();
      } catch (...) {
        FGPBitmap.reset();
        throw;
      }
    });
    // Cancelled: the window stays empty and no picture is held, as after a failure.
    if (!done || !found) return;
    Memo1->SetText(noteText);
    Image1->Show(std::move(shown), geometry);
  });
}
