#pragma once
// One reader or writer at a time for the files of a folder: an exclusive advisory lock
// on the folder that holds a file, taken by every picnote that loads or saves a data file
// there, for as long as it reads or replaces it.
//
// The folder, not the file, is locked because a save puts its new file in place by
// rename: a lock on the old file's inode would not stop a save that opens the name after
// the rename (it finds the new, unlocked inode), and two first saves, with no file yet,
// would have nothing to lock at all. The folder keeps its inode through every save.
// Locks are advisory on Linux: only programs that take the same lock are kept out.

#include <string>

enum class TLockPurpose { lpRead, lpReplace };

class TDirectoryLock {
 public:
  // Locks the folder holding fileName without waiting. When another holder has it, throws
  // EFOpenError (reading) or EFCreateError (replacing) naming fileName with the system's
  // text for EWOULDBLOCK. A folder that cannot be opened or locked at all (no read
  // permission, a file system without locks) is no reason to refuse: the file's own open
  // then reports whatever is wrong with it.
  TDirectoryLock(const std::string& fileName, TLockPurpose purpose);
  ~TDirectoryLock();
  TDirectoryLock(const TDirectoryLock&) = delete;
  TDirectoryLock& operator=(const TDirectoryLock&) = delete;

  bool Held() const { return FHandle >= 0; }

 private:
  int FHandle = -1;
};

// The folder a file name lies in: its parent, or "." for a bare name.
std::string DirectoryOf(const std::string& fileName);
