#include "datafile/DataFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "datafile/DataFileBlocks.h"
#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "framework/LeftoverTemporaries.h"
#include "framework/Messages.h"
#include "framework/ReplacingFileStream.h"
#include "framework/StringList.h"
#include "imaging/FindEncoderClassId.h"
#include "system/ByteReader.h"
#include "system/Progress.h"

namespace {

// The share of a save's progress that encoding the picture fills; writing the file's
// bytes fills the rest.
constexpr double kSaveEncodeShare = 0.9;

void WriteBlock(TReplacingFileStream& file, TMemoryStream& buffer) {
  const int32_t length = CheckedBlockLength(buffer.Size(), file.FileName());
  uint8_t field[4];
  PutLittleEndian32(field, static_cast<uint32_t>(length));
  file.WriteAll(field, sizeof field);
  file.WriteAll(buffer.Memory(), length);
}

int64_t TextBlockSize(const TStringList& lines) {
  return 2 + 2 * static_cast<int64_t>(lines.Text().size());
}

bool PictureHoldsImage(GpBitmap* picture) {
  uint32_t width = 0;
  return GdipGetImageWidth(picture, &width) == GpStatus::Ok && width > 0;
}

// Room for the encoded picture, so that the buffer never copies it into a larger block
// (holding it twice) as it grows: the rows unfiltered with a filter byte each, which even
// stored blocks and chunk frames exceed by less than the sixty-fourth added. Unwritten
// room takes no memory.
int64_t EncodedPictureRoom(GpBitmap* picture) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (GdipGetImageWidth(picture, &width) != GpStatus::Ok ||
      GdipGetImageHeight(picture, &height) != GpStatus::Ok) {
    return 0;
  }
  const int64_t rows = int64_t{height} * (1 + int64_t{width} * 4);
  return rows + rows / 64 + 64 * 1024;
}

// stat follows a link to its target; a directory is no data file. Only a name that leads
// nowhere is a missing file: a folder that cannot be searched, a loop of links or any
// other failure to look the name up is the file-open error, not an empty window.
bool FileExists(const std::string& fileName) {
  struct stat status {};
  if (stat(fileName.c_str(), &status) == 0) return !S_ISDIR(status.st_mode);
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw EFOpenError(FileOpenErrorMessage(fileName, error));
}

}  // namespace

int32_t SaveDataFile(const std::string& fileName, GpBitmap* picture,
                     const std::u16string& noteText) {
  if (picture == nullptr) return 0;

  // Declared in reverse order of release: the file goes first, then the buffer, then
  // the line list, and the lock last, once the new file is in place. The old file stays
  // in place until the new one is complete.
  const TDirectoryLock lock(fileName, TLockPurpose::lpReplace);
  RemoveLeftoverTemporaries(lock, fileName);
  TStringList lines;
  TMemoryStream buffer;
  TReplacingFileStream file(fileName);

  lines.SetText(noteText);
  CheckedBlockLength(TextBlockSize(lines), fileName);
  lines.SaveToStream(buffer);
  WriteBlock(file, buffer);

  buffer.Clear();
  // Starts as the null id, so that without a PNG encoder the encoding fails; the
  // lookup's result is not used.
  CLSID classId{};
  FindEncoderClassId(u"image/png", classId);
  const bool roomReserved = buffer.Reserve(EncodedPictureRoom(picture));
  TStreamAdapter adapter(buffer);
  ProgressStage(0, kSaveEncodeShare);
  const GpStatus encoded = GdipSaveImageToStream(picture, &adapter, &classId, nullptr);
  if (encoded != GpStatus::Ok) {
    // A cancelled encoding fails as one that could not write; the old file stays.
    ThrowIfCancelled();
    // A picture that holds no image is saved with an empty picture block. A picture
    // with an image that failed to encode would leave the note saved without it, so
    // that ends the save instead, and the old file stays. Memory that ran out is said
    // so, not taken for a picture that cannot be converted: the encoder's own, or the
    // room for the PNG's bytes, which a PNG never outgrows once it is had.
    if (PictureHoldsImage(picture)) {
      if (encoded == GpStatus::OutOfMemory || !roomReserved) {
        throw EOutOfMemory(kOutOfMemoryMessage);
      }
      throw EWriteError(FileWriteErrorMessage(fileName, kPictureNotEncodedReason));
    }
    buffer.Clear();
  }
  ProgressStage(kSaveEncodeShare, 1);
  ProgressUnits(4 + buffer.Size());
  WriteBlock(file, buffer);

  const int64_t length = file.Position();
  // The last moment a cancel keeps the old file.
  ThrowIfCancelled();
  file.Commit();
  return static_cast<int32_t>(static_cast<uint32_t>(length));
}

int32_t SaveDataFile(const std::string& fileName, GpBitmap* picture, const std::u16string& noteText,
                     TProgress& progress) {
  const TProgressScope scope(&progress);
  return SaveDataFile(fileName, picture, noteText);
}

int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText, bool& found, TProgress& progress) {
  const TProgressScope scope(&progress);
  return LoadDataFile(fileName, pictureSlot, noteText, found);
}

int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText) {
  bool found = false;
  return LoadDataFile(fileName, pictureSlot, noteText, found);
}

int32_t LoadDataFile(const std::string& fileName, GpBitmapPtr& pictureSlot,
                     std::u16string& noteText, bool& found) {
  found = FileExists(fileName);
  if (!found) return 0;
  pictureSlot.reset();

  // The lock a save holds alone, shared with other loads, so that a load never meets a
  // save in another picnote.
  const TDirectoryLock lock(fileName, TLockPurpose::lpRead);
  TStringList lines;
  TMemoryStream buffer;
  TFileStream file(fileName, fmOpenRead | fmShareExclusive);
  ProgressStage(0, kLoadReadShare);
  ProgressUnits(file.Size());
  return ReadDataFileBlocks(file, buffer, lines, fileName, pictureSlot, noteText);
}
