#include "framework/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "framework/Errors.h"
#include "framework/Messages.h"
#include "system/PosixIo.h"
#include "system/Progress.h"

namespace {

// Why a file is refused: errno for what the system reports, or a reason of our own.
struct TOpenFailure {
  int Error = 0;
  bool NotRegular = false;
  std::string Reason() const {
    return NotRegular ? std::string(kNotARegularFileReason) : SystemErrorText(Error);
  }
};

bool NamesAnotherKindOfFile(const std::string& fileName) {
  struct stat status {};
  return stat(fileName.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

// Opening a FIFO waits for a writer, a device may wait for anything; O_NONBLOCK makes the
// open itself return at once, and only a regular file is accepted after it, so no name
// can freeze the caller. A socket fails the open with ENXIO, which is reported as the
// kind of file it is.
TOpenFailure OpenRegularFile(const std::string& fileName, int flags, int& handle) {
  handle = RetryInterrupted([&] { return open(fileName.c_str(), flags | O_NONBLOCK); });
  if (handle < 0) {
    const int error = errno;
    if (error == ENXIO && NamesAnotherKindOfFile(fileName)) return {error, true};
    return {error};
  }
  struct stat status {};
  TOpenFailure failure;
  if (fstat(handle, &status) != 0) {
    failure.Error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    failure.Error = EISDIR;
  } else if (!S_ISREG(status.st_mode)) {
    failure.NotRegular = true;
  } else {
    // Reads and writes of a regular file block on the disk as they should.
    const int fileFlags = fcntl(handle, F_GETFL);
    if (fileFlags < 0 || fcntl(handle, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
      failure.Error = errno;
    }
  }
  if (failure.Error != 0 || failure.NotRegular) {
    close(handle);
    handle = -1;
  }
  return failure;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint32_t mode) : FFileName(fileName) {
  // The sharing mode is not enforced by a lock of the file: any user who may read a file
  // could hold such a lock and so block the program, readers would refuse each other, and
  // a save, the only writer, never changes a file in place (it renames a new one over it,
  // and keeps its readers apart by the folder's TDirectoryLock).
  (void)mode;
  const TOpenFailure failure = OpenRegularFile(fileName, O_RDONLY | O_CLOEXEC | O_NOCTTY, FHandle);
  if (failure.Error != 0 || failure.NotRegular) {
    throw EFOpenError(FileOpenErrorMessage(fileName, failure.Reason()));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t read = 0;
  // A cancelled read ends short, as at the end of the file.
  while (read < count && !ProgressCancelled()) {
    const int64_t piece = std::min(count - read, kCancellableTransferBytes);
    const int64_t moved = ReadFully(FHandle, static_cast<uint8_t*>(buffer) + read, piece).Count;
    read += moved;
    ProgressAdvance(moved);
    if (moved < piece) break;
  }
  return read;
}

int64_t TFileStream::Write(const void*, int64_t) { return 0; }

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  return lseek(FHandle, offset, whence);
}

void TFileStream::SetSize(int64_t) { throw EWriteError(FileWriteErrorMessage(FFileName, EINVAL)); }
