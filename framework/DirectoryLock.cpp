/*
 * Holds an exclusive lock on a file's parent folder from construction until the destructor closes
 * the handle. A lock held elsewhere throws; other failures leave the object without a lock.
 */
#include "framework/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "framework/Errors.h"

std::string DirectoryOf(const std::string& fileName) {
  const std::filesystem::path parent = std::filesystem::path(fileName).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

TDirectoryLock::TDirectoryLock(const std::string& fileName, TLockPurpose purpose) {
  do {
    FHandle = open(DirectoryOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) return;
  int error = 0;
  while (flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  if (error == 0) return;
  // Closed here because a constructor that throws never runs its destructor. The errno value is
  // already saved in error, as close may change it.
  close(FHandle);
  FHandle = -1;
  if (error != EWOULDBLOCK) return;
  if (purpose == TLockPurpose::lpRead) {
    throw EFOpenError(FileOpenErrorMessage(fileName, error));
  }
  throw EFCreateError(FileCreateErrorMessage(fileName, error));
}

TDirectoryLock::~TDirectoryLock() {
  if (FHandle >= 0) close(FHandle);
}
