/*
 * Computes square test pictures, photo-like or drawn, from fixed seeds, so that a kind and size
 * give the same picture on each run. A photo is built from hashed noise, pixel by pixel on several
 * threads, in two passes: colours and a mask first, then alpha from thresholds taken over the
 * whole mask. A drawing is painted on one thread from a single random sequence, so adding,
 * removing or reordering a draw changes everything painted after it.
 */
#include "bench/TestPictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <thread>

namespace {

// Integer hashing instead of <random> distributions: their results differ between
// standard libraries, and the pictures must not.
uint32_t Mix(uint32_t value) {
  // Each step can be undone in 32-bit arithmetic, so different inputs never give the same hash.
  // Zero stays zero.
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  value ^= value >> 16;
  return value;
}

// The pseudo-random value of one grid corner. The row is hashed before the column is mixed in, so
// that swapped coordinates do not simply give the same value.
float Lattice(int ix, int iy, uint32_t seed) {
  const uint32_t h = Mix(static_cast<uint32_t>(ix) * 0x9E3779B1U ^
                         Mix(static_cast<uint32_t>(iy) + seed * 0x85EBCA77U));
  // The 24 bits kept fit a float exactly, so the largest result is 16777215/16777216, still below
  // 1.
  return static_cast<float>(h >> 8) * (1.0F / 16777216.0F);
}

// The slope is zero at 0 and at 1, which hides the grid lines where cells meet. 0.25 becomes
// 0.15625.
float Smooth(float t) { return t * t * (3.0F - 2.0F * t); }

// Blends the four corners of the cell around the point, first along x, then along y. Neighbouring
// cells share corners, so there is no jump between them. At x = 2.25 the corners are columns 2 and
// 3 and the blend weight is 0.15625.
float ValueNoise(float x, float y, uint32_t seed) {
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  const float tx = Smooth(x - fx);
  const float ty = Smooth(y - fy);
  const float top =
      Lattice(ix, iy, seed) + (Lattice(ix + 1, iy, seed) - Lattice(ix, iy, seed)) * tx;
  const float bottom =
      Lattice(ix, iy + 1, seed) + (Lattice(ix + 1, iy + 1, seed) - Lattice(ix, iy + 1, seed)) * tx;
  return top + (bottom - top) * ty;
}

// Fractal sum of octaves from a cell of baseCell pixels down, each half the size and
// half the weight of the one before; result in [0, 1).
float Fractal(int x, int y, uint32_t seed, float baseCell, int octaves) {
  float sum = 0.0F;
  float weight = 1.0F;
  float total = 0.0F;
  float cell = baseCell;
  for (int octave = 0; octave < octaves; ++octave) {
    // Each octave gets its own seed; with a shared one, the octaves would repeat the same corner
    // values at different scales.
    sum += weight * ValueNoise(static_cast<float>(x) / cell, static_cast<float>(y) / cell,
                               seed + static_cast<uint32_t>(octave) * 7919U);
    total += weight;
    weight *= 0.5F;
    cell *= 0.5F;
  }
  // Dividing by the summed weights keeps the range whatever the octave count; four octaves weigh 1
  // + 0.5 + 0.25 + 0.125 = 1.875.
  return sum / total;
}

// A fractal sum clusters around 0.5; stretch it so the picture has real contrast.
float Stretch(float value) { return std::clamp((value - 0.5F) * 2.4F + 0.5F, 0.0F, 1.0F); }

// Rounds before clamping, so 254.6 gives 255, and values outside the range end at 0 or 255 instead
// of wrapping.
uint8_t ToByte(float value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Rows split across the cores; each row depends only on its coordinates, so the result
// is the same for any number of threads.
void ForEachRowRange(int height, const std::function<void(int, int)>& work) {
  // hardware_concurrency may return 0 when the count is unknown; the lower bound turns that into
  // one thread.
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 64U));
  // Rounded up so that no row is left over. 1024 rows on 12 threads make blocks of 86, the last
  // one holding 78.
  const int rowsEach = (height + threads - 1) / threads;
  // The jthreads join when the pool is destroyed, so all rows are done on return. The ranges do
  // not overlap, so work needs no lock as long as it writes only to its own rows.
  std::vector<std::jthread> pool;
  for (int first = 0; first < height; first += rowsEach) {
    pool.emplace_back(work, first, std::min(height, first + rowsEach));
  }
}

// Counts the halvings that keep a cell at least 2 pixels wide, as finer noise could not show. A
// cell of 256 gives 8 octaves.
int Octaves(float baseCell) {
  int octaves = 0;
  for (float cell = baseCell; cell >= 2.0F; cell *= 0.5F) ++octaves;
  return octaves;
}

