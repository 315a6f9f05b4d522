// The format's tables and the zlib header, against what RFC 1950 and 1951 say of them
// and what zlib itself makes and takes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "deflate/DeflateFormat.h"

namespace {

TEST(DeflateFormat, EachLengthAndDistanceCodeStartsWhereTheOneBeforeEnds) {
  for (int code = 0; code + 1 < 28; ++code) {
    EXPECT_EQ(kDeflateLengthBase[code + 1],
              kDeflateLengthBase[code] + (1 << kDeflateLengthExtra[code]))
        << code;
  }
  // Code 27's range would reach 258, which code 28 has to itself.
  EXPECT_EQ(kDeflateLengthBase[27] + (1 << kDeflateLengthExtra[27]) - 1, 258);
  EXPECT_EQ(kDeflateLengthBase[28], kDeflateMaxMatch);
  EXPECT_EQ(kDeflateLengthExtra[28], 0);
  for (int code = 0; code + 1 < kDeflateDistanceSymbols; ++code) {
    EXPECT_EQ(kDeflateDistanceBase[code + 1],
              kDeflateDistanceBase[code] + (1 << kDeflateDistanceExtra[code]))
        << code;
  }
  const int last = kDeflateDistanceSymbols - 1;
  EXPECT_EQ(kDeflateDistanceBase[last] + (1u << kDeflateDistanceExtra[last]) - 1,
            kDeflateWindowBytes);
}

TEST(DeflateFormat, TheFixedCodeIsComplete) {
  // Kraft's sum of a complete code is exactly 1: here in units of 2^-9.
  unsigned litLen = 0;
  for (int symbol = 0; symbol < kDeflateFixedLitLenSymbols; ++symbol) {
    litLen += 1u << (9 - DeflateFixedLitLenBits(symbol));
  }
  EXPECT_EQ(litLen, 1u << 9);
  EXPECT_EQ(kDeflateFixedDistanceSymbols, 1 << kDeflateFixedDistanceBits);
}

TEST(DeflateFormat, ReadsZlibHeadersAsZlibDoes) {
  const struct {
    uint8_t Method;
    uint8_t Flags;
    bool Read;
    int WindowBits;
    bool Dictionary;
  } cases[] = {
      {0x78, 0x01, true, 15, false},  // fastest mark
      {0x78, 0x9C, true, 15, false},  // default mark
      {0x78, 0xDA, true, 15, false},  // best mark
      {0x08, 0x1D, true, 8, false},   // a 256-byte window
      {0x78, 0xBB, true, 15, true},   // a preset dictionary
      {0x78, 0x00, false, 0, false},  // check bits that do not check
      {0x88, 0x1C, false, 0, false},  // a 64 KiB window
      {0x79, 0x00, false, 0, false},  // not deflate (method 9)
      {0x7F, 0x00, false, 0, false},  // method 15
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{test.Method} << " " << int{test.Flags});
    // zlib is the judge of what a header is, apart from the dictionary it asks for.
    const uint8_t stream[] = {test.Method, test.Flags, 3, 0, 0, 0, 0, 1};
    z_stream inflater{};
    ASSERT_EQ(inflateInit(&inflater), Z_OK);
    inflater.next_in = const_cast<Bytef*>(stream);
    inflater.avail_in = sizeof stream;
    uint8_t out[8];
    inflater.next_out = out;
    inflater.avail_out = sizeof out;
    const int result = inflate(&inflater, Z_FINISH);
    inflateEnd(&inflater);
    EXPECT_EQ(result == Z_STREAM_END || result == Z_NEED_DICT, test.Read);

    TZlibHeader header;
    ASSERT_EQ(ReadZlibHeader(test.Method, test.Flags, header), test.Read);
    if (!test.Read) continue;
    EXPECT_EQ(header.WindowBits, test.WindowBits);
    EXPECT_EQ(header.PresetDictionary, test.Dictionary);
  }
}

TEST(DeflateFormat, WritesHeadersOfEveryLevelMarkThatRead) {
  for (const TZlibLevelMark mark : {TZlibLevelMark::Fastest, TZlibLevelMark::Fast,
                                    TZlibLevelMark::Default, TZlibLevelMark::Best}) {
    const auto bytes = ZlibHeader(mark);
    TZlibHeader header;
    ASSERT_TRUE(ReadZlibHeader(bytes[0], bytes[1], header));
    EXPECT_EQ(header.WindowBits, kDeflateWindowBits);
    EXPECT_FALSE(header.PresetDictionary);
    EXPECT_EQ(bytes[1] >> 6, static_cast<int>(mark));
  }
}

}  // namespace
