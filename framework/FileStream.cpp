#include "framework/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "framework/Errors.h"
#include "framework/PosixIo.h"

namespace {

constexpr uint32_t kAccessMask = 0x0003;
constexpr uint32_t kShareMask = 0x00F0;

int AccessFlags(uint32_t mode) {
  switch (mode & kAccessMask) {
    case fmOpenWrite:
      return O_WRONLY;
    case fmOpenReadWrite:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

// "No sharing" becomes an exclusive advisory lock: another picnote (or any program that
// also locks) opening the same file is refused, as the original platform refuses a second
// opener. Locks are advisory on Linux, so a file system that cannot lock at all is no
// reason to refuse the file; only a lock held by someone else is.
int LockExclusively(int handle) {
  while (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? errno : 0;
  }
  return 0;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint32_t mode) : FFileName(fileName) {
  const bool create = (mode & fmCreate) == fmCreate;
  const bool exclusive = (mode & kShareMask) == fmShareExclusive;
  // Truncation waits for the lock, so a file another opener holds is not emptied under it.
  const int flags = (create ? O_RDWR | O_CREAT : AccessFlags(mode)) | O_CLOEXEC | O_NOCTTY;
  do {
    FHandle = open(fileName.c_str(), flags, 0666);
  } while (FHandle < 0 && errno == EINTR);
  int error = FHandle < 0 ? errno : 0;
  if (error == 0 && exclusive) error = LockExclusively(FHandle);
  if (error == 0 && create && ftruncate(FHandle, 0) != 0) error = errno;
  if (error != 0) {
    if (FHandle >= 0) close(FHandle);
    FHandle = -1;
    if (create) throw EFCreateError(FileCreateErrorMessage(fileName, error));
    throw EFOpenError(FileOpenErrorMessage(fileName, error));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  return ReadFully(FHandle, buffer, count).Count;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  return WriteFully(FHandle, buffer, count).Count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  return lseek(FHandle, offset, whence);
}

void TFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ftruncate(FHandle, newSize) != 0) {
    throw EWriteError(FileWriteErrorMessage(FFileName, newSize < 0 ? EINVAL : errno));
  }
  if (Position() > newSize) Seek(0, TSeekOrigin::soEnd);
}
