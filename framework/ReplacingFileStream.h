#pragma once
// A new version of a file, written beside it and put in its place only when complete.
//
// The bytes go to a temporary file with a unique name in the same directory (so the final
// rename stays on one file system and is atomic). Commit flushes the data to disk, renames
// the temporary over the file and flushes the directory entry. Until Commit succeeds, the
// file named keeps exactly its old content (or stays absent); an unfinished or failed
// stream removes its temporary. The new file gets the permissions a freshly created file
// gets under the umask. A symbolic link of the given name is replaced by the file, not
// followed.

#include <cstdint>
#include <string>

#include "framework/Streams.h"

class TReplacingFileStream : public TStream {
 public:
  // Throws EFCreateError naming fileName when the temporary cannot be created.
  explicit TReplacingFileStream(const std::string& fileName);
  ~TReplacingFileStream() override;
  TReplacingFileStream(const TReplacingFileStream&) = delete;
  TReplacingFileStream& operator=(const TReplacingFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  // A failed write is remembered: Commit then refuses to replace the file.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  // Writes every byte or throws EWriteError naming the file with the system's error text.
  void WriteAll(const void* buffer, int64_t count);

  // Throws EWriteError when a write or the flush failed and EFCreateError when the file
  // cannot be replaced; the temporary is removed in both cases.
  void Commit();

  const std::string& FileName() const { return FFileName; }
  const std::string& TemporaryName() const { return FTemporaryName; }

 private:
  void Discard() noexcept;

  std::string FFileName;
  std::string FTemporaryName;
  int FHandle = -1;
  int FWriteError = 0;
  bool FCommitted = false;
};
