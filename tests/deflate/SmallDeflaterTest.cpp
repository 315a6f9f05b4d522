// The small inputs' deflater against zlib's inflate: every stream must give back its
// input exactly, on inputs that reach each of its edges (the window, the longest match,
// runs, the limit) and on the filtered rows of drawn icons and sprites.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "deflate/SmallDeflater.h"
#include "png/encode/PngEncoderSettings.h"
#include "png/encode/PngFilters.h"

namespace {

// What zlib inflates the stream to; empty and a failure noted when it is not one whole
// zlib stream.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& stream, size_t expectedBytes) {
  z_stream inflater{};
  EXPECT_EQ(inflateInit(&inflater), Z_OK);
  std::vector<uint8_t> out(expectedBytes + 64);
  inflater.next_in = const_cast<Bytef*>(stream.data());
  inflater.avail_in = static_cast<uInt>(stream.size());
  inflater.next_out = out.data();
  inflater.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&inflater, Z_FINISH);
  const size_t produced = out.size() - inflater.avail_out;
  const size_t left = inflater.avail_in;
  inflateEnd(&inflater);
  EXPECT_EQ(status, Z_STREAM_END) << (inflater.msg != nullptr ? inflater.msg : "");
  EXPECT_EQ(left, 0u) << "bytes after the stream";
  out.resize(produced);
  return out;
}

std::vector<uint8_t> Compressed(TSmallDeflater& deflater, const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out(TSmallDeflater::Bound(input.size()));
  const size_t length = deflater.Compress(input, out);
  EXPECT_NE(length, 0u);
  out.resize(length);
  return out;
}

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed, int values = 256) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() % static_cast<unsigned>(values));
  return bytes;
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t count) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) bytes.push_back(unit[bytes.size() % unit.size()]);
  return bytes;
}

// A block, then filler, then the block again exactly distance bytes after its start.
std::vector<uint8_t> RepeatAt(size_t distance, size_t blockBytes) {
  std::vector<uint8_t> bytes = RandomBytes(distance + blockBytes, 7);
  std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(blockBytes),
            bytes.begin() + static_cast<ptrdiff_t>(distance));
  return bytes;
}

// B,G,R,A pixels of drawings as icons and sprites are: a transparent ground, a shaded disc
// with a soft edge, an outline, a few flat colours.
std::vector<uint8_t> DrawnIcon(int side, bool fewColours) {
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 0);
  const double centre = (side - 1) / 2.0;
  const double radius = side * 0.4;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* pixel = &pixels[(static_cast<size_t>(y) * side + x) * 4];
      const double distance = std::hypot(x - centre, y - centre);
      if (distance > radius + 1) continue;
      if (fewColours) {
        const bool rim = distance > radius - 1.5;
        pixel[0] = rim ? 20 : (x + y) % 8 < 4 ? 200 : 90;
        pixel[1] = rim ? 20 : 140;
        pixel[2] = rim ? 20 : 60;
        pixel[3] = 255;
      } else {
        const double edge = std::clamp(radius + 1 - distance, 0.0, 1.0);
        pixel[0] = static_cast<uint8_t>(255 * x / side);
        pixel[1] = static_cast<uint8_t>(128 + 100 * std::sin(y * 0.3));
        pixel[2] = static_cast<uint8_t>(255 - 200 * distance / radius);
        pixel[3] = static_cast<uint8_t>(255 * edge);
      }
    }
  }
  return pixels;
}

std::vector<uint8_t> FilteredRows(const std::vector<uint8_t>& pixels, int side, TPngFilter way) {
  TPngRowFilter filter(way, static_cast<size_t>(side));
  const size_t rowBytes = filter.FilteredBytes();
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(side));
  const size_t stride = static_cast<size_t>(side) * 4;
  for (int y = 0; y < side; ++y) {
    filter.Filter(&pixels[stride * y], y > 0 ? &pixels[stride * (y - 1)] : nullptr,
                  &rows[rowBytes * static_cast<size_t>(y)]);
  }
  return rows;
}

