/*
 * Finds an encoder by MIME type in two calls: the first learns the count and byte size, the second
 * fills a buffer of that size, which is then searched.
 */
#include "imaging/FindEncoderClassId.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "system/OutOfMemory.h"

int FindEncoderClassId(std::u16string_view mimeType, CLSID& classId) noexcept {
  int result = -1;
  uint32_t count = 0;
  uint32_t size = 0;
  if (GdipGetImageEncodersSize(&count, &size) != GpStatus::Ok || size == 0) return result;

  // size counts bytes; the buffer holds at least that many and at least count entries.
  const size_t entries =
      std::max<size_t>(count, (size + sizeof(ImageCodecInfo) - 1) / sizeof(ImageCodecInfo));
  std::vector<ImageCodecInfo> encoders;
  const bool listed = OnOutOfMemory(false, [&] {
    encoders.resize(entries);
    return true;
  });
  if (!listed) return result;
  if (GdipGetImageEncoders(count, size, encoders.data()) != GpStatus::Ok) return result;

  // The loop runs on after a match, so a later duplicate overwrites both results: matches at 0 and
  // 2 give 2 and that entry's class id.
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t* candidate = encoders[i].MimeType;
    if (candidate != nullptr && std::u16string_view(candidate) == mimeType) {
      classId = encoders[i].Clsid;
      result = static_cast<int>(i);
    }
  }
  return result;
}
