/*
 * Checks a save request in a fixed order, where the first failure decides the status, and only
 * then runs the encoder its class id selects.
 */
#include "imaging/EncoderList.h"
#include "imaging/GdiPlus.h"
#include "imaging/Image.h"
#include "imaging/Startup.h"
#include "imaging/StreamBarrier.h"

GpStatus GdipSaveImageToStream(GpImage* image, IStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams) noexcept {
  if (!GdiplusRunning()) return GpStatus::GdiplusNotInitialized;
  if (image == nullptr || stream == nullptr || clsidEncoder == nullptr) {
    return GpStatus::InvalidParameter;
  }
  const EncodeFunction encode = EncoderFor(*clsidEncoder);
  if (encode == nullptr) return GpStatus::InvalidParameter;
  if (encoderParams != nullptr) return GpStatus::NotImplemented;
  if (!image->HasImage()) return GpStatus::WrongState;
  if (image->Locked()) return GpStatus::ObjectBusy;
  // Encoders let a throwing stream's exception through, and one leaving this noexcept function
  // would end the program.
  return BarStreamExceptions([&] { return encode(*image, *stream); });
}
