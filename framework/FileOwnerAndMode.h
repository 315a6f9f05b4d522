#pragma once
// What a new version of a file takes over from the old one: its owner, group and
// permission bits.

#include <sys/stat.h>

#include <optional>
#include <string>

// The old file's status when the name leads to a regular file.
std::optional<struct stat> OldFileStatus(const std::string& fileName);

// Gives the file open as handle the owner, group and permission bits of old, as far as
// the process may. Set-user-ID, set-group-ID and sticky are not carried over.
void TakeOverOwnerAndMode(int handle, const struct stat& old);
