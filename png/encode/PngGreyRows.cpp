/*
 * Turns pictures of grey pixels into PNG rows of 1 or 2 bytes a pixel, and filters such rows.
 * GreyFormOf comes first, because packing keeps only blue, and alpha where the form has it;
 * WriteGreyRows then lays out rows led by a filter byte of 0, and FilterRows filters rows of that
 * layout into a second buffer. Predictions come from the unfiltered rows, so plain and rows must
 * be separate storage.
 */
#include "png/encode/PngGreyRows.h"

#include <cstdlib>
#include <cstring>

#include "png/PngFormat.h"
#include "png/PngPaeth.h"

namespace {

uint32_t PixelAt(const uint8_t* row, int x) {
  uint32_t pixel = 0;
  std::memcpy(&pixel, row + 4 * static_cast<size_t>(x), 4);
  return pixel;
}

// The pixel's grey (its blue) and alpha bytes, in PNG's order, into out.
void PackRow(const uint8_t* row, int width, TPngGreyForm form, uint8_t* out) {
  // Dropping alpha loses nothing as long as the form came from GreyFormOf, which gives Grey only
  // when every alpha is 255.
  if (form == TPngGreyForm::Grey) {
    for (int x = 0; x < width; ++x) out[x] = row[4 * x];
    return;
  }
  for (int x = 0; x < width; ++x) {
    out[2 * x] = row[4 * x];
    out[2 * x + 1] = row[4 * x + 3];
  }
}

unsigned Magnitude(uint8_t value) {
  return static_cast<unsigned>(std::abs(static_cast<int>(static_cast<int8_t>(value))));
}

// Of None, Up, Sub and Paeth in that order, the first whose bytes have the least sum of
// magnitudes (read as signed), all four measured in one pass; None or Sub without a row
// above.
template <size_t Step>
uint8_t ChooseFilter(const uint8_t* row, const uint8_t* above, size_t bytes) {
  uint32_t none = 0;
  uint32_t sub = 0;
  uint32_t up = 0;
  uint32_t paeth = 0;
  // The first pixel has no left or upper-left neighbour, so these count as 0: Sub leaves the byte
  // alone and Paeth predicts above, just as Up does. The row must hold at least Step bytes.
  for (size_t i = 0; i < Step; ++i) {
    none += Magnitude(row[i]);
    sub += Magnitude(row[i]);
    if (above != nullptr) {
      up += Magnitude(static_cast<uint8_t>(row[i] - above[i]));
      paeth += Magnitude(static_cast<uint8_t>(row[i] - above[i]));
    }
  }
  if (above == nullptr) {
    for (size_t i = Step; i < bytes; ++i) {
      none += Magnitude(row[i]);
      sub += Magnitude(static_cast<uint8_t>(row[i] - row[i - Step]));
    }
    return sub < none ? 1 : 0;
  }
  for (size_t i = Step; i < bytes; ++i) {
    none += Magnitude(row[i]);
    sub += Magnitude(static_cast<uint8_t>(row[i] - row[i - Step]));
    up += Magnitude(static_cast<uint8_t>(row[i] - above[i]));
    paeth += Magnitude(
        static_cast<uint8_t>(row[i] - PaethPredictor(row[i - Step], above[i], above[i - Step])));
  }
  uint8_t type = 0;
  uint32_t best = none;
  // Strict comparisons let a tie keep the earlier filter: sums of 40, 30, 30 and 30 for None, Up,
  // Sub and Paeth choose Up.
  if (up < best) {
    type = 2;
    best = up;
  }
  if (sub < best) {
    type = 1;
    best = sub;
  }
  return paeth < best ? 4 : type;
}

// The row's bytes by filter type (1 Sub, 2 Up, 4 Paeth, else None) into out.
template <size_t Step>
void WriteFiltered(uint8_t type, const uint8_t* row, const uint8_t* above, size_t bytes,
                   uint8_t* out) {
  switch (type) {
    case 1:
      for (size_t i = 0; i < Step; ++i) out[i] = row[i];
      for (size_t i = Step; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - Step]);
      break;
    case 2:
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      break;
    case 4:
      for (size_t i = 0; i < Step; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
      for (size_t i = Step; i < bytes; ++i) {
        out[i] =
            static_cast<uint8_t>(row[i] - PaethPredictor(row[i - Step], above[i], above[i - Step]));
      }
      break;
    default:
      std::memcpy(out, row, bytes);
      break;
  }
}

template <size_t Step>
void FilterRowsBy(std::span<const uint8_t> plain, size_t rowBytes, std::vector<uint8_t>& rows) {
  rows.resize(plain.size());
  const size_t bytes = rowBytes - 1;
  const uint8_t* above = nullptr;
  // rowBytes must be at least 1 + Step, the filter byte and one pixel. A leftover shorter than a
  // row is not filtered.
  for (size_t at = 0; at + rowBytes <= plain.size(); at += rowBytes) {
    const uint8_t* row = plain.data() + at + 1;
    uint8_t* out = rows.data() + at;
    out[0] = ChooseFilter<Step>(row, above, bytes);
    WriteFiltered<Step>(out[0], row, above, bytes, out + 1);
    // Points at the plain row, not the filtered one, since a decoder predicts from the bytes it
    // has restored.
    above = row;
  }
}

}  // namespace

TPngGreyForm GreyFormOf(const TPngPixels& image) {
  bool opaque = true;
  for (int y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < image.Width(); ++x) {
      const uint32_t pixel = PixelAt(row, x);
      // Blue, green and red of B,G,R,A alike.
      if (((pixel ^ (pixel >> 8)) & 0xFFFFu) != 0) return TPngGreyForm::NotGrey;
      // A pixel that is not opaque does not end the scan, as a later one may still not be grey. A
      // picture without pixels comes out as Grey.
      opaque = opaque && (pixel >> 24) == 0xFF;
    }
  }
  return opaque ? TPngGreyForm::Grey : TPngGreyForm::GreyAlpha;
}

uint8_t GreyColorType(TPngGreyForm form) {
  return form == TPngGreyForm::Grey ? kPngColorGray : kPngColorGrayAlpha;
}

void WriteGreyRows(const TPngPixels& image, TPngGreyForm form, std::vector<uint8_t>& rows) {
  // Five pixels of grey and alpha make 10 bytes, so their rows start 11 bytes apart.
  const size_t bytes = (form == TPngGreyForm::Grey ? 1 : 2) * static_cast<size_t>(image.Width());
  rows.resize((1 + bytes) * static_cast<size_t>(image.Height()));
  for (int y = 0; y < image.Height(); ++y) {
    uint8_t* out = rows.data() + (1 + bytes) * static_cast<size_t>(y);
    out[0] = 0;
    PackRow(image.Row(y), image.Width(), form, out + 1);
  }
}

void FilterRows(std::span<const uint8_t> plain, size_t rowBytes, size_t pixelBytes,
                std::vector<uint8_t>& rows) {
  // Any size but 1 is filtered as 2 bytes a pixel.
  if (pixelBytes == 1) {
    FilterRowsBy<1>(plain, rowBytes, rows);
  } else {
    FilterRowsBy<2>(plain, rowBytes, rows);
  }
}
