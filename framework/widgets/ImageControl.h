#pragma once
// The picture area: holds a framework bitmap or nothing. Empty, it draws nothing, so its
// parent's background shows; holding a bitmap, it shows it at its top-left corner, unscaled
// (one bitmap pixel to one device pixel).

#include <QWidget>
#include <memory>

#include "framework/Bitmap.h"

// What a bitmap drawn for the area takes: its size in the area's own (logical) pixels and
// the device pixels per logical pixel of the screen it is on.
struct TImageGeometry {
  int Width = 0;
  int Height = 0;
  double Scale = 1;
};

class TImage : public QWidget {
  Q_OBJECT

 public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  bool Empty() const { return FPicture == nullptr; }
  const TBitmap* Picture() const { return FPicture.get(); }
  // Drops the held bitmap; the area then draws nothing.
  void Clear();

  // The held bitmap's canvas. While empty, the area first takes a new bitmap of its own
  // size in device pixels, filled with white, and schedules a repaint; drawing through the
  // canvas sends no change notice, so what is drawn shows at that repaint. Drawings through
  // the canvas are given in the area's own (logical) pixels.
  TCanvas& Canvas();

  // What Canvas gives the area when it is empty, made on any thread: a bitmap drawn into
  // off the window's thread is shown with Show, as if drawn through Canvas.
  TImageGeometry Geometry() const;
  static std::unique_ptr<TBitmap> WhiteBitmap(const TImageGeometry& geometry);
  // Holds the bitmap (made by WhiteBitmap for geometry) and schedules a repaint.
  void Show(std::unique_ptr<TBitmap> picture, const TImageGeometry& geometry);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TBitmap> FPicture;
  double FScale = 1;  // device pixels per logical pixel of the held bitmap
};
