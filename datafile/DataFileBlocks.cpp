#include "datafile/DataFileBlocks.h"

#include <algorithm>

#include "framework/Errors.h"
#include "system/Limits.h"

namespace {

int32_t ReadBlockLength(TStream& file, const std::string& fileName) {
  // A field cut short by the end of the file reads its missing bytes as 0.
  uint8_t bytes[4] = {};
  file.Read(bytes, sizeof bytes);
  const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                         uint32_t{bytes[3]} << 24;
  const auto length = static_cast<int32_t>(value);
  if (length < 0) {
    throw EReadError(
        FileReadErrorMessage(fileName, "ブロックの長さ " + std::to_string(length) + " が負です"));
  }
  return length;
}

enum class TBlockKind { Text, Picture };

// Fills the buffer with the block's bytes, as far as the file supplies them. The rest of
// a block the file cuts short counts as zero bytes but is never allocated, so a short
// file claiming a huge block costs only what it holds:
// - in the text block a missing byte may complete the last code unit, so one zero byte is
//   added when the supplied part is odd; every further missing unit would be U+0000,
//   which ends the text, so nothing more of the zero tail could show;
// - the picture decoder is given the supplied part alone: it reads its whole input, so
//   a claimed length of zeros would be allocated after all, and a PNG cut short is
//   damaged with or without zeros after it (its chunks carry checksums).
void ReadBlock(TStream& file, int32_t length, TBlockKind kind, TMemoryStream& buffer) {
  const int64_t left = std::max<int64_t>(file.Size() - file.Position(), 0);
  const int64_t supplied = std::min<int64_t>(length, left);
  const bool completeLastUnit = kind == TBlockKind::Text && supplied < length && supplied % 2;
  buffer.SetSize(supplied + (completeLastUnit ? 1 : 0));
  // The count is not checked: SetSize zero-filled the buffer, so a file that shrank
  // meanwhile leaves zeros, never stale memory.
  file.Read(buffer.Memory(), supplied);
  buffer.SetPosition(0);
}

}  // namespace

int32_t CheckedBlockLength(int64_t size, const std::string& fileName) {
  if (size > kMaxDataFileBlockBytes) {
    throw EWriteError(FileWriteErrorMessage(
        fileName, "ブロックの長さ " + std::to_string(size) + " バイトは上限の " +
                      std::to_string(kMaxDataFileBlockBytes) + " バイトを超えています"));
  }
  return static_cast<int32_t>(size);
}

int32_t ReadDataFileBlocks(TStream& file, TMemoryStream& buffer, TStringList& lines,
                           const std::string& fileName, GpBitmapPtr& pictureSlot,
                           std::u16string& noteText) {
  ReadBlock(file, ReadBlockLength(file, fileName), TBlockKind::Text, buffer);
  lines.LoadFromStream(buffer);
  // The block's bytes go before the text is handed over, and the text is moved, not
  // copied: a long note is held at most twice at once, as bytes and as its text.
  buffer.Clear();
  noteText = lines.TakeText();

  ReadBlock(file, ReadBlockLength(file, fileName), TBlockKind::Picture, buffer);
  // The decoder copies every pixel out, so the picture does not depend on the buffer.
  TStreamAdapter adapter(buffer);
  GdipCreateBitmapFromStream(&adapter, &pictureSlot);

  // The position in the file, not the claimed lengths: a cut block moves it to the end.
  return static_cast<int32_t>(static_cast<uint32_t>(file.Position()));
}
