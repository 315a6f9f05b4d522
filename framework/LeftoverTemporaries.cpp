/*
 * Works in two passes over one open folder: the first collects the names that pass the name, type
 * and owner tests, the second unlinks them; failures are not reported.
 */
#include "framework/LeftoverTemporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "framework/DirectoryLock.h"
#include "framework/TemporaryFileNames.h"

void RemoveLeftoverTemporaries(const TDirectoryLock& lock, const std::string& fileName) {
  if (!lock.Held()) return;
  const int directory = open(DirectoryOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  // Once fdopendir succeeds, closedir closes the descriptor too, so it must not be closed
  // separately.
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
    // A symbolic link is judged itself, fails S_ISREG and stays.
    if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid()) {
      leftovers.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : leftovers) unlinkat(directory, name.c_str(), 0);
}
