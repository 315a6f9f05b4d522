#include "tools/fuzz/PngMutator.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "png/PngFormat.h"
#include "tools/fuzz/PngChunkList.h"

namespace {

// The filtered rows are inflated, changed and deflated up to this size: enough for
// pictures of a few hundred pixels a side, and quick enough to redo on every mutation.
// Pictures claimed larger keep the image data they had.
constexpr size_t kMaxRawBytes = size_t{256} << 10;
// A new or grown chunk other than the image data stays below this.
constexpr size_t kMaxChunkBytes = 4096;

// SplitMix64: even from seeds next to each other, its first values are unrelated.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) : FState(seed) {}
  uint32_t operator()() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }

 private:
  uint64_t FState;
};

const uint32_t kIhdr = PngChunkType("IHDR");
const uint32_t kIdat = PngChunkType("IDAT");
const uint32_t kPlte = PngChunkType("PLTE");

template <typename T, size_t N>
T Pick(TRandom& random, const std::array<T, N>& values) {
  return values[random() % N];
}

uint32_t MutatedSide(TRandom& random, uint32_t side) {
  static constexpr std::array<uint32_t, 23> kSides = {
      0,   1,    2,    3,     7,     8,     9,     15,    16,       17,          31,         255,
      256, 1000, 4096, 16384, 32767, 32768, 32769, 65535, 1u << 24, 0x7FFFFFFFu, 0xFFFFFFFFu};
  switch (random() % 3) {
    case 0:
      return Pick(random, kSides);
    case 1:
      return side + static_cast<uint32_t>(random() % 17) - 8;
    default:
      return static_cast<uint32_t>(random());
  }
}

uint8_t MutatedByteField(TRandom& random, std::span<const uint8_t> usual) {
  if (random() % 4 == 0) return static_cast<uint8_t>(random());
  return usual[random() % usual.size()];
}

std::vector<uint8_t> RandomBytes(TRandom& random, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

size_t IndexOfFirst(const TPngChunkList& file, uint32_t type) {
  const auto found =
      std::find_if(file.Chunks.begin(), file.Chunks.end(),
                   [type](const TPngChunkCopy& chunk) { return chunk.Type == type; });
  return static_cast<size_t>(found - file.Chunks.begin());
}

size_t CountOf(const TPngChunkList& file, uint32_t type) {
  return static_cast<size_t>(
      std::count_if(file.Chunks.begin(), file.Chunks.end(),
                    [type](const TPngChunkCopy& chunk) { return chunk.Type == type; }));
}

void Recompress(TPngChunkList& file, std::span<const uint8_t> raw, TRandom& random, bool vary) {
  static constexpr std::array<int, 5> kStrategies = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY,
                                                     Z_RLE, Z_FIXED};
  const int level = vary ? static_cast<int>(random() % 10) : 1;
  const int windowBits = vary ? 9 + static_cast<int>(random() % 7) : 15;
  const int strategy = vary ? Pick(random, kStrategies) : Z_DEFAULT_STRATEGY;
  const std::vector<uint8_t> compressed = DeflateZlib(raw, level, windowBits, strategy);
  const size_t pieces = vary ? 1 + random() % 8 : std::max<size_t>(1, CountOf(file, kIdat));
  SetPngImageData(file, compressed, pieces);
}

