#pragma once

#include "imaging/GdiPlus.h"

class TBitmap;

// Converts source to 32 bits per pixel and copies it into picture, which must have the
// same size: a pixel whose four bytes are all zero becomes transparent black, one with
// fourth byte 0 and some colour becomes opaque, any other keeps its fourth byte as alpha.
// False when the picture cannot be locked.
bool CopyToGPBitmap(TBitmap& source, GpBitmap* picture);
// The same picture from a bitmap that is not needed afterwards: when the picture is of the
// bitmap's size, the bitmap's pixels are converted in place and become the picture's, so
// that each pixel is written once and one raster is held, not two. The bitmap is then
// 0 x 0; when the picture cannot be locked it is left as it was.
bool CopyToGPBitmap(TBitmap&& source, GpBitmap* picture);
