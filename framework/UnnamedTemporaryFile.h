#pragma once
// An unnamed temporary file (O_TMPFILE) in a directory, and the path that names it later.

#include <sys/types.h>

#include <string>

// The open file, or -1 where the directory's file system or the kernel has none, or where
// /proc cannot name it.
int OpenUnnamedTemporary(const std::string& directory, mode_t mode);

// The path through which linkat gives the open file a name.
std::string ProcPathOf(int handle);