struct TCase {
  std::string Name;
  std::vector<uint8_t> Input;
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one byte", {0x5A}});
  cases.push_back({"two bytes", {1, 2}});
  cases.push_back({"three equal bytes", {9, 9, 9}});
  cases.push_back({"four equal bytes", {9, 9, 9, 9}});
  for (const size_t count : {size_t{10}, size_t{1000}, kSmallDeflateMaxBytes}) {
    cases.push_back({"zeros " + std::to_string(count), std::vector<uint8_t>(count, 0)});
  }
  for (const size_t count : {size_t{5}, size_t{300}, size_t{4096}, size_t{40000}}) {
    cases.push_back({"random " + std::to_string(count), RandomBytes(count, 1)});
  }
  cases.push_back({"random of 3 values", RandomBytes(20000, 2, 3)});
  cases.push_back({"random of 40 values", RandomBytes(20000, 3, 40)});
  for (size_t period = 1; period <= 300; period += period < 20 ? 1 : 17) {
    cases.push_back({"period " + std::to_string(period),
                     Repeated(RandomBytes(period, static_cast<uint32_t>(period)), 3000)});
  }
  // Runs and repeats about the longest match, and ending at the input's end.
  for (size_t count = 255; count <= 262; ++count) {
    cases.push_back({"run " + std::to_string(count), std::vector<uint8_t>(count, 0xEE)});
    std::vector<uint8_t> twice = RandomBytes(count, 4);
    twice.insert(twice.end(), twice.begin(), twice.end());
    cases.push_back({"twice " + std::to_string(count), twice});
  }
  cases.push_back({"run 517 then byte", Repeated({7}, 517)});
  cases.back().Input.push_back(8);
  // Repeats at the window's edge: 32768 is the farthest a match may reach.
  for (const size_t distance :
       {size_t{32766}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{32770}}) {
    cases.push_back({"repeat at " + std::to_string(distance), RepeatAt(distance, 600)});
  }
  cases.push_back({"limit, random", RandomBytes(kSmallDeflateMaxBytes, 5)});
  cases.push_back({"limit, period 1000", Repeated(RandomBytes(1000, 6), kSmallDeflateMaxBytes)});
  cases.push_back({"limit, few values", RandomBytes(kSmallDeflateMaxBytes, 8, 5)});
  // Stored blocks hold 65535 bytes at most: the limit takes two.
  cases.push_back({"limit less one, random", RandomBytes(kSmallDeflateMaxBytes - 1, 9)});
  for (const int side : {3, 16, 24, 32, 48, 64, 127}) {
    for (const bool few : {false, true}) {
      const std::vector<uint8_t> pixels = DrawnIcon(side, few);
      const std::string name = std::to_string(side) + (few ? " sprite" : " icon");
      if (FilteredRows(pixels, side, TPngFilter::None).size() > kSmallDeflateMaxBytes) {
        continue;
      }
      cases.push_back({name + " filtered", FilteredRows(pixels, side, TPngFilter::Adaptive)});
      cases.push_back({name + " unfiltered", FilteredRows(pixels, side, TPngFilter::None)});
    }
  }
  return cases;
}

TEST(SmallDeflater, EveryStreamInflatesToItsInput) {
  // One deflater for every case, as a thread keeps it: what the last input left in its
  // tables must not reach the next.
  TSmallDeflater kept;
  for (const TCase& item : Cases()) {
    SCOPED_TRACE(item.Name);
    const std::vector<uint8_t> stream = Compressed(kept, item.Input);
    EXPECT_LE(stream.size(), TSmallDeflater::Bound(item.Input.size()));
    EXPECT_EQ(Inflated(stream, item.Input.size()), item.Input);
    TSmallDeflater fresh;
    EXPECT_EQ(Compressed(fresh, item.Input), stream) << "a kept deflater wrote other bytes";
  }
}

TEST(SmallDeflater, CompressesWhatRepeats) {
  TSmallDeflater deflater;
  // 64 KiB of zeros take 254 matches of 258 bytes at least: a few hundred bytes at most.
  EXPECT_LT(Compressed(deflater, std::vector<uint8_t>(kSmallDeflateMaxBytes, 0)).size(), 120u);
  // Random bytes are stored: the header, a block head for each 65535 bytes, the Adler-32.
  const std::vector<uint8_t> noise = RandomBytes(kSmallDeflateMaxBytes, 10);
  EXPECT_EQ(Compressed(deflater, noise).size(), 2 + (noise.size() + 10) + 4);
  // A drawn icon's rows shrink to well under half.
  const std::vector<uint8_t> rows = FilteredRows(DrawnIcon(48, false), 48, TPngFilter::Adaptive);
  EXPECT_LT(Compressed(deflater, rows).size(), rows.size() / 2);
}

// Zlib's level 6 by its filtered strategy with memLevel 9, as Pillow writes PNG rows.
size_t ZlibFilteredBytes(const std::vector<uint8_t>& input) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15, 9, Z_FILTERED), Z_OK);
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  const size_t length = out.size() - stream.avail_out;
  deflateEnd(&stream);
  return length;
}

