#include "imaging/CodecStatus.h"

GpStatus StatusOf(TPngError error) noexcept {
  switch (error) {
    case TPngError::None:
      return GpStatus::Ok;
    case TPngError::Unsupported:
      return GpStatus::UnknownImageFormat;
    case TPngError::OverLimit:
      return GpStatus::ValueOverflow;
    case TPngError::OutOfMemory:
      return GpStatus::OutOfMemory;
    case TPngError::WriteFailed:
      return GpStatus::Win32Error;
    case TPngError::BadSetting:
      return GpStatus::InvalidParameter;
    case TPngError::Malformed:
    case TPngError::DeflateFailed:
      break;
  }
  return GpStatus::GenericError;
}
