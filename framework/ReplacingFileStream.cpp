#include "framework/ReplacingFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/FileOwnerAndMode.h"
#include "framework/Messages.h"
#include "framework/TemporaryFileNames.h"
#include "framework/UnnamedTemporaryFile.h"
#include "system/PosixIo.h"
#include "system/Progress.h"

namespace {

int CloseReportingError(int handle) {
  // Linux releases the descriptor even when close reports EINTR; retrying could close
  // a descriptor opened meanwhile.
  if (close(handle) != 0 && errno != EINTR) return errno;
  return 0;
}

void SyncDirectory(const std::string& directory) {
  // The rename is done; a directory that cannot be flushed (some file systems refuse)
  // leaves the new file in place, only less certain to survive a power cut.
  const int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  RetryInterrupted([&] { return fsync(handle); });
  close(handle);
}

}  // namespace

TReplacingFileStream::TReplacingFileStream(const std::string& fileName, TTemporaryKind kind)
    : FFileName(fileName), FDirectory(DirectoryOf(fileName)) {
  const std::optional<struct stat> old = OldFileStatus(fileName);
  // Mode 0666 lets the kernel apply the umask (and any default ACL) exactly as for a
  // freshly created file. Over an old file the temporary starts private and takes the
  // old file's mode before any byte is written.
  const mode_t mode = old ? 0600 : 0666;
  if (kind == TTemporaryKind::tkUnnamedWherePossible) {
    // Any failure, including a file system or kernel without O_TMPFILE (EOPNOTSUPP,
    // EISDIR), falls back to the named temporary, whose own failure is the one reported.
    FHandle = OpenUnnamedTemporary(FDirectory, mode);
    FUnnamed = FHandle >= 0;
  }
  int error = FHandle >= 0 ? 0 : EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && error == EEXIST; ++attempt) {
    FTemporaryName = TemporaryNameIn(FDirectory, attempt);
    // O_EXCL makes the name ours alone.
    FHandle = open(FTemporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    error = FHandle < 0 ? errno : 0;
    if (error == EINTR) error = EEXIST;
  }
  if (FHandle < 0) {
    FTemporaryName.clear();
    throw EFCreateError(FileCreateErrorMessage(fileName, error));
  }
  if (old) TakeOverOwnerAndMode(FHandle, *old);
}

TReplacingFileStream::~TReplacingFileStream() { Discard(); }

void TReplacingFileStream::Discard() noexcept {
  if (FHandle >= 0) {
    close(FHandle);
    FHandle = -1;
  }
  if (FCommitted) return;
  if (!FTemporaryName.empty()) {
    unlink(FTemporaryName.c_str());
    FTemporaryName.clear();
  }
  // The name did not exist before this stream linked it, so removing it restores the
  // directory as it was.
  if (FLinkedAsFile) {
    unlink(FFileName.c_str());
    FLinkedAsFile = false;
  }
}

int64_t TReplacingFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FHandle < 0) {
    if (FWriteError == 0) FWriteError = EBADF;
    return 0;
  }
  const TIoResult result = WriteFully(FHandle, buffer, count);
  if (result.Error != 0 && FWriteError == 0) FWriteError = result.Error;
  return result.Count;
}

int64_t TReplacingFileStream::Position() const {
  if (FHandle < 0) return -1;
  return lseek(FHandle, 0, SEEK_CUR);
}

void TReplacingFileStream::WriteAll(const void* buffer, int64_t count) {
  int64_t written = 0;
  bool whole = count >= 0;
  while (whole && written < count) {
    if (ProgressCancelled()) {
      Discard();
      throw ECancelled();
    }
    const int64_t piece = std::min(count - written, kCancellableTransferBytes);
    whole = Write(static_cast<const uint8_t*>(buffer) + written, piece) == piece;
    written += piece;
    ProgressAdvance(piece);
  }
  if (!whole) {
    if (FWriteError == 0) FWriteError = count < 0 ? EINVAL : EIO;
    const int error = FWriteError;
    Discard();
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
}

int TReplacingFileStream::LinkUnnamed() {
  // linkat never replaces a name. With no old file the temporary becomes the file at
  // once; otherwise it takes a fresh name for the rename, the only moment a kill can
  // leave it behind.
  const std::string procPath = ProcPathOf(FHandle);
  if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, FFileName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    FLinkedAsFile = true;
    return 0;
  }
  int error = errno;
  if (error != EEXIST) return error;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && error == EEXIST; ++attempt) {
    const std::string name = TemporaryNameIn(FDirectory, attempt);
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      FTemporaryName = name;
      return 0;
    }
    error = errno == EINTR ? EEXIST : errno;
  }
  return error;
}

void TReplacingFileStream::Commit() {
  int error = FHandle < 0 ? EBADF : FWriteError;
  if (error == 0) {
    if (RetryInterrupted([&] { return fsync(FHandle); }) != 0) error = errno;
  }
  if (error != 0) {
    Discard();
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
  if (FUnnamed) {
    error = LinkUnnamed();
    if (error != 0) {
      Discard();
      throw EFCreateError(FileCreateErrorMessage(FFileName, error));
    }
  }
  error = CloseReportingError(FHandle);
  FHandle = -1;
  if (error != 0) {
    Discard();
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
  if (!FLinkedAsFile && rename(FTemporaryName.c_str(), FFileName.c_str()) != 0) {
    error = errno;
    Discard();
    throw EFCreateError(FileCreateErrorMessage(FFileName, error));
  }
  FCommitted = true;
  SyncDirectory(FDirectory);
}
