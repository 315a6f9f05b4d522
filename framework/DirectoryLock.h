#pragma once
// The lock that keeps a user's picnotes apart in their saves and loads in one folder:
// loads share it with loads, a save holds it alone, and a waiter is served in turn
// (FairRecordLock.h).
//
// It is a record lock on two files, each taken where it can be, in this order so that no
// two picnotes wait on each other crosswise:
// - the folder's lock file in the user's private runtime folder (RuntimeLockFolder.h),
//   named by the folder's device and inode, "<device>-<inode>.lock", where no other user
//   can make, open or hold it;
// - the folder's own lock file ".picnote-<user id>.lock", which the first save or load
//   there creates, private to its user (mode 0600) and never removed. It is what two
//   picnotes of the user meet on when only one of them has a runtime folder (one started
//   from a shell without $XDG_RUNTIME_DIR, say). It is taken only when it is the user's
//   own: in a shared folder (mode 1777) another user may make a file of that name first,
//   and such a file is never opened for locking, so it can neither block nor deceive.
// With a runtime folder, a folder's own lock file that cannot be used is passed over.
// Without one, and with another user's file in its place, a save goes on unlocked: the
// rename that puts its file in place is atomic, so that loses nothing; only the removal of
// leftover temporaries, which needs the lock, is then left to a later save.
//
// Each user's lock keeps only that user's picnotes apart; different users saving in one
// shared folder each write a whole new file and rename it into place, the last one winning.
//
// The folder, not the data file, is what is locked because a save puts its new file in
// place by rename: a lock on the old file's inode would not stop a save that opens the
// name after the rename (it finds the new, unlocked inode), and two first saves, with no
// file yet, would have nothing to lock at all. Lock files keep their inodes through every
// save. Locks are advisory on Linux: only programs that take the same lock are kept out.

#include <string>

#include "framework/OwnedHandle.h"

enum class TLockPurpose { lpRead, lpReplace };

// How long a lock held by another picnote is waited for before the error.
inline constexpr int kLockWaitMilliseconds = 2000;

class TDirectoryLock {
 public:
  // Locks the folder holding fileName, shared for reading and exclusively for replacing,
  // waiting up to kLockWaitMilliseconds in all for other holders to let go. When they do
  // not, throws EFOpenError (reading) or EFCreateError (replacing) naming fileName with
  // kFileInUseReason. Replacing needs the lock where it can be had: when a lock file of
  // the user's cannot be created, opened or locked, throws EFCreateError naming fileName
  // with the reason (which names the lock file when the fault is the lock file's). Reading
  // goes on unlocked where no lock can be had (read-only media, say), where nothing of
  // this user's can replace the file either.
  TDirectoryLock(const std::string& fileName, TLockPurpose purpose);
  TDirectoryLock(const TDirectoryLock&) = delete;
  TDirectoryLock& operator=(const TDirectoryLock&) = delete;

  // Whether this user's other picnotes are kept out (false for a load or save that goes
  // on unlocked).
  bool Held() const { return FRuntimeLock || FFolderLock; }

 private:
  TOwnedHandle FRuntimeLock;
  TOwnedHandle FFolderLock;
};

// The folder a file name lies in: its parent, or "." for a bare name.
std::string DirectoryOf(const std::string& fileName);

// The lock file of this user in the folder holding fileName.
std::string LockFileOf(const std::string& fileName);
