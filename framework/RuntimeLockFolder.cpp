#include "framework/RuntimeLockFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "system/PosixIo.h"

namespace {

constexpr const char* kLockFolderName = "picnote";

// A folder of this user's, opened without following a final link; with exactMode, one
// that no one else may even enter.
TOwnedHandle OpenOwnFolder(int parent, const char* name, bool exactMode) {
  TOwnedHandle handle(RetryInterrupted(
      [&] { return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
  struct stat status {};
  if (!handle || fstat(handle.Get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != geteuid() || (exactMode && (status.st_mode & 07777) != 0700)) {
    return {};
  }
  return handle;
}

}  // namespace

TRuntimeLockFolder OpenRuntimeLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  const TOwnedHandle runtimeFolder = OpenOwnFolder(AT_FDCWD, runtime, true);
  if (!runtimeFolder) return {};
  // Inside the private runtime folder, no other user reaches it whatever its mode.
  if (mkdirat(runtimeFolder.Get(), kLockFolderName, 0700) != 0 && errno != EEXIST) return {};
  TOwnedHandle lockFolder = OpenOwnFolder(runtimeFolder.Get(), kLockFolderName, false);
  if (!lockFolder) return {};
  return {std::move(lockFolder), std::string(runtime) + "/" + kLockFolderName};
}
