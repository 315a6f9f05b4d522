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

class TProgress;

// 0 when picture is null (nothing is touched); otherwise the length of the file written.
// The new file is written beside the old one and takes its place only when complete, so
// an earlier file of that name is replaced whole or not at all; it keeps the old file's
// permissions and owner. The save holds the folder's lock (TDirectoryLock) throughout and
// first clears temporaries that killed saves left there. Throws EFCreateError when another
// picnote is still saving or loading in that folder after the lock's wait, when the lock
// cannot be taken there, or the file cannot be created or put in place, and EWriteError when a
// write or the flush fails or a block does not fit its signed 32-bit length; the old file is then
// left as it was. A picture holding no image gives an empty picture block.
int32_t SaveDataFile(const std::string& fileName, GpBitmap* picture,
                     const std::u16string& noteText);

// 0 when the file does not exist (a link is followed; a directory counts as no file):
// slot and text untouched. Any other failure to look the name up throws EFOpenError. Otherwise the
// slot's old picture is released before the file is opened, the slot receives the decoded picture
// (one holding no image when the block is not an image) and noteText the normalised note; the
// result is the file position after the last read, low 32 bits, so 0 also for a file that ends
// at 4 GiB: the overload below says whether the file was found. A block longer than the rest of
// the file takes what is there (the rest counts as zero bytes and is not allocated), so the
// position then stops at the end of the file; bytes that cannot show (those after the U+0000
// that ends the note, a picture block that does not begin as a PNG or BMP file) are passed over
// unread. Throws EFOpenError when the file cannot be opened (also when it is not a regular file,
// or another picnote still saves there after the lock's wait) and EReadError naming the file for
// a negative block length.
int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText);
// The same, and found tells whether the file existed, the one sign of a missing file.
int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText, bool& found);

// The same, on the calling thread, with progress current (system/Progress.h): the fraction
// done is reported as the work goes, and a cancel stops it within a block of the file or a
// part of the picture. A cancelled save throws ECancelled and leaves the old file as it
// was, with nothing else left behind; up to the moment the new file takes its place it may
// be cancelled. A cancelled load has released the slot's old picture and leaves it with a
// picture that holds no image; it may return normally, so the caller asks progress whether
// it was cancelled.
int32_t SaveDataFile(const std::string& fileName, GpBitmap* picture, const std::u16string& noteText,
                     TProgress& progress);
int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText, bool& found, TProgress& progress);
