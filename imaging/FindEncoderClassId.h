#pragma once

#include <string_view>

#include "GdiPlus.h"

// Index of the last encoder whose MIME type equals mimeType exactly, with its class id in
// classId; -1 and classId untouched when none matches.
int FindEncoderClassId(std::u16string_view mimeType, CLSID& classId);
