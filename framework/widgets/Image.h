#pragma once
// The picture area: holds a framework bitmap or nothing. Empty, it draws nothing, so its
// parent's background shows; holding a bitmap, it shows it at its top-left corner, unscaled.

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
  // size filled with white and schedules a repaint; drawing through the canvas sends no
  // change notice, so what is drawn shows at that repaint.
  TCanvas& Canvas();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TBitmap> FPicture;
};
