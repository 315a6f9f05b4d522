#include "app/PngIconDecoding.h"

#include <QImageReader>

std::vector<QImage> DecodePngIcons(const std::vector<QString>& files) {
  std::vector<QImage> icons(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // Named as PNG and not guessed: guessing loads every image format plugin (and
    // libjpeg), and each load holds the dynamic loader's lock that the GUI thread
    // needs for the display plugin meanwhile (measured: 5 ms of its start-up).
    QImageReader reader(files[i], QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    icons[i] = reader.read();
  }
  return icons;
}
