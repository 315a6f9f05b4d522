/*
 * Works out how many colour entries the file lays out, checks that they fit in it, then reads only
 * those a pixel index can reach.
 */
#include "bmp/BmpPalette.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "bmp/BmpError.h"

TBmpPalette ReadBmpPalette(TByteReader& reader, const TBmpHeader& header, uint64_t fileSize) {
  const uint64_t entrySize = static_cast<uint64_t>(header.PaletteEntrySize);
  uint64_t entries = header.ColoursUsed;
  if (entries == 0 && header.BitCount <= 8) {
    entries = uint64_t{1} << header.BitCount;
    const uint64_t fullEnd = header.TablesStart + entries * entrySize;
    // An offset that leaves no room for one entry is ignored. With tables at 54, 4-byte entries
    // and 8 bits, an offset of 118 gives 16 entries, not 256.
    if (header.OffBits >= header.TablesStart + entrySize && header.OffBits < fullEnd) {
      entries = (header.OffBits - header.TablesStart) / entrySize;
    }
  }

  TBmpPalette palette;
  palette.TableEnd = header.TablesStart + entries * entrySize;  // entries < 2^32: no overflow
  if (palette.TableEnd > fileSize) throw EBmpError(TBmpError::CutShort);

  // The cap keeps i inside Colours, however large the header's count.
  const uint64_t used =
      header.BitCount <= 8 ? std::min<uint64_t>(entries, uint64_t{1} << header.BitCount) : 0;
  reader.Seek(header.TablesStart);
  const std::span<const uint8_t> table = reader.Bytes(used * entrySize);
  for (uint64_t i = 0; i < used; ++i) {
    const uint8_t* entry = table.data() + i * entrySize;
    palette.Colours[i] = entry[0] | (uint32_t{entry[1]} << 8) | (uint32_t{entry[2]} << 16);
  }
  return palette;
}
