#pragma once

#include "imaging/GdiPlus.h"

class TBitmap;

// Converts source to 32 bits per pixel and copies it into picture, which must have the
// same size: a pixel whose four bytes are all zero becomes transparent black, one with
// fourth byte 0 and some colour becomes opaque, any other keeps its fourth byte as alpha.
// False when the picture cannot be locked.
bool CopyToGPBitmap(TBitmap& source, GpBitmap* picture);
