#pragma once
// Decoding helpers shared by the BMP tests.

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "framework/BmpLoad.h"
#include "framework/Errors.h"

inline std::vector<uint32_t> PixelsOf(const TBmpBitmap& raster) {
  const size_t count = static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height);
  return {raster.Pixels.get(), raster.Pixels.get() + count};
}

inline std::vector<uint32_t> DecodePixels(const std::vector<uint8_t>& file) {
  return PixelsOf(LoadBmp(file));
}

// What reading a file raised: the exact error type and its message, or "" for none.
struct TReadOutcome {
  std::string Type;
  std::string Message;
};

inline TReadOutcome ReadOutcome(const std::vector<uint8_t>& file, const TBmpLimits& limits = {}) {
  try {
    LoadBmp(file, limits);
    return {};
  } catch (const Exception& error) {
    return {typeid(error).name(), error.Message()};
  }
}

inline std::string TypeName(const std::type_info& type) { return type.name(); }
