// Draws the program's ladybug: the sample picture bug.bmp (24-bit, on pure black, which
// the picture import turns transparent; the spots are a near-black that stays opaque)
// and the application icons (PNG on a transparent background).
//
//   draw_ladybug <app folder>

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Pure black is the transparent background of bug.bmp, so every dark part of the insect
// uses this instead.
const QColor kNearBlack(16, 16, 16);

// Paints the ladybug into a 256 x 256 design square.
void PaintLadybug(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);

  // Legs, three a side.
  QPen legPen(kNearBlack, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(legPen);
  painter.setBrush(Qt::NoBrush);
  const int legY[] = {110, 150, 190};
  const int footDy[] = {-22, 0, 24};
  for (int i = 0; i < 3; ++i) {
    painter.drawPolyline(QPolygon({QPoint(128, legY[i]), QPoint(30, legY[i] + footDy[i] / 2),
                                   QPoint(14, legY[i] + footDy[i])}));
    painter.drawPolyline(QPolygon({QPoint(128, legY[i]), QPoint(226, legY[i] + footDy[i] / 2),
                                   QPoint(242, legY[i] + footDy[i])}));
  }

  // Antennae.
  QPen antennaPen(kNearBlack, 6, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(antennaPen);
  QPainterPath antennae;
  antennae.moveTo(114, 48);
  antennae.quadTo(100, 20, 78, 14);
  antennae.moveTo(142, 48);
  antennae.quadTo(156, 20, 178, 14);
  painter.drawPath(antennae);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kNearBlack);
  painter.drawEllipse(QPointF(78, 14), 8, 8);
  painter.drawEllipse(QPointF(178, 14), 8, 8);

  // Head with two pale eyes.
  painter.drawEllipse(QPointF(128, 64), 42, 32);
  painter.setBrush(QColor(235, 235, 225));
  painter.drawEllipse(QPointF(108, 56), 9, 8);
  painter.drawEllipse(QPointF(148, 56), 9, 8);

  // The red wing cases, lit from the upper left.
  QRadialGradient shine(QPointF(100, 110), 150);
  shine.setColorAt(0.0, QColor(255, 96, 80));
  shine.setColorAt(0.55, QColor(222, 32, 28));
  shine.setColorAt(1.0, QColor(150, 14, 14));
  painter.setPen(QPen(kNearBlack, 6));
  painter.setBrush(shine);
  painter.drawEllipse(QPointF(128, 152), 94, 92);

  // Where the two wing cases meet.
  painter.setPen(QPen(kNearBlack, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(128, 64), QPointF(128, 242));

  // Seven spots.
  painter.setPen(Qt::NoPen);
  painter.setBrush(kNearBlack);
  struct Spot {
    double x, y, r;
  };
  const Spot spots[] = {{128, 96, 20},  {84, 124, 17},  {172, 124, 17}, {70, 178, 18},
                        {186, 178, 18}, {104, 218, 14}, {152, 218, 14}};
  for (const Spot& spot : spots) painter.drawEllipse(QPointF(spot.x, spot.y), spot.r, spot.r);

  // A gleam on the left wing case.
  painter.setBrush(QColor(255, 210, 200, 190));
  painter.drawEllipse(QPointF(88, 150), 9, 15);
}

QImage DrawLadybug(int size, const QColor& background) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(background);
  QPainter painter(&image);
  painter.scale(size / 256.0, size / 256.0);
  PaintLadybug(painter);
  return image;
}

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 24-bit uncompressed BMP: file header, 40-byte info header, rows bottom-up, each
// padded to a multiple of four bytes.
bool WriteBmp24(const QImage& image, const QString& fileName) {
  const int width = image.width();
  const int height = image.height();
  const uint32_t rowSize = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowSize * static_cast<uint32_t>(height);
  std::vector<uint8_t> bytes;
  bytes.push_back('B');
  bytes.push_back('M');
  PutLittleEndian(bytes, 14 + 40 + pixelBytes, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 14 + 40, 4);
  PutLittleEndian(bytes, 40, 4);
  PutLittleEndian(bytes, static_cast<uint32_t>(width), 4);
  PutLittleEndian(bytes, static_cast<uint32_t>(height), 4);
  PutLittleEndian(bytes, 1, 2);   // planes
  PutLittleEndian(bytes, 24, 2);  // bits per pixel
  PutLittleEndian(bytes, 0, 4);   // no compression
  PutLittleEndian(bytes, pixelBytes, 4);
  PutLittleEndian(bytes, 2835, 4);  // 72 dots per inch
  PutLittleEndian(bytes, 2835, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      bytes.push_back(static_cast<uint8_t>(qBlue(row[x])));
      bytes.push_back(static_cast<uint8_t>(qGreen(row[x])));
      bytes.push_back(static_cast<uint8_t>(qRed(row[x])));
    }
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowSize; ++pad) bytes.push_back(0);
  }
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_ladybug <app folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = WriteBmp24(DrawLadybug(256, QColor(0, 0, 0)), folder + "/bug.bmp");
  for (int size : {16, 32, 48, 64, 128, 256}) {
    ok = DrawLadybug(size, Qt::transparent)
             .save(folder + QStringLiteral("/icons/picnote-%1.png").arg(size), "PNG") &&
         ok;
  }
  if (!ok) std::fprintf(stderr, "draw_ladybug: could not write the pictures\n");
  return ok ? 0 : 1;
}
