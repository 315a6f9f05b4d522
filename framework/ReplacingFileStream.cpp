#include "framework/ReplacingFileStream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "system/PosixIo.h"

namespace {

// Enough fresh names that only a directory actively hostile to us exhausts them.
constexpr int kNameAttempts = 100;

// Set-user-ID, set-group-ID and sticky are not carried over: they belong to the old
// content, not to a file of new bytes.
constexpr mode_t kPermissionBits = 0777;

uint64_t RandomValue(int attempt) {
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) == sizeof value) return value;
  // Without the kernel's generator the name need only differ from the ones tried; O_EXCL
  // or linkat, not chance, makes it ours.
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<uint64_t>(ticks) ^ (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^
         static_cast<uint64_t>(attempt);
}

constexpr std::string_view kTemporaryPrefix = ".picnote-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr size_t kTemporaryDigits = 16;

std::string TemporaryNameIn(const std::string& directory, int attempt) {
  const uint64_t value = RandomValue(attempt);
  char name[40];
  std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix.data(),
                static_cast<unsigned long long>(value), kTemporarySuffix.data());
  return (std::filesystem::path(directory) / name).string();
}

bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ProcPathOf(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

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

// The old file's status when the name leads to a regular file.
std::optional<struct stat> OldFileStatus(const std::string& fileName) {
  struct stat status {};
  if (stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status;
}

// An unnamed file can be named only through /proc (linkat with AT_EMPTY_PATH needs a
// capability); without /proc it would be written and then lost, so it is not used.
int OpenUnnamedTemporary(const std::string& directory, mode_t mode) {
  const int handle = RetryInterrupted(
      [&] { return open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
  if (handle < 0) return -1;
  struct stat opened {};
  struct stat viaProc {};
  if (fstat(handle, &opened) != 0 || stat(ProcPathOf(handle).c_str(), &viaProc) != 0 ||
      opened.st_ino != viaProc.st_ino || opened.st_dev != viaProc.st_dev) {
    close(handle);
    return -1;
  }
  return handle;
}

// The owner first: changing it may clear permission bits that the mode then sets.
void TakeOverOwnerAndMode(int handle, const struct stat& old) {
  // Only root may give a file away; anyone may hand it to a group they belong to. A
  // change refused leaves the file ours, which is as today and no less private.
  if (fchown(handle, old.st_uid, old.st_gid) != 0) (void)!fchown(handle, -1, old.st_gid);
  // The temporary was made 0600; a refusal here keeps it that private.
  (void)!fchmod(handle, old.st_mode & kPermissionBits);
}

}  // namespace

void RemoveLeftoverTemporaries(const std::string& fileName) {
  const int directory = open(DirectoryOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(fdopendir(directory), closedir);
  if (!entries) {
    close(directory);
    return;
  }
  // Removing entries while reading the folder may skip or repeat others; the names are
  // gathered first.
  std::vector<std::string> leftovers;
  while (const dirent* entry = readdir(entries.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat status {};
    if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : leftovers) unlinkat(directory, name.c_str(), 0);
}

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
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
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
  if (count < 0 || Write(buffer, count) != count) {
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
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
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
