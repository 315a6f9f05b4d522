#include "datafile/DataFileBlocks.h"

#include <algorithm>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "imaging/ImageSignature.h"
#include "system/Limits.h"
#include "system/Progress.h"

namespace {

int32_t ReadBlockLength(TStream& file, const std::string& fileName) {
  // A field cut short by the end of the file reads its missing bytes as 0.
  uint8_t bytes[4] = {};
  file.Read(bytes, sizeof bytes);
  const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                         uint32_t{bytes[3]} << 24;
  const auto length = static_cast<int32_t>(value);
  if (length < 0) {
    throw EReadError(FileReadErrorMessage(fileName, NegativeBlockLengthReason(length)));
  }
  return length;
}

enum class TBlockKind { Text, Picture };

// The text block is read in pieces of this size, so that reading stops soon after the
// unit that ends the note.
constexpr int64_t kTextPieceBytes = int64_t{1} << 20;

// Whether the bytes, from a unit's start, hold a U+0000 unit.
bool HoldsZeroUnit(const uint8_t* bytes, int64_t count) {
  for (int64_t i = 0; i + 1 < count; i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) return true;
  }
  return false;
}

// Reads up to count bytes of the text block, piece by piece, and stops after the piece in
// which a U+0000 unit ends the text: nothing after it shows. Returns how many it read.
int64_t ReadText(TStream& file, uint8_t* bytes, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const int64_t piece = std::min(kTextPieceBytes, count - done);
    file.Read(bytes + done, piece);
    const bool ended = HoldsZeroUnit(bytes + done, piece);
    done += piece;
    if (ended) break;
  }
  return done;
}

// Reads the picture block's first bytes, and the rest only when they begin an image the
// decoder knows: of any other block the decoder looks at no more. Returns how many it read.
int64_t ReadPicture(TStream& file, TMemoryStream& buffer, int64_t count) {
  const int64_t head = std::min<int64_t>(count, kImageSignatureBytes);
  buffer.SetSize(head);
  file.Read(buffer.Memory(), head);
  if (!HasImageSignature({buffer.Memory(), static_cast<size_t>(head)})) return head;
  buffer.SetSize(count);
  file.Read(buffer.Memory() + head, count - head);
  return count;
}

// Fills the buffer with the block's bytes, as far as the file supplies them and as far as
// they can matter. The rest of a block the file cuts short counts as zero bytes but is
// never allocated, so a short file claiming a huge block costs only what it holds:
// - in the text block a missing byte may complete the last code unit, so one zero byte is
//   added when the supplied part is odd; every further missing unit would be U+0000,
//   which ends the text, so nothing more of the zero tail could show;
// - the picture decoder is given the supplied part alone: it reads its whole input, so
//   a claimed length of zeros would be allocated after all, and a PNG cut short is
//   damaged with or without zeros after it (its chunks carry checksums).
// Bytes that cannot matter (those after the unit that ends the text, and a picture block
// that begins no known image) are passed over unread, so a block padded with zeros, or a
// hole of a sparse file, costs nothing; the position still moves past them, as a read would.
void ReadBlock(TStream& file, int32_t length, TBlockKind kind, TMemoryStream& buffer) {
  const int64_t start = file.Position();
  const int64_t left = std::max<int64_t>(file.Size() - start, 0);
  const int64_t supplied = std::min<int64_t>(length, left);
  // The counts are not checked: SetSize zero-filled the buffer, so a file that shrank
  // meanwhile leaves zeros, never stale memory.
  int64_t read = 0;
  if (kind == TBlockKind::Text) {
    const bool completeLastUnit = supplied < length && supplied % 2;
    buffer.SetSize(supplied + (completeLastUnit ? 1 : 0));
    read = ReadText(file, buffer.Memory(), supplied);
  } else {
    read = ReadPicture(file, buffer, supplied);
  }
  if (read < supplied) file.SetPosition(std::min(start + supplied, file.Size()));
  buffer.SetPosition(0);
}

}  // namespace

int32_t CheckedBlockLength(int64_t size, const std::string& fileName) {
  if (size > kMaxDataFileBlockBytes) {
    throw EWriteError(
        FileWriteErrorMessage(fileName, BlockTooLongReason(size, kMaxDataFileBlockBytes)));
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
  ProgressStage(kLoadReadShare, 1);
  GdipCreateBitmapFromStream(&adapter, &pictureSlot);

  // The position in the file, not the claimed lengths: a cut block moves it to the end.
  return static_cast<int32_t>(static_cast<uint32_t>(file.Position()));
}
