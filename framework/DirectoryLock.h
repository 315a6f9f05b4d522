#pragma once
// The lock that keeps every picnote's saves and loads in a folder apart: loads share it
// with loads, a save holds it alone, and a waiter is served in turn (FairRecordLock.h).
// It is a record lock on the folder's lock file, ".picnote-<user id>.lock", which the
// first save or load there creates, private to its user (mode 0600) and never removed, so
// that no other user's process can open it, let alone hold it.
//
// The folder, not the data file, is what is locked because a save puts its new file in
// place by rename: a lock on the old file's inode would not stop a save that opens the
// name after the rename (it finds the new, unlocked inode), and two first saves, with no
// file yet, would have nothing to lock at all. The lock file keeps its inode through every
// save. Locks are advisory on Linux: only programs that take the same lock are kept out.

#include <string>

enum class TLockPurpose { lpRead, lpReplace };

// How long a lock held by another picnote is waited for before the error.
inline constexpr int kLockWaitMilliseconds = 2000;

// The reason given when another picnote holds the lock.
inline constexpr const char* kFileInUseReason = "別のプログラムがこのファイルを使用中です";

class TDirectoryLock {
 public:
  // Locks the folder holding fileName, shared for reading and exclusively for replacing,
  // waiting up to kLockWaitMilliseconds for another holder to let go. When it does not,
  // throws EFOpenError (reading) or EFCreateError (replacing) naming fileName with
  // kFileInUseReason. Replacing needs the lock: when the lock file cannot be created,
  // opened or locked, throws EFCreateError naming fileName with the reason. Reading goes
  // on unlocked in a folder where no lock file can be made (read-only media, say), where
  // nothing of this user's can replace the file either.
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

// The lock file of this user in the folder holding fileName.
std::string LockFileOf(const std::string& fileName);
