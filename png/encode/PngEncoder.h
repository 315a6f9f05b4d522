#pragma once
// Writes a picture as a standard PNG, not interlaced, alpha kept exactly: 8-bit RGBA, or
// for a small drawing of at most 256 colours a palette with its alpha (PngPalette.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/PngError.h"
#include "png/PngPixels.h"
#include "png/encode/PngEncoderSettings.h"

// Where the encoder writes the file, in order.
class TPngByteSink {
 public:
  virtual ~TPngByteSink() = default;
  // True when every byte was taken. What it throws, the encoder lets through once its
  // threads have stopped.
  virtual bool Write(const uint8_t* bytes, size_t count) = 0;
};

// A sink that appends the file to a vector held in memory (tests, tools, benchmarks).
class TPngVectorSink : public TPngByteSink {
 public:
  explicit TPngVectorSink(std::vector<uint8_t>& bytes) : FBytes(bytes) {}
  // Throws std::bad_alloc.
  bool Write(const uint8_t* bytes, size_t count) override {
    FBytes.insert(FBytes.end(), bytes, bytes + count);
    return true;
  }

 private:
  std::vector<uint8_t>& FBytes;
};

// The picture holds at least one pixel. WriteFailed when the sink does not take every
// byte, OutOfMemory when working memory runs out, BadSetting for a level a deflater
// lacks, DeflateFailed when a deflater fails on its own; throws what the sink throws.
TPngError EncodePng(const TPngPixels& image, TPngByteSink& sink,
                    const TPngEncoderSettings& settings);
