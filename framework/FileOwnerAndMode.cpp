#include "framework/FileOwnerAndMode.h"

#include <unistd.h>

namespace {

// Set-user-ID, set-group-ID and sticky belong to the old content, not to a file of new
// bytes.
constexpr mode_t kPermissionBits = 0777;

}  // namespace

std::optional<struct stat> OldFileStatus(const std::string& fileName) {
  struct stat status {};
  if (stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status;
}

// The owner first: changing it may clear permission bits that the mode then sets.
void TakeOverOwnerAndMode(int handle, const struct stat& old) {
  // Only root may give a file away; anyone may hand it to a group they belong to. A
  // change refused leaves the file ours, which is as today and no less private.
  if (fchown(handle, old.st_uid, old.st_gid) != 0) (void)!fchown(handle, -1, old.st_gid);
  // The temporary was made 0600; a refusal here keeps it that private.
  (void)!fchmod(handle, old.st_mode & kPermissionBits);
}
