// Files the reader refuses: each with the exact error type and text. Malformed files
// and well-formed ones in an encoding that cannot be drawn are different errors with
// the same text; a file that ends inside its headers, masks or colour table is a read
// error. Sizes are refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/BmpLoad.h"
#include "framework/Errors.h"
#include "tests/bmp/BmpTestSupport.h"
#include "tests/support/BmpWriter.h"

namespace {

// Each case starts as a small valid bitmap description, is altered in one respect, turned into
// bytes by WriteBmp and, for some cases, cut short. ReadOutcome reads those bytes and reports the
// error's type and text, which the first test compares with a table. The second test hands
// ReadOutcome small limits of its own, so the boundaries can be tried with tiny sizes. Since one
// text serves three error types, the type comparison is what tells a malformed file from an
// oversized or undrawable one.
const std::string kInvalid = "ビットマップ画像が無効です";
const std::string kReadError = "ストリームからの読み取りエラー";

// A well-formed 2 x 2 file of the given depth, which each case then spoils.
TBmpFixture GoodFixture(uint16_t bitCount = 24) {
  TBmpFixture f;
  f.Width = 2;
  f.Height = 2;
  f.BitCount = bitCount;
  // One entry per possible index, so 8 bits give 1 << 8 = 256 entries. Deeper files get no table.
  if (bitCount <= 8) f.Palette.assign(size_t{1} << bitCount, 0x336699);
  // Two 24-bit pixels take 6 bytes, padded to 8 per row, so two rows fill 16. Cases that change
  // the size leave this data as it is, and their refusal has to come from the headers.
  f.Pixels.assign(16, 0);
  return f;
}

// The change is made before the bytes are written, so it reaches the file itself. The palette was
// already built for bitCount and does not follow if spoil sets another BitCount; a case that needs
// a matching table passes the depth here or sets the palette itself.
std::vector<uint8_t> Spoilt(const std::function<void(TBmpFixture&)>& spoil,
                            uint16_t bitCount = 24) {
  TBmpFixture f = GoodFixture(bitCount);
  spoil(f);
  return WriteBmp(f);
}

// The length has to be below the file's size, because resize would otherwise append zeros instead
// of cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> file, size_t length) {
  file.resize(length);
  return file;
}

struct TErrorCase {
  const char* Name;
  std::vector<uint8_t> File;
  // A type_info cannot be copied, hence the reference. Objects named by typeid last until the
  // program ends, so it cannot dangle.
  const std::type_info& Type;
};