void MutateHeader(TPngChunkList& file, TRandom& random) {
  static constexpr uint8_t kDepths[] = {1, 2, 4, 8, 16};
  static constexpr uint8_t kColorTypes[] = {0, 2, 3, 4, 6};
  static constexpr uint8_t kZeroOrOne[] = {0, 1};
  TPngHeader header = ReadPngHeader(file).value_or(TPngHeader{});
  const std::vector<uint8_t> oldRaw = InflateZlib(PngImageData(file), kMaxRawBytes);
  switch (random() % 6) {
    case 0:
      header.Width = MutatedSide(random, header.Width);
      break;
    case 1:
      header.Height = MutatedSide(random, header.Height);
      break;
    case 2:
      header.BitDepth = MutatedByteField(random, kDepths);
      break;
    case 3:
      header.ColorType = MutatedByteField(random, kColorTypes);
      break;
    case 4:
      header.Interlace = MutatedByteField(random, kZeroOrOne);
      break;
    default:
      (random() % 2 == 0 ? header.Compression : header.Filter) =
          MutatedByteField(random, kZeroOrOne);
      break;
  }
  const size_t at = IndexOfFirst(file, kIhdr);
  if (at < file.Chunks.size()) {
    file.Chunks[at].Data = PngHeaderData(header);
  } else {
    file.Chunks.insert(file.Chunks.begin(), TPngChunkCopy{kIhdr, PngHeaderData(header)});
  }
  // Mostly the rows are made to fit the new header, so that the file decodes; otherwise
  // the old rows are left, too many or too few, and so is a huge claim's image data.
  const std::optional<TPngRows> rows = PngRows(header, kMaxRawBytes);
  if (!rows || random() % 4 == 0) return;
  // The old bytes become the new rows' samples (new ones are zero), each row with a
  // filter of the five there are.
  std::vector<uint8_t> raw = oldRaw;
  raw.resize(rows->Bytes);
  for (const size_t start : rows->Starts) raw[start] %= 5;
  if (header.ColorType == 3 && IndexOfFirst(file, kPlte) == file.Chunks.size()) {
    const size_t entries = size_t{1} << std::min<int>(header.BitDepth, 8);
    const size_t idat = std::min(IndexOfFirst(file, kIdat), file.Chunks.size());
    file.Chunks.insert(file.Chunks.begin() + static_cast<std::ptrdiff_t>(idat),
                       TPngChunkCopy{kPlte, RandomBytes(random, 3 * entries)});
  }
  Recompress(file, raw, random, false);
}

void MutateRows(TPngChunkList& file, TRandom& random, TMutateBytes mutateBytes) {
  std::vector<uint8_t> raw = InflateZlib(PngImageData(file), kMaxRawBytes);
  const std::optional<TPngHeader> header = ReadPngHeader(file);
  const std::optional<TPngRows> rows =
      header ? PngRows(*header, kMaxRawBytes) : std::optional<TPngRows>();
  if (raw.empty() && rows) raw.resize(rows->Bytes);
  if (rows && !rows->Starts.empty() && rows->Bytes == raw.size() && random() % 4 == 0) {
    // One row's filter, among the five there are: the unfiltering of every kind is reached.
    raw[rows->Starts[random() % rows->Starts.size()]] = static_cast<uint8_t>(random() % 5);
  } else {
    const size_t size = raw.size();
    const size_t capacity = std::min(kMaxRawBytes, size * 2 + 64);
    raw.resize(capacity);
    raw.resize(mutateBytes(raw.data(), size, capacity));
  }
  Recompress(file, raw, random, random() % 4 == 0);
}

void MutateCompression(TPngChunkList& file, TRandom& random) {
  std::vector<uint8_t> raw = InflateZlib(PngImageData(file), kMaxRawBytes);
  // Rows beyond the last: the decoder must stop without inflating them all.
  if (random() % 4 == 0) raw.resize(raw.size() + random() % (size_t{64} << 10));
  Recompress(file, raw, random, true);
}

void MutateChunkData(TPngChunkList& file, TRandom& random, TMutateBytes mutateBytes) {
  std::vector<size_t> candidates;
  for (size_t i = 0; i < file.Chunks.size(); ++i) {
    if (file.Chunks[i].Type != kIdat) candidates.push_back(i);
  }
  if (candidates.empty()) return;
  std::vector<uint8_t>& data = file.Chunks[candidates[random() % candidates.size()]].Data;
  const size_t capacity = std::max(kMaxChunkBytes, data.size());
  const size_t size = data.size();
  data.resize(capacity);
  data.resize(mutateBytes(data.data(), size, capacity));
}

void MutateChunkOrder(TPngChunkList& file, TRandom& random) {
  auto& chunks = file.Chunks;
  if (chunks.empty()) return;
  const size_t from = random() % chunks.size();
  switch (random() % 4) {
    case 0:
      std::swap(chunks[from], chunks[random() % chunks.size()]);
      break;
    case 1: {
      TPngChunkCopy chunk = std::move(chunks[from]);
      chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(from));
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(random() % (chunks.size() + 1)),
                    std::move(chunk));
      break;
    }
    case 2:
      chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(random() % (chunks.size() + 1)),
                    chunks[from]);
      break;
    default:
      chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(from));
      break;
  }
}

