#pragma once
// A new version of a file, written beside it and put in its place only when complete.
//
// The bytes go to an unnamed temporary file (O_TMPFILE) in the same directory, so the
// final rename stays on one file system and a process killed while writing leaves nothing
// behind. Commit flushes the data to disk, gives the temporary a name, renames it over the
// file and flushes the directory entry; with no old file the temporary is linked straight
// to the file's name. Where the file system has no unnamed temporaries, a temporary with a
// unique name is used instead, which a killed process leaves behind, as it does when killed
// between naming the unnamed temporary and the rename; RemoveLeftoverTemporaries
// (LeftoverTemporaries.h) clears both away.
//
// Until Commit succeeds, the file named keeps exactly its old content (or stays absent);
// an unfinished or failed stream removes its temporary. The new file keeps the old file's
// permission bits (not set-user-ID, set-group-ID or sticky, which a replaced content
// should not inherit) and its owner and group where the process may set them; with no old
// file it gets the permissions a freshly created file gets under the umask. The old file
// is the one the name leads to; a symbolic link of that name is replaced by the new file,
// not followed, and a hard link is split (its other names keep the old content), as
// deleting the file and creating it anew would.

#include <cstdint>
#include <string>

enum class TTemporaryKind {
  tkUnnamedWherePossible,
  tkNamed,  // the fallback, chosen outright to test it
};

// Only written, from start to end: a save never reads back or resizes what it writes.
class TReplacingFileStream {
 public:
  // Throws EFCreateError naming fileName when the temporary cannot be created.
  explicit TReplacingFileStream(const std::string& fileName,
                                TTemporaryKind kind = TTemporaryKind::tkUnnamedWherePossible);
  ~TReplacingFileStream();
  TReplacingFileStream(const TReplacingFileStream&) = delete;
  TReplacingFileStream& operator=(const TReplacingFileStream&) = delete;

  // Returns the number of bytes moved. A failed write is remembered: Commit then refuses
  // to replace the file.
  int64_t Write(const void* buffer, int64_t count);
  // The number of bytes written so far; -1 when the temporary could not be made.
  int64_t Position() const;

  // Writes every byte or throws EWriteError naming the file with the system's error text.
  void WriteAll(const void* buffer, int64_t count);

  // Throws EWriteError when a write or the flush failed and EFCreateError when the file
  // cannot be replaced; the temporary is removed in both cases.
  void Commit();

  const std::string& FileName() const { return FFileName; }
  // Whether the temporary has no name in the directory until Commit.
  bool IsUnnamed() const { return FUnnamed; }

 private:
  void Discard() noexcept;
  int LinkUnnamed();

  std::string FFileName;
  std::string FDirectory;
  std::string FTemporaryName;  // empty while the temporary has no name
  int FHandle = -1;
  int FWriteError = 0;
  bool FUnnamed = false;
  bool FLinkedAsFile = false;  // linked straight to FFileName, which did not exist
  bool FCommitted = false;
};
