#include "framework/DirectoryLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "framework/Errors.h"
#include "framework/FairRecordLock.h"
#include "framework/Messages.h"
#include "framework/RuntimeLockFolder.h"
#include "system/PosixIo.h"

namespace {

enum class TLockOutcome {
  loLocked,
  loInUse,          // held by another picnote of this user until the deadline
  loOthers,         // another user's file in its place: never used
  loLockFileFault,  // a file of this user's in its place that cannot be used
  loFolderFault,    // nothing in its place and the folder refuses to make it
};

struct TLockResult {
  TLockOutcome Outcome;
  int Error = 0;
  TOwnedHandle Handle;
};

TLockResult Unlocked(TLockOutcome outcome, int error) { return {outcome, error, TOwnedHandle()}; }

bool OwnedByOthers(const struct stat& status) { return status.st_uid != geteuid(); }

// Never follows a link (another user's link would make it create or lock a file of
// theirs) and never waits on a FIFO of that name.
TOwnedHandle OpenLockFile(int folder, const std::string& name, bool replacing) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  TOwnedHandle handle(RetryInterrupted(
      [&] { return openat(folder, name.c_str(), O_RDWR | O_CREAT | kFlags, 0600); }));
  // A lock file that exists but cannot be written to still takes a shared lock.
  if (!handle && !replacing) {
    const int error = errno;
    handle = TOwnedHandle(
        RetryInterrupted([&] { return openat(folder, name.c_str(), O_RDONLY | kFlags); }));
    if (!handle) errno = error;
  }
  return handle;
}

// Takes the lock on the lock file name in folder. Only a regular file of this user's is
// locked; whose the file is decides whether a fault is the lock file's or the folder's.
TLockResult LockIn(int folder, const std::string& name, bool replacing, const timespec& deadline) {
  TOwnedHandle handle = OpenLockFile(folder, name, replacing);
  struct stat status {};
  if (!handle) {
    const int error = errno;
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return Unlocked(TLockOutcome::loFolderFault, error);
    }
    return Unlocked(OwnedByOthers(status) ? TLockOutcome::loOthers : TLockOutcome::loLockFileFault,
                    error);
  }
  if (fstat(handle.Get(), &status) != 0) return Unlocked(TLockOutcome::loLockFileFault, errno);
  if (OwnedByOthers(status)) return Unlocked(TLockOutcome::loOthers, EACCES);
  if (!S_ISREG(status.st_mode)) {
    return Unlocked(TLockOutcome::loLockFileFault, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  // Made private again: while others may open it, they may hold it.
  if ((status.st_mode & 077) != 0) fchmod(handle.Get(), 0600);
  const int error = TakeFairRecordLock(handle.Get(), replacing ? F_WRLCK : F_RDLCK, deadline);
  if (error == EAGAIN) return Unlocked(TLockOutcome::loInUse, error);
  if (error != 0) return Unlocked(TLockOutcome::loLockFileFault, error);
  return {TLockOutcome::loLocked, 0, std::move(handle)};
}

[[noreturn]] void ThrowInUse(const std::string& fileName, bool replacing) {
  if (replacing) throw EFCreateError(FileCreateErrorMessage(fileName, kFileInUseReason));
  throw EFOpenError(FileOpenErrorMessage(fileName, kFileInUseReason));
}

std::string RuntimeLockFileName(int folder) {
  struct stat status {};
  if (fstat(folder, &status) != 0) return {};
  return std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + ".lock";
}

}  // namespace

std::string DirectoryOf(const std::string& fileName) {
  const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

std::string LockFileOf(const std::string& fileName) {
  return (std::filesystem::path(DirectoryOf(fileName)) / ".picnote-").string() +
         std::to_string(geteuid()) + ".lock";
}

TDirectoryLock::TDirectoryLock(const std::string& fileName, TLockPurpose purpose) {
  const bool replacing = purpose == TLockPurpose::lpReplace;
  const timespec deadline = DeadlineAfter(kLockWaitMilliseconds);
  // Both lock files are found from one opening of the folder, so they lock the same one.
  const TOwnedHandle folder(RetryInterrupted(
      [&] { return open(DirectoryOf(fileName).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!folder) {
    if (!replacing) return;
    throw EFCreateError(FileCreateErrorMessage(fileName, errno));
  }

  const TRuntimeLockFolder runtime = OpenRuntimeLockFolder();
  const std::string runtimeName = runtime.Handle ? RuntimeLockFileName(folder.Get()) : "";
  if (!runtimeName.empty()) {
    TLockResult result = LockIn(runtime.Handle.Get(), runtimeName, replacing, deadline);
    if (result.Outcome == TLockOutcome::loInUse) ThrowInUse(fileName, replacing);
    if (result.Outcome != TLockOutcome::loLocked) {
      // Only this user (or root) makes anything there: every fault is the lock file's.
      if (!replacing) return;
      const std::string lockFile = runtime.Path + "/" + runtimeName;
      throw EFCreateError(FileCreateErrorMessage(fileName, LockFileReason(lockFile, result.Error)));
    }
    FRuntimeLock = std::move(result.Handle);
  }

  const std::string folderName = std::filesystem::path(LockFileOf(fileName)).filename().string();
  TLockResult result = LockIn(folder.Get(), folderName, replacing, deadline);
  switch (result.Outcome) {
    case TLockOutcome::loLocked:
      FFolderLock = std::move(result.Handle);
      return;
    case TLockOutcome::loInUse:
      ThrowInUse(fileName, replacing);
    case TLockOutcome::loOthers:
      return;
    case TLockOutcome::loLockFileFault:
    case TLockOutcome::loFolderFault:
      if (FRuntimeLock || !replacing) return;
      break;
  }
  // What the folder refuses (a folder missing or read-only, no permission, a full disk) it
  // refuses the data file too, and is told as for the data file.
  const std::string reason = result.Outcome == TLockOutcome::loFolderFault
                                 ? SystemErrorText(result.Error)
                                 : LockFileReason(LockFileOf(fileName), result.Error);
  throw EFCreateError(FileCreateErrorMessage(fileName, reason));
}