// The value below which the given fraction of samples lie (to 1/65536 of the range).
float Quantile(const std::vector<float>& samples, double fraction) {
  // A histogram finds the threshold in one pass, without sorting a copy of the samples.
  constexpr int kBins = 65536;
  std::vector<uint32_t> histogram(kBins, 0);
  for (float sample : samples) {
    ++histogram[std::clamp(static_cast<int>(sample * kBins), 0, kBins - 1)];
  }
  const auto wanted = static_cast<uint64_t>(fraction * static_cast<double>(samples.size()));
  uint64_t seen = 0;
  for (int bin = 0; bin < kBins; ++bin) {
    seen += histogram[bin];
    // The upper edge of the bin is returned, so that the samples counted in it lie below the
    // result.
    if (seen >= wanted) return static_cast<float>(bin + 1) / kBins;
  }
  return 1.0F;
}

// A small generator whose output depends only on the seed and the number of calls so far. Unit and
// Below each use up one call.
class TSplitMix {
 public:
  explicit TSplitMix(uint64_t seed) : FState(seed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // In [0, bound) for a positive bound. The remainder favours low values slightly, which does not
  // matter for bounds this small against 64 bits.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }

 private:
  uint64_t FState;
};

using TColour = std::array<uint8_t, 3>;  // blue, green, red

// Flat colours of a drawing; none is pure black, which the import would make transparent.
constexpr std::array<TColour, 12> kPalette = {{
    {255, 255, 255},
    {40, 40, 220},
    {40, 200, 40},
    {220, 90, 30},
    {0, 215, 255},
    {200, 40, 200},
    {200, 200, 30},
    {128, 128, 128},
    {60, 120, 240},
    {160, 230, 160},
    {90, 30, 120},
    {30, 60, 30},
}};

// Paints opaque pixels over whatever is there, without blending, so later shapes cover earlier
// ones. It keeps a reference, so the picture must outlive it.
class TCanvasPainter {
 public:
  explicit TCanvasPainter(TTestPicture& picture) : FPicture(picture) {}

  void Put(int x, int y, const TColour& colour) {
    if (x < 0 || y < 0 || x >= FPicture.Width || y >= FPicture.Height) return;
    uint8_t* pixel = &FPicture.Pixels[(static_cast<size_t>(y) * FPicture.Width + x) * 4];
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
    pixel[3] = 255;
  }

  // Every pixel of the bounding box [x0, x1) x [y0, y1) for which inside(x, y) holds.
  template <typename Inside>
  void Fill(int x0, int y0, int x1, int y1, const TColour& colour, Inside inside) {
    // Clipping the box first spares the loops the pixels outside the picture. In a picture 1024
    // wide, columns 1000 to 1200 shrink to 1000 to 1023, and a box wholly outside becomes empty.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, FPicture.Width);
    y1 = std::min(y1, FPicture.Height);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (inside(x, y)) Put(x, y, colour);
      }
    }
  }

 private:
  TTestPicture& FPicture;
};

