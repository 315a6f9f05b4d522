#pragma once
// One owner each for the compressors and inflaters of libdeflate and zlib, so that every
// user holds them the same way: libdeflate's as a std::unique_ptr with its deleter, zlib's
// streams as an object that ends its stream when it goes. A zlib stream keeps a pointer
// to itself, so neither stream is copied or moved.

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

struct TLibdeflateCompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};
struct TLibdeflateDecompressorFree {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};
using TLibdeflateCompressor = std::unique_ptr<libdeflate_compressor, TLibdeflateCompressorFree>;
using TLibdeflateDecompressor =
    std::unique_ptr<libdeflate_decompressor, TLibdeflateDecompressorFree>;

// Levels 0 to 12; empty for a level outside them or when memory ran out.
inline TLibdeflateCompressor MakeLibdeflateCompressor(int level) {
  if (level < 0 || level > 12) return nullptr;
  return TLibdeflateCompressor(libdeflate_alloc_compressor(level));
}
// Empty when memory ran out.
inline TLibdeflateDecompressor MakeLibdeflateDecompressor() {
  return TLibdeflateDecompressor(libdeflate_alloc_decompressor());
}

// zlib's deflate; Init once, then use it as zlib's z_stream.
class TZlibDeflateStream {
 public:
  TZlibDeflateStream() = default;
  TZlibDeflateStream(const TZlibDeflateStream&) = delete;
  TZlibDeflateStream& operator=(const TZlibDeflateStream&) = delete;
  ~TZlibDeflateStream() {
    if (FReady) deflateEnd(&FStream);
  }

  // deflateInit2's result: Z_OK, Z_MEM_ERROR, or Z_STREAM_ERROR for a setting out of its
  // range. windowBits is negative for raw deflate data.
  int Init(int level, int windowBits, int memLevel, int strategy) {
    const int result = deflateInit2(&FStream, level, Z_DEFLATED, windowBits, memLevel, strategy);
    FReady = result == Z_OK;
    return result;
  }
  bool Ready() const { return FReady; }
  z_stream* Get() { return &FStream; }
  z_stream* operator->() { return &FStream; }

 private:
  z_stream FStream{};
  bool FReady = false;
};

// zlib's inflate; Init once, then use it as zlib's z_stream.
class TZlibInflateStream {
 public:
  TZlibInflateStream() = default;
  TZlibInflateStream(const TZlibInflateStream&) = delete;
  TZlibInflateStream& operator=(const TZlibInflateStream&) = delete;
  ~TZlibInflateStream() {
    if (FReady) inflateEnd(&FStream);
  }

  // inflateInit2's result: Z_OK, or Z_MEM_ERROR. windowBits is negative for raw deflate
  // data, 15 for a zlib stream.
  int Init(int windowBits) {
    const int result = inflateInit2(&FStream, windowBits);
    FReady = result == Z_OK;
    return result;
  }
  bool Ready() const { return FReady; }
  z_stream* Get() { return &FStream; }
  z_stream* operator->() { return &FStream; }

 private:
  z_stream FStream{};
  bool FReady = false;
};
