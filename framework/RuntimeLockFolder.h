#pragma once
// The folder of this user's lock files that no other user can write to: "picnote" in the
// user's runtime folder ($XDG_RUNTIME_DIR, which the login manager makes for the user
// alone, mode 0700, and empties at the last logout).

#include <string>

#include "framework/OwnedHandle.h"

struct TRuntimeLockFolder {
  TOwnedHandle Handle;  // the open folder; none where there is no such folder
  std::string Path;     // its name, for messages
};

// Opens the lock folder, making it if need be. Gives no handle where the runtime folder
// is unset or not absolute, is a link or no folder, is not the user's own or is open to
// anyone else (a mode other than 0700), or where the lock folder cannot be made there.
TRuntimeLockFolder OpenRuntimeLockFolder();