// Positive when p lies on one side of the line from a to b, negative on the other and zero on it.
// For a = (0, 0), b = (1, 0), p = (0, 1) it is 1.
double Cross(double ax, double ay, double bx, double by, double px, double py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Positions and extents are fractions of the size, so the same scene appears at each size. They
// are drawn into locals first, leaving colour() as the only draw among the arguments of a Fill
// call; with two there, the compiler could choose their order and change the picture.
void PaintShapes(TCanvasPainter& painter, TSplitMix& random, int size) {
  const double s = size;
  const auto colour = [&] { return kPalette[random.Below(static_cast<int>(kPalette.size()))]; };
  for (int i = 0; i < 36; ++i) {  // rectangles
    const int x = static_cast<int>(random.Unit() * s);
    const int y = static_cast<int>(random.Unit() * s);
    const int w = static_cast<int>((0.02 + random.Unit() * 0.25) * s);
    const int h = static_cast<int>((0.02 + random.Unit() * 0.25) * s);
    painter.Fill(x, y, x + w, y + h, colour(), [](int, int) { return true; });
  }
  for (int i = 0; i < 24; ++i) {  // ellipses
    const double cx = random.Unit() * s;
    const double cy = random.Unit() * s;
    const double rx = (0.01 + random.Unit() * 0.12) * s;
    const double ry = (0.01 + random.Unit() * 0.12) * s;
    // The end of the box is exclusive, hence the + 1; the test below, made at pixel centres,
    // decides the exact outline.
    painter.Fill(static_cast<int>(cx - rx), static_cast<int>(cy - ry),
                 static_cast<int>(cx + rx) + 1, static_cast<int>(cy + ry) + 1, colour(),
                 [=](int x, int y) {
                   const double dx = (x + 0.5 - cx) / rx;
                   const double dy = (y + 0.5 - cy) / ry;
                   return dx * dx + dy * dy <= 1.0;
                 });
  }
  for (int i = 0; i < 16; ++i) {  // triangles
    std::array<double, 6> p{};
    const double ox = random.Unit() * s;
    const double oy = random.Unit() * s;
    for (size_t k = 0; k < p.size(); k += 2) {
      p[k] = ox + (random.Unit() - 0.5) * 0.3 * s;
      p[k + 1] = oy + (random.Unit() - 0.5) * 0.3 * s;
    }
    // The inside test needs the corners in the order that makes Cross positive. (0, 0), (0, 4),
    // (4, 0) gives -16, so the last two corners trade places.
    if (Cross(p[0], p[1], p[2], p[3], p[4], p[5]) < 0) {
      std::swap(p[2], p[4]);
      std::swap(p[3], p[5]);
    }
    const auto [minX, maxX] = std::minmax({p[0], p[2], p[4]});
    const auto [minY, maxY] = std::minmax({p[1], p[3], p[5]});
    painter.Fill(static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX) + 1,
                 static_cast<int>(maxY) + 1, colour(), [=](int x, int y) {
                   const double px = x + 0.5;
                   const double py = y + 0.5;
                   return Cross(p[0], p[1], p[2], p[3], px, py) >= 0 &&
                          Cross(p[2], p[3], p[4], p[5], px, py) >= 0 &&
                          Cross(p[4], p[5], p[0], p[1], px, py) >= 0;
                 });
  }
  for (int i = 0; i < 20; ++i) {  // thick lines
    const double ax = random.Unit() * s;
    const double ay = random.Unit() * s;
    const double bx = ax + (random.Unit() - 0.5) * 0.6 * s;
    const double by = ay + (random.Unit() - 0.5) * 0.6 * s;
    const double half = (0.002 + random.Unit() * 0.006) * s;
    const double lengthSquared = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    painter.Fill(
        static_cast<int>(std::min(ax, bx) - half), static_cast<int>(std::min(ay, by) - half),
        static_cast<int>(std::max(ax, bx) + half) + 1,
        static_cast<int>(std::max(ay, by) + half) + 1, colour(), [=](int x, int y) {
          const double px = x + 0.5 - ax;
          const double py = y + 0.5 - ay;
          // The nearest point of the segment, as a fraction of the way from a to b. The clamp
          // gives the line round ends: for a line from (0, 0) to (10, 0), the point (12, 0.5) has
          // t = 1.2, cut to 1, and is measured from the end point.
          const double t = std::clamp((px * (bx - ax) + py * (by - ay)) / lengthSquared, 0.0, 1.0);
          const double dx = px - t * (bx - ax);
          const double dy = py - t * (by - ay);
          return dx * dx + dy * dy <= half * half;
        });
  }
}

// Lines of words in a 5 x 7 block alphabet whose letters are made up from hashes.
void PaintText(TCanvasPainter& painter, TSplitMix& random, int size) {
  // Letters grow with the picture, with blocks of 2 pixels at 1024 and 8 at 4096. The advance
  // leaves one empty block between letters and the line height three between lines.
  const int scale = std::max(1, size / 512);
  const int advance = 6 * scale;
  const int lineHeight = 10 * scale;
  for (int paragraph = 0; paragraph < 7; ++paragraph) {
    const int left = static_cast<int>(random.Unit() * 0.6 * size);
    int top = static_cast<int>(random.Unit() * 0.85 * size);
    const int width = static_cast<int>((0.2 + random.Unit() * 0.35) * size);
    const int lines = 4 + random.Below(10);
    const TColour colour = kPalette[random.Below(static_cast<int>(kPalette.size()))];
    for (int line = 0; line < lines; ++line, top += lineHeight) {
      int x = left;
      // A word starts only if three letters would fit, but its length is not checked, so words may
      // run past the width and leave a ragged edge. Fill clips what leaves the picture.
      while (x + advance * 3 < left + width) {
        const int letters = 2 + random.Below(8);
        for (int letter = 0; letter < letters; ++letter, x += advance) {
          // Only 40 glyphs exist, and a number always gives the same one, so letters recur as they
          // do in real text.
          const uint32_t glyph = Mix(0xC0FFEEU + static_cast<uint32_t>(random.Below(40)));
          for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
              // The 35 blocks share 32 hash bits: the last three, in columns 2 to 4 of the bottom
              // row, repeat bits 0 to 2.
              const int bit = (row * 5 + column) % 32;
              if (((glyph >> bit) & 1U) == 0) continue;
              const int gx = x + column * scale;
              const int gy = top + row * scale;
              painter.Fill(gx, gy, gx + scale, gy + scale, colour, [](int, int) { return true; });
            }
          }
        }
        x += advance;
      }
    }
  }
}

}  // namespace

