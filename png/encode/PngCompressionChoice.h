#pragma once
// How a picture is to be compressed, chosen from a few sample rows: the artwork's way or
// the photograph's, and for a photograph whether the Sub filter on every row pays and
// whether zlib's longer search does.

#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

// Throws std::bad_alloc.
TPngCompression ChooseCompression(const TPngPixels& image, const TPngChoiceSettings& settings);
