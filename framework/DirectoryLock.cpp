#include "framework/DirectoryLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "framework/Errors.h"
#include "framework/FairRecordLock.h"
#include "system/PosixIo.h"

namespace {

// Never follows a link (another user's link would make it create or lock a file of
// theirs) and never waits on a FIFO of that name; only a regular file is taken.
int OpenLockFile(const std::string& lockFile, int access, int& error) {
  const int handle = RetryInterrupted([&] {
    return open(lockFile.c_str(), access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  });
  if (handle < 0) {
    error = errno;
    return -1;
  }
  struct stat status {};
  if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close(handle);
    return -1;
  }
  return handle;
}

// What the folder refuses (a folder missing or read-only, no permission, a full disk) it
// refuses the data file too, and is told as for the data file; the lock file itself is
// named only when it is the fault.
std::string LockFileReason(const std::string& lockFile, int error) {
  const bool lockFileAtFault = error == ELOOP || error == EISDIR || error == EINVAL ||
                               error == ENXIO || error == ENOLCK || error == EOPNOTSUPP;
  if (!lockFileAtFault) return SystemErrorText(error);
  return "ロックファイル " + ExpandFileName(lockFile) + " を使えません。" + SystemErrorText(error);
}

}  // namespace

std::string DirectoryOf(const std::string& fileName) {
  const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string LockFileOf(const std::string& fileName) {
  const std::string name = ".picnote-" + std::to_string(geteuid()) + ".lock";
  return (std::filesystem::path(DirectoryOf(fileName)) / name).string();
}

TDirectoryLock::TDirectoryLock(const std::string& fileName, TLockPurpose purpose) {
  const bool replacing = purpose == TLockPurpose::lpReplace;
  const std::string lockFile = LockFileOf(fileName);
  int error = 0;
  FHandle = OpenLockFile(lockFile, O_RDWR, error);
  // A lock file that exists but cannot be written to still takes a shared lock.
  if (FHandle < 0 && !replacing) FHandle = OpenLockFile(lockFile, O_RDONLY, error);
  if (FHandle < 0) {
    if (!replacing) return;
    throw EFCreateError(FileCreateErrorMessage(fileName, LockFileReason(lockFile, error)));
  }

  // An open-file-description lock belongs to this handle alone, so no other handle of the
  // process releases it by closing the same file.
  error = TakeFairRecordLock(FHandle, replacing ? F_WRLCK : F_RDLCK,
                             DeadlineAfter(kLockWaitMilliseconds));
  if (error == 0) return;
  close(FHandle);
  FHandle = -1;
  if (error == EAGAIN) {
    if (replacing) throw EFCreateError(FileCreateErrorMessage(fileName, kFileInUseReason));
    throw EFOpenError(FileOpenErrorMessage(fileName, kFileInUseReason));
  }
  // A file system without record locks: a save is refused rather than run unguarded.
  if (replacing) {
    throw EFCreateError(FileCreateErrorMessage(fileName, LockFileReason(lockFile, error)));
  }
}

TDirectoryLock::~TDirectoryLock() {
  if (FHandle >= 0) close(FHandle);
}
