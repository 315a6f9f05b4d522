#pragma once
// The one place a picture operation catches what a stream throws: a stream that throws
// where it should report has failed all the same, and the throw ends here as Win32Error.
// What the work itself may throw (memory) it maps on its own before this.

#include "imaging/GdiPlus.h"

template <typename TWork>
GpStatus BarStreamExceptions(TWork work) noexcept {
  try {
    return work();
  } catch (...) {
    return GpStatus::Win32Error;
  }
}
