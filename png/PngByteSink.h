#pragma once
// Where the PNG encoder writes the file, in order, whichever of its paths writes it.

#include <cstddef>
#include <cstdint>
#include <vector>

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
