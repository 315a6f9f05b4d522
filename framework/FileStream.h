#pragma once
// A regular file on disk, opened for reading (saving writes through TReplacingFileStream).
// Open failures throw EFOpenError with the expanded file name and the system's error
// text. A folder, FIFO, socket or device of that name is refused at once ("Is a
// directory", "Not a regular file") rather than waited on. Any number of readers may have
// a file open at once.

#include <cstdint>
#include <string>

#include "framework/Streams.h"

enum TFileMode : uint32_t {
  fmOpenRead = 0x0000,
  fmShareExclusive = 0x0010,
};

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& fileName, uint32_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  // Opened for reading only: Write moves nothing and SetSize throws EWriteError.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};
