#pragma once
// The first bytes by which the picture decoder recognises a format it reads: a reader that
// is handed a block of unknown bytes can tell from them alone whether the rest can matter.

#include <cstddef>
#include <cstdint>
#include <span>

// As many bytes as the longest signature.
inline constexpr size_t kImageSignatureBytes = 8;

// Whether the bytes begin as a PNG or a BMP file does; fewer bytes than a format's
// signature never match it.
bool HasImageSignature(std::span<const uint8_t> bytes) noexcept;
