// Writes a few sound and damaged data files into the folder given, as the seed corpus of
// the data-file fuzzer: datafile_write_corpus tests/corpus/datafile
#include <cstdio>
#include <string>

#include "datafile/DataFile.h"
#include "imaging/GdiplusSession.h"
#include "tests/datafile/DataFileBytes.h"
#include "tests/imaging/PictureHelpers.h"
#include "tests/support/TemporaryDirectory.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // Declared outside the inner block so that the picture is released before the session ends.
  const TGdiplusSession session;
  if (session.Status() != GpStatus::Ok) return 1;
  {
    const GpBitmapPtr picture = MakePicture(SamplePicture());
    SaveDataFile(folder + "/tentou.dat", picture.get(), u"テントウ虫");
    SaveDataFile(folder + "/empty-note.dat", picture.get(), u"");
    SaveDataFile(folder + "/lines.dat", picture.get(), u"a\rb\nc\r\n\r\nd");
  }
  const Bytes sound = ReadFileBytes(folder + "/tentou.dat");
  // 24 is 4 + 16 + 4: the first length, the note's 16-byte text block and the picture's length.
  const Bytes png = Slice(sound, 24, sound.size() - 24);
  const Bytes text = TextBlockOf(sound);
  WriteFileBytes(folder + "/empty.dat", {});
  // Only half of a four-byte length.
  WriteFileBytes(folder + "/cut-length.dat", {0x10, 0x00});
  WriteFileBytes(folder + "/cut-picture.dat", Slice(sound, 0, sound.size() / 2));
  // 0xFFFFFFFE is -2 when read as a signed 32-bit length.
  WriteFileBytes(folder + "/negative.dat", Join({LengthField(0xFFFFFFFE), text}));
  // The text is sound, but the picture claims 2147483647 bytes, far more than follow.
  WriteFileBytes(folder + "/huge.dat", Join({LengthField(16), text, LengthField(0x7FFFFFFF), png}));
  // Five bytes of text without a mark leave half a character over, and the four picture bytes are
  // no image.
  WriteFileBytes(folder + "/no-mark-odd.dat",
                 Join({LengthField(5), {'a', 0, 0x0D, 0, 'b'}, LengthField(4), {1, 2, 3, 4}}));
  return 0;
}