TTestPicture MakePhotoPicture(int size) {
  TTestPicture picture{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
  const float detailCell = static_cast<float>(size) / 4.0F;
  const int detailOctaves = Octaves(detailCell);
  const float maskCell = static_cast<float>(size) / 3.0F;
  std::vector<float> mask(static_cast<size_t>(size) * size);

  ForEachRowRange(size, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      for (int x = 0; x < size; ++x) {
        const size_t index = static_cast<size_t>(y) * size + x;
        const float light = Stretch(Fractal(x, y, 11U, detailCell, detailOctaves));
        // Centred on zero, so the tint shifts colours both ways: a positive value raises red and
        // lowers blue.
        const float warm = Fractal(x, y, 23U, detailCell, 4) - 0.5F;
        const float green = Fractal(x, y, 37U, detailCell, 4) - 0.5F;
        // Sensor grain: real photographs are never perfectly smooth, and that is what
        // makes them hard to compress.
        const uint32_t grain = Mix(static_cast<uint32_t>(index) * 2654435761U + 99U);
        // Three bits give -3.5 to 3.5, added alike to all channels as brightness grain; own()
        // takes two other bits per channel for -1.5 to 1.5 of colour grain. Both average zero.
        const float shared = static_cast<float>(grain & 7U) - 3.5F;
        const auto own = [&](int shift) { return static_cast<float>(grain >> shift & 3U) - 1.5F; };
        uint8_t* pixel = &picture.Pixels[index * 4];
        pixel[0] = ToByte(30.0F + 200.0F * light + 90.0F * green - 60.0F * warm + shared + own(8));
        pixel[1] = ToByte(30.0F + 200.0F * light + 60.0F * green + shared + own(12));
        pixel[2] = ToByte(30.0F + 200.0F * light + 110.0F * warm + shared + own(16));
        // Keeps a visible pixel from being pure black, which the import would take as transparent.
        pixel[0] = std::max<uint8_t>(pixel[0], 1);
        // Stored for a second pass, because the thresholds need the mask of the whole picture.
        mask[index] = Fractal(x, y, 51U, maskCell, 5);
      }
    }
  });

  // 30 % of the pixels below the lower threshold are fully transparent; another 10 % fade
  // in over a soft edge.
  const float clear = Quantile(mask, 0.30);
  const float solid = Quantile(mask, 0.40);
  ForEachRowRange(size, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      for (int x = 0; x < size; ++x) {
        const size_t index = static_cast<size_t>(y) * size + x;
        uint8_t* pixel = &picture.Pixels[index * 4];
        if (mask[index] < clear) {
          // The colour has to go as well as the alpha: a coloured pixel with alpha 0 would be
          // imported as opaque.
          std::fill_n(pixel, 4, uint8_t{0});
        } else {
          // Alpha rises from the lower threshold to the upper one: with 0.25 and 0.75, a mask of
          // 0.5 gives 127.5, rounded to 128. The minimum of 1 keeps faint pixels from counting as
          // alpha 0.
          pixel[3] = std::max<uint8_t>(
              1, ToByte(255.0F * std::min(1.0F, (mask[index] - clear) / (solid - clear))));
        }
      }
    }
  });
  return picture;
}

TTestPicture MakeDrawingPicture(int size) {
  // The zeros leave whatever is not painted transparent black.
  TTestPicture picture{size, size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
  TCanvasPainter painter(picture);
  TSplitMix random(0x5EED0F00DULL);
  // Shapes come first so that the text lies on top. Both draw from the same generator, so swapping
  // the calls would change the shapes and the text themselves too.
  PaintShapes(painter, random, size);
  PaintText(painter, random, size);
  return picture;
}

TTestPicture MakeTestPicture(TPictureKind kind, int size) {
  return kind == TPictureKind::Photo ? MakePhotoPicture(size) : MakeDrawingPicture(size);
}

std::string PictureKindName(TPictureKind kind) {
  return kind == TPictureKind::Photo ? "photo" : "drawing";
}

std::string PictureStem(TPictureKind kind, int size) {
  return PictureKindName(kind) + "-" + std::to_string(size);
}
