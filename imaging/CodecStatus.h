#pragma once
// The codecs' errors as the picture operations report them, mapped here and nowhere else.

#include "bmp/BmpError.h"
#include "imaging/GdiPlus.h"
#include "png/PngError.h"

GpStatus StatusOf(TPngError error) noexcept;
GpStatus StatusOf(TBmpError error) noexcept;
