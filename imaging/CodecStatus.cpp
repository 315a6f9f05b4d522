/*
 * Turns each codec's own error into a picture status through one switch per codec, neither with a
 * default, so a value that returns in no case ends as GenericError.
 */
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
    // Both break out of the switch to share the final return, which also answers a value no case
    // names.
    case TPngError::Malformed:
    case TPngError::DeflateFailed:
      break;
  }
  return GpStatus::GenericError;
}

GpStatus StatusOf(TBmpError error) noexcept {
  switch (error) {
    case TBmpError::None:
      return GpStatus::Ok;
    case TBmpError::OverLimit:
      return GpStatus::ValueOverflow;
    case TBmpError::Unsupported:
      return GpStatus::UnknownImageFormat;
    case TBmpError::OutOfMemory:
      return GpStatus::OutOfMemory;
    case TBmpError::CutShort:
    case TBmpError::Malformed:
      break;
  }
  // The file is damaged or cut short.
  return GpStatus::GenericError;
}
