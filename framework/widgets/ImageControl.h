#pragma once
// The picture area: holds a framework bitmap or nothing. Empty, it draws nothing, so its
// parent's background shows; holding a bitmap, it shows it at its top-left corner, unscaled
// (one bitmap pixel to one device pixel).

#include <QWidget>
#include <memory>

#include "framework/Bitmap.h"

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TBitmap> FPicture;
  double FScale = 1;  // device pixels per logical pixel of the held bitmap
};
