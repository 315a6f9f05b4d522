#pragma once
// What a save killed while its temporary had a name leaves behind, cleared by the next.

#include <string>

class TDirectoryLock;

// Removes the temporaries (named as TemporaryFileNames.h makes them, regular files of this
// user's only) that killed saves left in the folder of fileName. Safe only under lock, that
// folder's TDirectoryLock for replacing, which every save of this user's holds for as long
// as its temporary has a name, so none found then belongs to a save under way; does
// nothing when the lock is not held. Another user's temporaries are theirs to clear: this
// user's lock does not keep their saves out.
void RemoveLeftoverTemporaries(const TDirectoryLock& lock, const std::string& fileName);
