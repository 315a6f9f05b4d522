#pragma once

#include <string_view>

#include "imaging/GdiPlus.h"

// Index of the last encoder in the encoder list whose MIME type equals mimeType exactly
// (case-sensitive), with its class id stored in classId; -1 with classId untouched when
// none matches, the list is empty or cannot be fetched.
int FindEncoderClassId(std::u16string_view mimeType, CLSID& classId) noexcept;