// Filtered rows of a noisy picture: mostly small differences, now and then any byte,
// and 4 bytes that happen to repeat from far back. Such a match costs more than its
// bytes as literals of short codes.
std::vector<uint8_t> NoisyRows(size_t count, double spread, size_t farthest, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> difference(0, spread);
  std::vector<uint8_t> rows(count);
  for (size_t i = 0; i < count;) {
    const unsigned kind = random() % 64;
    if (kind < 4 && i >= farthest && i + 4 <= count) {
      const size_t from = i - farthest / 2 - random() % (farthest / 2);
      for (int k = 0; k < 4; ++k, ++i) rows[i] = rows[from + static_cast<size_t>(k)];
    } else if (kind < 8) {
      rows[i++] = static_cast<uint8_t>(random());
    } else {
      rows[i++] = static_cast<uint8_t>(static_cast<int>(std::lround(difference(random))));
    }
  }
  return rows;
}

TEST(SmallDeflater, NoisyRowsAsSmallAsZlibFiltered) {
  // Within 1.5 % of zlib's stream, as the encoder's files should be of Pillow's.
  TSmallDeflater deflater;
  for (const double spread : {1.5, 3.0, 6.0}) {
    for (const size_t farthest : {size_t{64}, size_t{1024}, size_t{8192}}) {
      for (const size_t count : {size_t{2000}, size_t{16000}}) {
        if (farthest >= count) continue;
        SCOPED_TRACE(std::to_string(spread) + ", " + std::to_string(farthest) + ", " +
                     std::to_string(count));
        const std::vector<uint8_t> rows =
            NoisyRows(count, spread, farthest, static_cast<uint32_t>(count + farthest));
        EXPECT_LE(static_cast<double>(Compressed(deflater, rows).size()),
                  1.015 * static_cast<double>(ZlibFilteredBytes(rows)));
      }
    }
  }
}

// Two deflaters each prepare an input, as the encoder does to keep the smaller of two
// forms, and write afterwards, in either order: each writes the stream Compress writes,
// of the length Prepare said, and a second Write the same again.
TEST(SmallDeflater, PreparedStreamsAreWrittenAsCompressWritesThem) {
  const std::vector<TCase> cases = Cases();
  TSmallDeflater first;
  TSmallDeflater second;
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name + " beside " + cases[i + 1].Name);
    TSmallDeflater reference;
    const std::vector<uint8_t> firstStream = Compressed(reference, cases[i].Input);
    const std::vector<uint8_t> secondStream = Compressed(reference, cases[i + 1].Input);
    const size_t firstLength = first.Prepare(cases[i].Input);
    const size_t secondLength = second.Prepare(cases[i + 1].Input);
    EXPECT_EQ(firstLength, firstStream.size());
    EXPECT_EQ(secondLength, secondStream.size());
    const auto written = [](TSmallDeflater& deflater, size_t length) {
      std::vector<uint8_t> out(length);
      EXPECT_EQ(deflater.Write(out), length);
      return out;
    };
    if (i % 2 == 0) {
      EXPECT_EQ(written(second, secondLength), secondStream);
      EXPECT_EQ(written(first, firstLength), firstStream);
    } else {
      EXPECT_EQ(written(first, firstLength), firstStream);
      EXPECT_EQ(written(second, secondLength), secondStream);
    }
    EXPECT_EQ(written(first, firstLength), firstStream);
  }
}

TEST(SmallDeflater, RefusesWhatItCannotTake) {
  TSmallDeflater deflater;
  const std::vector<uint8_t> over(kSmallDeflateMaxBytes + 1, 0);
  std::vector<uint8_t> out(TSmallDeflater::Bound(over.size()));
  EXPECT_EQ(deflater.Compress(over, out), 0u);
  // Nor is anything left prepared to write.
  EXPECT_EQ(deflater.Prepare(over), 0u);
  EXPECT_EQ(deflater.Write(out), 0u);
  TSmallDeflater unused;
  EXPECT_EQ(unused.Write(out), 0u);

  // An output one byte short of the stream is left alone past its end.
  for (const std::vector<uint8_t>& input :
       {RandomBytes(3000, 11), std::vector<uint8_t>(3000, 1), RandomBytes(3000, 12, 4)}) {
    const size_t length = Compressed(deflater, input).size();
    std::vector<uint8_t> guarded(length + 16, 0xA5);
    EXPECT_EQ(deflater.Compress(input, std::span<uint8_t>(guarded.data(), length - 1)), 0u);
    for (size_t i = length - 1; i < guarded.size(); ++i) EXPECT_EQ(guarded[i], 0xA5);
    EXPECT_EQ(deflater.Compress(input, std::span<uint8_t>(guarded.data(), length)), length);
    ASSERT_EQ(deflater.Prepare(input), length);
    std::fill(guarded.begin(), guarded.end(), 0xA5);
    EXPECT_EQ(deflater.Write(std::span<uint8_t>(guarded.data(), length - 1)), 0u);
    for (size_t i = length - 1; i < guarded.size(); ++i) EXPECT_EQ(guarded[i], 0xA5);
  }
}

}  // namespace