void AddChunk(TPngChunkList& file, TRandom& random) {
  struct TKind {
    const char* Type;
    size_t MinBytes, MaxBytes;
  };
  // Known chunks at about their sizes, the animation chunks libpng may know, an unknown
  // ancillary chunk (skipped) and an unknown critical one (refused).
  static constexpr std::array<TKind, 22> kKinds = {{
      {"PLTE", 3, 768}, {"tRNS", 1, 256}, {"gAMA", 4, 4},   {"cHRM", 32, 32}, {"sRGB", 1, 1},
      {"iCCP", 3, 200}, {"tEXt", 2, 80},  {"zTXt", 3, 80},  {"iTXt", 5, 80},  {"bKGD", 1, 6},
      {"pHYs", 9, 9},   {"sBIT", 1, 4},   {"hIST", 2, 512}, {"tIME", 7, 7},   {"sPLT", 8, 200},
      {"eXIf", 8, 100}, {"IEND", 0, 0},   {"IDAT", 0, 64},  {"acTL", 8, 8},   {"fcTL", 26, 26},
      {"prVt", 0, 64},  {"CRIt", 0, 64},
  }};
  const TKind& kind = Pick(random, kKinds);
  const size_t bytes = kind.MinBytes + random() % (kind.MaxBytes - kind.MinBytes + 1);
  TPngChunkCopy chunk{PngChunkType(kind.Type), RandomBytes(random, bytes)};
  // PLTE and tRNS mostly of whole entries, as a writer would make them.
  if (chunk.Type == kPlte && random() % 2 == 0) chunk.Data.resize(chunk.Data.size() / 3 * 3);
  const size_t at = random() % (file.Chunks.size() + 1);
  file.Chunks.insert(file.Chunks.begin() + static_cast<std::ptrdiff_t>(at), std::move(chunk));
}

// A decoder may refuse less image data than the claimed size needs by the most deflate
// expands (kMaxDeflateExpansion), so a hollow file holds just that much.

