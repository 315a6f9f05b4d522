#pragma once
// The pieces of the data file's writer and reader that work on streams already open: the
// block length on both sides, and the reading of the two blocks (which the fuzzer drives
// over a memory stream).

#include <cstdint>
#include <string>

#include "framework/Streams.h"
#include "framework/StringList.h"
#include "imaging/GdiPlus.h"

// The length field for a block of size bytes; EWriteError naming the file when the size
// does not fit the signed 32-bit field.
int32_t CheckedBlockLength(int64_t size, const std::string& fileName);

// The share of a load's progress that reading the file's bytes fills; decoding the
// picture fills the rest.
inline constexpr double kLoadReadShare = 0.25;

// Reads the text block and the picture block from the file's position with the given
// working objects; noteText receives the normalised note and pictureSlot the decoded
// picture (reported to the current progress from kLoadReadShare on). Returns the file's position
// afterwards, low 32 bits. Throws EReadError naming the file for a negative block length.
int32_t ReadDataFileBlocks(TStream& file, TMemoryStream& buffer, TStringList& lines,
                           const std::string& fileName, GpBitmapPtr& pictureSlot,
                           std::u16string& noteText);
