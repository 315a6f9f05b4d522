#include "framework/ReplacingFileStream.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "framework/Errors.h"
#include "framework/PosixIo.h"

namespace {

// Enough fresh names that only a directory actively hostile to us exhausts them.
constexpr int kNameAttempts = 100;

std::string DirectoryOf(const std::string& fileName) {
  const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

uint64_t RandomValue(int attempt) {
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  // Without the kernel's generator the name need only differ from the ones tried; O_EXCL,
  // not chance, makes it ours.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(ticks) ^ (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^
         static_cast<uint64_t>(attempt);
}

std::string TemporaryNameIn(const std::string& directory, int attempt) {
  const uint64_t value = RandomValue(attempt);
  char name[40];
  std::snprintf(name, sizeof name, ".picnote-%016llx.tmp", static_cast<unsigned long long>(value));
  return (std::filesystem::path(directory) / name).string();
}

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
  while (fsync(handle) != 0 && errno == EINTR) {
  }
  close(handle);
}

}  // namespace

TReplacingFileStream::TReplacingFileStream(const std::string& fileName) : FFileName(fileName) {
  const std::string directory = DirectoryOf(fileName);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    FTemporaryName = TemporaryNameIn(directory, attempt);
    // Mode 0666 lets the kernel apply the umask (and any default ACL) exactly as for a
    // freshly created file; O_EXCL makes the name ours alone.
    FHandle = open(FTemporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    error = FHandle < 0 ? errno : 0;
    if (error == EINTR) error = EEXIST;
  }
  if (FHandle < 0) {
    FTemporaryName.clear();
    throw EFCreateError(FileCreateErrorMessage(fileName, error));
  }
}

TReplacingFileStream::~TReplacingFileStream() { Discard(); }

void TReplacingFileStream::Discard() noexcept {
  if (FHandle >= 0) {
    close(FHandle);
    FHandle = -1;
  }
  if (!FCommitted && !FTemporaryName.empty()) {
    unlink(FTemporaryName.c_str());
    FTemporaryName.clear();
  }
}

int64_t TReplacingFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FHandle < 0) return 0;
  return ReadFully(FHandle, buffer, count).Count;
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

int64_t TReplacingFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (FHandle < 0) return -1;
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
  return lseek(FHandle, offset, whence);
}

void TReplacingFileStream::SetSize(int64_t newSize) {
  if (FHandle < 0 || newSize < 0 || ftruncate(FHandle, newSize) != 0) {
    const int error = FHandle < 0 ? EBADF : newSize < 0 ? EINVAL : errno;
    if (FWriteError == 0) FWriteError = error;
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
}

void TReplacingFileStream::WriteAll(const void* buffer, int64_t count) {
  if (count < 0 || Write(buffer, count) != count) {
    if (FWriteError == 0) FWriteError = count < 0 ? EINVAL : EIO;
    const int error = FWriteError;
    Discard();
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
}

void TReplacingFileStream::Commit() {
  int error = FHandle < 0 ? EBADF : FWriteError;
  if (error == 0) {
    while (fsync(FHandle) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  if (error == 0) {
    error = CloseReportingError(FHandle);
    FHandle = -1;
  }
  if (error != 0) {
    Discard();
    throw EWriteError(FileWriteErrorMessage(FFileName, error));
  }
  if (rename(FTemporaryName.c_str(), FFileName.c_str()) != 0) {
    error = errno;
    Discard();
    throw EFCreateError(FileCreateErrorMessage(FFileName, error));
  }
  FCommitted = true;
  SyncDirectory(DirectoryOf(FFileName));
}