// A valid start of a zlib stream (a few zero rows, flushed to a byte boundary, with no
// final block), then bytes that carry it no further: garbage, or empty stored blocks,
// valid but holding nothing, so the stream is whole up to where it just stops.
std::vector<uint8_t> HollowImageData(TRandom& random, size_t bytes) {
  std::vector<uint8_t> data(2 + random() % 64);
  z_stream stream{};
  std::vector<uint8_t> out(bytes + 64);
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) return out;
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  const bool storedBlocks = random() % 2 == 0;
  while (out.size() < bytes) {
    if (storedBlocks) {
      out.insert(out.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  return out;
}

struct TLargeClaim {
  uint32_t Width, Height;
  uint8_t BitDepth, ColorType;
};
// Each at least 2^27 pixels (a 512 MiB picture) at one or two bits a pixel, the cheapest
// in image data; the sides at and near the limits.
constexpr std::array<TLargeClaim, 5> kLargeClaims = {{{16384, 16384, 1, 0},
                                                      {32768, 8192, 1, 0},
                                                      {8192, 32768, 1, 3},
                                                      {32768, 4096, 2, 0},
                                                      {11586, 11586, 1, 0}}};

// header in place of the file's, with a palette for a palette claim.
void SetLargeHeader(TPngChunkList& file, TRandom& random, const TPngHeader& header) {
  file.Chunks.erase(std::remove_if(file.Chunks.begin(), file.Chunks.end(),
                                   [](const TPngChunkCopy& chunk) {
                                     return chunk.Type == kIhdr || chunk.Type == kPlte;
                                   }),
                    file.Chunks.end());
  file.Chunks.insert(file.Chunks.begin(), TPngChunkCopy{kIhdr, PngHeaderData(header)});
  if (header.ColorType == 3) {
    file.Chunks.insert(file.Chunks.begin() + 1, TPngChunkCopy{kPlte, RandomBytes(random, 6)});
  }
}

void MakeHollow(TPngChunkList& file, TRandom& random, size_t room) {
  const TLargeClaim& claim = kLargeClaims[random() % kLargeClaims.size()];
  const uint64_t pixelBytes = uint64_t{claim.Width} * claim.Height * claim.BitDepth / 8;
  const size_t bytes = static_cast<size_t>(pixelBytes / kMaxDeflateExpansion) + random() % 256;
  // Room for the header, the palette and the chunk framing of the image data.
  if (bytes + 256 + 12 * 8 > room) return;
  const auto interlace = static_cast<uint8_t>(random() % 2);
  SetLargeHeader(file, random,
                 {claim.Width, claim.Height, claim.BitDepth, claim.ColorType, 0, 0, interlace});
  SetPngImageData(file, HollowImageData(random, bytes), 1 + random() % 8);
}

// Pictures just past the size at which the decoders inflate a file's stream once before
// they take the picture's memory (64 to 75 MiB of pixels from a few kilobytes), small
// enough that a file that decodes costs the fuzzer little.
constexpr std::array<TLargeClaim, 5> kCheckedClaims = {{{4096, 4096, 1, 0},
                                                        {4096, 4096, 8, 0},
                                                        {8192, 2048, 2, 3},
                                                        {2048, 8192, 4, 0},
                                                        {4608, 4096, 1, 3}}};

// Such a picture of zero rows whose stream, at deflate's best ratio, fills every one.
// Each stream is made once and kept.
void MakeLargeAndWhole(TPngChunkList& file, TRandom& random, size_t room) {
  static std::array<std::vector<uint8_t>, kCheckedClaims.size() * 2> made;
  const size_t claimIndex = random() % kCheckedClaims.size();
  const TLargeClaim& claim = kCheckedClaims[claimIndex];
  const auto interlace = static_cast<uint8_t>(random() % 2);
  const TPngHeader header{claim.Width, claim.Height, claim.BitDepth, claim.ColorType, 0,
                          0,           interlace};
  std::vector<uint8_t>& compressed = made[claimIndex * 2 + interlace];
  if (compressed.empty()) {
    const std::optional<size_t> rawBytes = PngRawBytes(header, size_t{64} << 20);
    if (!rawBytes) return;
    compressed = DeflateZlib(std::vector<uint8_t>(*rawBytes, 0), 9, 15, Z_RLE);
  }
  if (compressed.size() + 256 + 12 * 8 > room) return;
  SetLargeHeader(file, random, header);
  SetPngImageData(file, compressed, 1 + random() % 4);
}

void DamageStreamEnd(TPngChunkList& file, TRandom& random, size_t room) {
  if (random() % 2 == 0) MakeLargeAndWhole(file, random, room);
  std::vector<uint8_t> data = PngImageData(file);
  if (data.size() < 16) return;
  const auto bit = [&random] { return static_cast<uint8_t>(1u << (random() % 8)); };
  switch (random() % 5) {
    case 0:  // the Adler-32
      data[data.size() - 1 - random() % 4] ^= bit();
      break;
    case 1:  // cut within the checksum or the last codes
      data.resize(data.size() - 1 - random() % 8);
      break;
    case 2:  // the last codes, just before the checksum
      data[data.size() - 5 - random() % 4] ^= bit();
      break;
    case 3: {  // bytes after the stream
      const std::vector<uint8_t> after = RandomBytes(random, 1 + random() % 64);
      data.insert(data.end(), after.begin(), after.end());
      break;
    }
    default:  // nothing but the chunks split anew
      break;
  }
  SetPngImageData(file, data, std::max<size_t>(1, CountOf(file, kIdat)));
  if (random() % 2 != 0) return;
  // The last bytes in an IDAT chunk of their own, as the decoders read the stream in
  // pieces and judge its end by the piece that holds it.
  const size_t last = IndexOfFirst(file, kIdat) + CountOf(file, kIdat) - 1;
  std::vector<uint8_t>& tail = file.Chunks[last].Data;
  if (tail.size() < 2) return;
  const size_t alone = std::min(tail.size() - 1, size_t{1} + random() % 8);
  TPngChunkCopy chunk{kIdat,
                      std::vector<uint8_t>(tail.end() - static_cast<ptrdiff_t>(alone), tail.end())};
  tail.resize(tail.size() - alone);
  file.Chunks.insert(file.Chunks.begin() + static_cast<ptrdiff_t>(last) + 1, std::move(chunk));
}

size_t Store(const std::vector<uint8_t>& bytes, uint8_t* out, size_t maxSize) {
  if (bytes.size() > maxSize) return 0;
  std::copy(bytes.begin(), bytes.end(), out);
  return bytes.size();
}

}  // namespace

TPngMutation ChoosePngMutation(unsigned seed) {
  // Out of 16: the header and the rows, where the pixels are decided, most often.
  static constexpr std::array<TPngMutation, 16> kShares = {
      TPngMutation::Header,    TPngMutation::Header,      TPngMutation::StreamEnd,
      TPngMutation::Rows,      TPngMutation::Rows,        TPngMutation::Rows,
      TPngMutation::Hollow,    TPngMutation::Compression, TPngMutation::ChunkData,
      TPngMutation::ChunkData, TPngMutation::ChunkOrder,  TPngMutation::ChunkOrder,
      TPngMutation::NewChunk,  TPngMutation::NewChunk,    TPngMutation::CutShort,
      TPngMutation::Bytes,
  };

  return kShares[seed % kShares.size()];
}

size_t MutatePng(uint8_t* data, size_t size, size_t maxSize, unsigned seed,
                 TMutateBytes mutateBytes) {
  const TPngMutation mutation = ChoosePngMutation(seed);
  std::optional<TPngChunkList> file = ReadPngChunks(std::span<const uint8_t>(data, size));
  if (!file || mutation == TPngMutation::Bytes) return mutateBytes(data, size, maxSize);
  TRandom random(seed / 16);
  switch (mutation) {
    case TPngMutation::Header:
      MutateHeader(*file, random);
      break;
    case TPngMutation::Rows:
      MutateRows(*file, random, mutateBytes);
      break;
    case TPngMutation::Compression:
      MutateCompression(*file, random);
      break;
    case TPngMutation::ChunkData:
      MutateChunkData(*file, random, mutateBytes);
      break;
    case TPngMutation::ChunkOrder:
      MutateChunkOrder(*file, random);
      break;
    case TPngMutation::NewChunk:
      AddChunk(*file, random);
      break;
    case TPngMutation::Hollow:
      MakeHollow(*file, random, maxSize);
      break;
    case TPngMutation::StreamEnd:
      DamageStreamEnd(*file, random, maxSize);
      break;
    case TPngMutation::CutShort:
    case TPngMutation::Bytes:
      break;
  }
  std::vector<uint8_t> bytes = WritePngChunks(*file);
  // Cut after the signature, or the decoder learns nothing of the chunks.
  if (mutation == TPngMutation::CutShort && bytes.size() > sizeof kPngSignature) {
    bytes.resize(sizeof kPngSignature + random() % (bytes.size() - sizeof kPngSignature));
  }
  const size_t stored = Store(bytes, data, maxSize);
  return stored > 0 ? stored : mutateBytes(data, size, maxSize);
}

size_t CrossOverPng(const uint8_t* first, size_t firstSize, const uint8_t* second,
                    size_t secondSize, uint8_t* out, size_t maxSize, unsigned seed) {
  std::optional<TPngChunkList> a = ReadPngChunks(std::span<const uint8_t>(first, firstSize));
  const std::optional<TPngChunkList> b =
      ReadPngChunks(std::span<const uint8_t>(second, secondSize));
  if (!a || !b) return 0;
  TRandom random(seed);
  if (random() % 2 == 0 && CountOf(*b, kIdat) > 0) {
    SetPngImageData(*a, PngImageData(*b), CountOf(*b, kIdat));
  } else {
    const size_t keep = random() % (a->Chunks.size() + 1);
    const size_t from = random() % (b->Chunks.size() + 1);
    a->Chunks.resize(keep);
    a->Chunks.insert(a->Chunks.end(), b->Chunks.begin() + static_cast<std::ptrdiff_t>(from),
                     b->Chunks.end());
    a->Tail = b->Tail;
  }
  return Store(WritePngChunks(*a), out, maxSize);
}
