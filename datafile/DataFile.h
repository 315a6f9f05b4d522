#pragma once
// The data file: a note and a picture together.
//
//   offset 0      4 bytes  T, signed 32-bit little-endian length of the text block
//   offset 4      T bytes  text block: FF FE, then the note as UTF-16LE, each line + CR LF
//   offset 4+T    4 bytes  P, signed 32-bit little-endian length of the picture block
//   offset 8+T    P bytes  picture block: a PNG file
//
// No header, no padding, nothing after the picture block.

#include <cstdint>
#include <string>

#include "imaging/GdiPlus.h"

// 0 when picture is null (nothing is touched); otherwise the length of the file written.
// Throws EFCreateError when the file cannot be created and EWriteError when writing
// fails; in both cases any earlier file of that name is left as it was.
int32_t SaveDataFile(const std::string& fileName, GpBitmap* picture,
                     const std::u16string& noteText);

// 0 when the file does not exist (slot and text untouched). Otherwise the slot's old
// picture is released before the file is opened, the slot receives the decoded picture
// (one holding no image when the block is not an image) and noteText the normalised
// note; the result is the file position after the last read. Throws EFOpenError when
// the file cannot be opened and EReadError for a negative block length.
int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText);
