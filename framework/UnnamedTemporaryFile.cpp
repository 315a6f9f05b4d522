#include "framework/UnnamedTemporaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "system/PosixIo.h"

std::string ProcPathOf(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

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
