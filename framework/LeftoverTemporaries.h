#pragma once
// What a save killed while its temporary had a name leaves behind, cleared by the next.

#include <string>

// Removes the temporaries (named as TemporaryFileNames.h makes them, regular files only)
// that killed saves left in the folder of fileName. Safe only while holding that folder's
// TDirectoryLock for replacing, which every save holds for as long as its temporary has a
// name, so none found then belongs to a save under way.
void RemoveLeftoverTemporaries(const std::string& fileName);