TEST(BmpErrorTest, EachRefusalHasItsTypeAndText) {
  const auto masks565 = [](TBmpFixture& f) {
    f.BitCount = 16;
    f.Compression = 3;
    f.Masks = {0xF800, 0x07E0, 0x001F, 0};
    f.MasksAfterHeader = 3;
  };
  const TErrorCase cases[] = {
      // malformed
      {"signature BA", Spoilt([](TBmpFixture& f) { f.Signature = "BA"; }), typeid(EInvalidGraphic)},
      {"signature of another format", Spoilt([](TBmpFixture& f) { f.Signature = "\x89P"; }),
       typeid(EInvalidGraphic)},
      {"plane count 0", Spoilt([](TBmpFixture& f) { f.Planes = 0; }), typeid(EInvalidGraphic)},
      {"plane count 2", Spoilt([](TBmpFixture& f) { f.Planes = 2; }), typeid(EInvalidGraphic)},
      {"plane count 2 in a core header", Spoilt([](TBmpFixture& f) {
         f.InfoSize = 12;
         f.Planes = 2;
       }),
       typeid(EInvalidGraphic)},
      {"header size 66", Spoilt([](TBmpFixture& f) { f.InfoSize = 66; }), typeid(EInvalidGraphic)},
      {"header size 0", Spoilt([](TBmpFixture& f) { f.InfoSize = 0; }), typeid(EInvalidGraphic)},
      {"3 bits per pixel", Spoilt([](TBmpFixture& f) { f.BitCount = 3; }), typeid(EInvalidGraphic)},
      {"0 bits per pixel uncompressed", Spoilt([](TBmpFixture& f) { f.BitCount = 0; }),
       typeid(EInvalidGraphic)},
      {"negative width", Spoilt([](TBmpFixture& f) { f.Width = -2; }), typeid(EInvalidGraphic)},
      {"most negative height", Spoilt([](TBmpFixture& f) { f.Height = INT32_MIN; }),
       typeid(EInvalidGraphic)},
      {"unknown compression 9", Spoilt([](TBmpFixture& f) { f.Compression = 9; }),
       typeid(EInvalidGraphic)},
      {"8-bit runs at 4 bits per pixel", Spoilt([](TBmpFixture& f) { f.Compression = 1; }, 4),
       typeid(EInvalidGraphic)},
      {"4-bit runs at 8 bits per pixel", Spoilt([](TBmpFixture& f) { f.Compression = 2; }, 8),
       typeid(EInvalidGraphic)},
      {"runs stored top-down",
       Spoilt(
           [](TBmpFixture& f) {
             // Compression 1 is paired with 8 bits per pixel here, so the row order is the one
             // thing left to refuse.
             f.Compression = 1;
             f.TopDown = true;
           },
           8),
       typeid(EInvalidGraphic)},
      {"bit-fields at 24 bits per pixel", Spoilt([](TBmpFixture& f) {
         f.Compression = 3;
         f.MasksAfterHeader = 3;
       }),
       typeid(EInvalidGraphic)},
      {"a mask with a hole", Spoilt([&](TBmpFixture& f) {
         // This has to run first: it assigns the whole mask array and would overwrite a mask
         // spoilt earlier.
         masks565(f);
         // 0x07E0 covers bits 5 to 10; 0x05E0 leaves out bit 9, so the field is no longer
         // contiguous.
         f.Masks[1] = 0x05E0;
       }),
       typeid(EInvalidGraphic)},
      {"a mask past 16 bits", Spoilt([&](TBmpFixture& f) {
         masks565(f);
         // Bits 12 to 16 are contiguous, but bit 16 does not exist in a 16-bit pixel.
         f.Masks[0] = 0x1F000;
       }),
       typeid(EInvalidGraphic)},
      // well-formed, but larger than a picture may be: refused before the table or pixels
      {"width x height past the limit", Spoilt([](TBmpFixture& f) {
         // The product is 2^28 + 16384, just past the 2^28 pixels that the one-column case below
         // calls within the count.
         f.Width = 16385;
         f.Height = 16384;
       }),
       typeid(EGraphicTooLarge)},
      {"a width past the limit with no rows", Spoilt([](TBmpFixture& f) {
         // With no rows the product is zero, so a pixel count alone would let this width through.
         f.Width = INT32_MAX;
         f.Height = 0;
         f.Pixels.clear();
       }),
       typeid(EGraphicTooLarge)},
      {"width x height that overflows 32 bits", Spoilt([](TBmpFixture& f) {
         // The product is 2^62 - 2^32 + 1, whose low 32 bits are 1. Multiplied in 32 bits, this
         // would pass for a single pixel.
         f.Width = INT32_MAX;
         f.Height = INT32_MAX;
       }),
       typeid(EGraphicTooLarge)},
      {"a column taller than a picture, within the pixel count", Spoilt([](TBmpFixture& f) {
         f.Width = 1;
         f.Height = 1 << 28;
       }),
       typeid(EGraphicTooLarge)},
      {"a row wider than a picture, within the pixel count", Spoilt([](TBmpFixture& f) {
         // 80,000,000 pixels are well below 2^28, so the side limit has to catch this one.
         f.Width = 40000;
         f.Height = 2000;
       }),
       typeid(EGraphicTooLarge)},
      {"one row too wide, top-down", Spoilt([](TBmpFixture& f) {
         f.Width = kMaxPictureSide + 1;
         f.Height = 1;
         f.TopDown = true;
       }),
       typeid(EGraphicTooLarge)},
      // well-formed, but drawn by no reader here
      {"64 bits per pixel", Spoilt([](TBmpFixture& f) { f.BitCount = 64; }),
       typeid(EUnsupportedGraphic)},
      {"embedded JPEG", Spoilt([](TBmpFixture& f) {
         // A depth of 0 is accepted as well-formed with this compression, whereas the uncompressed
         // case above makes it an invalid file.
         f.BitCount = 0;
         f.Compression = 4;
       }),
       typeid(EUnsupportedGraphic)},
      {"embedded PNG", Spoilt([](TBmpFixture& f) {
         f.BitCount = 0;
         f.Compression = 5;
       }),
       typeid(EUnsupportedGraphic)},
      {"OS/2 Huffman", Spoilt([](TBmpFixture& f) {
         // The 64-byte header changes what compression 3 means: Huffman coding here, bit-fields in
         // the cases above. The same holds for compression 4 in the next case, which is not JPEG
         // under this header.
         f.InfoSize = 64;
         f.BitCount = 1;
         f.Palette = {0, 0xFFFFFF};
         f.Compression = 3;
       }),
       typeid(EUnsupportedGraphic)},
      {"OS/2 24-bit runs", Spoilt([](TBmpFixture& f) {
         f.InfoSize = 64;
         f.Compression = 4;
       }),
       typeid(EUnsupportedGraphic)},
      {"CMYK", Spoilt([](TBmpFixture& f) { f.Compression = 11; }), typeid(EUnsupportedGraphic)},
      // ends inside the headers, masks or colour table
      {"one byte", {'B'}, typeid(EReadError)},
      {"inside the file header", Truncated(WriteBmp(GoodFixture()), 13), typeid(EReadError)},
      {"inside the file header, not a BMP", {'G', 'I', 'F', '8', '9'}, typeid(EReadError)},
      {"before the header size", Truncated(WriteBmp(GoodFixture()), 16), typeid(EReadError)},
      {"inside the info header", Truncated(WriteBmp(GoodFixture()), 14 + 39), typeid(EReadError)},
      {"inside a 124-byte header",
       Truncated(Spoilt([](TBmpFixture& f) { f.InfoSize = 124; }), 14 + 100), typeid(EReadError)},
      {"inside the masks", Truncated(Spoilt(masks565), 14 + 40 + 10), typeid(EReadError)},
      {"inside the colour table", Truncated(WriteBmp(GoodFixture(8)), 14 + 40 + 1000),
       typeid(EReadError)},
      {"a used count past the end of the file",
       Spoilt([](TBmpFixture& f) { f.ColoursUsed = 0x40000000; }, 8), typeid(EReadError)},
  };
  for (const TErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TReadOutcome outcome = ReadOutcome(c.File);
    EXPECT_EQ(outcome.Type, TypeName(c.Type));
    // The expected text follows from the type, so a new case needs no text of its own unless it
    // brings a new kind of error.
    EXPECT_EQ(outcome.Message, c.Type == typeid(EReadError) ? kReadError : kInvalid);
  }
}

TEST(BmpErrorTest, TheSizeLimitsAreCheckedBeforeAllocating) {
  const struct {
    int Width;
    int Height;
    bool TopDown;
    bool Refused;
  } cases[] = {
      {10, 10, false, false}, {10, 11, false, true}, {10, 11, true, true},
      {11, 5, false, true},   {5, 11, true, true},   {1, 10, false, false},
  };
  // At most 100 pixels and at most 10 per side. 10 x 10 meets both limits exactly and is accepted;
  // 11 x 5 is 55 pixels and is refused for its width alone, as 5 x 11 is for its height.
  const TBmpLimits limits{100, 10};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TBmpFixture f = GoodFixture();
    f.Width = c.Width;
    f.Height = c.Height;
    f.TopDown = c.TopDown;
    // The accepted sizes must load without an error even though their pixel data is missing, so an
    // empty type is expected for them.
    f.Pixels.clear();
    EXPECT_EQ(ReadOutcome(WriteBmp(f), limits).Type,
              c.Refused ? TypeName(typeid(EGraphicTooLarge)) : "");
  }
}

}  // namespace
