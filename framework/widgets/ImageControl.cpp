#include "framework/widgets/ImageControl.h"

#include <QImage>
#include <QPainter>

#include "framework/widgets/AccessibleControls.h"

TImage::TImage(QWidget* parent) : QWidget(parent) {}

TImage::~TImage() = default;

void TImage::Clear() {
  FPicture.reset();
  update();
  NotifyPictureAreaChanged(*this);
}

TCanvas& TImage::Canvas() {
  if (!FPicture) {
    const TImageGeometry geometry = Geometry();
    Show(WhiteBitmap(geometry), geometry);
  }
  return FPicture->Canvas();
}

TImageGeometry TImage::Geometry() const { return {width(), height(), devicePixelRatioF()}; }

std::unique_ptr<TBitmap> TImage::WhiteBitmap(const TImageGeometry& geometry) {
  // On a high-resolution screen the bitmap has the area's size in device pixels, and
  // what is drawn through its canvas in the area's own units lands on all of them.
  auto picture = std::make_unique<TBitmap>();
  picture->SetSizeWhite(qRound(geometry.Width * geometry.Scale),
                        qRound(geometry.Height * geometry.Scale));
  picture->Canvas().SetScale(geometry.Scale);
  return picture;
}

void TImage::Show(std::unique_ptr<TBitmap> picture, const TImageGeometry& geometry) {
  FPicture = std::move(picture);
  FScale = geometry.Scale;
  update();
  NotifyPictureAreaChanged(*this);
}

void TImage::paintEvent(QPaintEvent*) {
  if (!FPicture || FPicture->Width() <= 0 || FPicture->Height() <= 0) return;
  // The bitmap's rows are blue, green, red, fourth byte; the fourth byte is not part of
  // what a screen-format bitmap shows, so every pixel is drawn opaque.
  QImage image(FPicture->Width(), FPicture->Height(), QImage::Format_RGB32);
  for (int y = 0; y < FPicture->Height(); ++y) {
    const uint8_t* source = FPicture->ScanLine(y);
    auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < FPicture->Width(); ++x) {
      const uint8_t* pixel = source + 4 * x;
      target[x] = qRgb(pixel[2], pixel[1], pixel[0]);
    }
  }
  image.setDevicePixelRatio(FScale);
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image);
}
