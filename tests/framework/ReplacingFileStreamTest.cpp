/*
 * Checks that TReplacingFileStream collects new content in a temporary and puts it under the final
 * name only on Commit. Nearly all cases run for both kinds of temporary, since an unnamed one and
 * a named one reach the final name by different routes but must give the same result. After each
 * run the directory listing is compared as well as the file, so a forgotten temporary counts as a
 * failure. The cases cover the attributes carried over from an old file, links in the target's
 * place, and failures on creation, on commit and part-way through a write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/Errors.h"
#include "framework/LeftoverTemporaries.h"
#include "framework/Messages.h"
#include "framework/ReplacingFileStream.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using Names = std::vector<std::string>;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The first kind is a preference: where the file system cannot make unnamed files, it falls back
// to a named temporary.
constexpr TTemporaryKind kKinds[] = {TTemporaryKind::tkUnnamedWherePossible,
                                     TTemporaryKind::tkNamed};

const char* KindLabel(TTemporaryKind kind) {
  return kind == TTemporaryKind::tkNamed ? "named temporary" : "unnamed temporary";
}

// The directory holds the names expected and, beside them, that many temporaries.
bool HoldsBesideTemporaries(const TTemporaryDirectory& directory, const Names& expected,
                            size_t temporaries) {
  // The loop counts only temporaries, so an expected name that is absent goes unnoticed until the
  // sizes are compared at the end. With one expected name and one temporary, the listing must have
  // exactly 2 entries.
  size_t seen = 0;
  for (const std::string& entry : directory.Entries()) {
    if (std::find(expected.begin(), expected.end(), entry) != expected.end()) continue;
    // rfind from position 0 can match only at the start, so this is a prefix test. An entry that
    // is neither expected nor shaped like a temporary fails the check at once.
    if (entry.rfind(".picnote-", 0) != 0 || !entry.ends_with(".tmp")) return false;
    ++seen;
  }
  return seen == temporaries && directory.Entries().size() == expected.size() + temporaries;
}

TEST(ReplacingFileStreamTest, ReplacesTheFileOnlyOnCommit) {
  for (const TTemporaryKind kind : kKinds) {
    for (const bool oldFile : {true, false}) {
      TTemporaryDirectory directory;
      const std::string name = directory / "aaa.dat";
      if (oldFile) WriteFileBytes(name, Bytes("old"));
      // What the directory must show until Commit: the old file if there was one, otherwise
      // nothing under the final name.
      const Names before = oldFile ? Names{"aaa.dat"} : Names{};
      {
        TReplacingFileStream stream(name, kind);
        stream.WriteAll("new contents", 12);
        EXPECT_EQ(stream.Position(), 12);
        if (oldFile) {
          EXPECT_EQ(ReadFileBytes(name), Bytes("old"));
        }
        // Only the fallback shows its temporary while the stream is open.
        const bool unnamed = kind != TTemporaryKind::tkNamed && directory.MakesUnnamedFiles();
        // The kind asked for is not enough to predict this, as it also depends on the file system
        // beneath the directory.
        EXPECT_EQ(stream.IsUnnamed(), unnamed) << KindLabel(kind);
        EXPECT_TRUE(HoldsBesideTemporaries(directory, before, unnamed ? 0 : 1)) << KindLabel(kind);
        stream.Commit();
      }
      // Checked after the stream is destroyed, so its destructor must neither undo the commit nor
      // leave anything behind.
      EXPECT_EQ(ReadFileBytes(name), Bytes("new contents")) << KindLabel(kind);
      EXPECT_EQ(directory.Entries(), Names{"aaa.dat"}) << KindLabel(kind);
    }
  }
}

TEST(ReplacingFileStreamTest, AnUncommittedStreamLeavesNoTrace) {
  // In the one-line blocks below, the stream is an unnamed object that dies at the end of its
  // statement, without a Commit. The first runs with no old file, the second over an existing one.
  for (const TTemporaryKind kind : kKinds) {
    TTemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    { TReplacingFileStream(name, kind).WriteAll("lost", 4); }
    EXPECT_TRUE(directory.Entries().empty()) << KindLabel(kind);

    WriteFileBytes(name, Bytes("old"));
    { TReplacingFileStream(name, kind).WriteAll("lost", 4); }
    EXPECT_EQ(ReadFileBytes(name), Bytes("old")) << KindLabel(kind);
    EXPECT_EQ(directory.Entries(), Names{"aaa.dat"}) << KindLabel(kind);
  }
}

TEST(ReplacingFileStreamTest, TheNewFileKeepsTheOldFilesModeOrGetsAFreshFilesOne) {
  // Lies outside the 07777 permission bits, so it cannot be mistaken for an old mode. Zero would
  // not do, because 0000 is one of the cases.
  constexpr mode_t kNoOldFile = 01000000;
  // Without an old file the mode is 0666 less the mask: 022 gives 0644, 077 gives 0600. With an
  // old file the mask plays no part, so 0640 under 077 stays 0640, and only the lower nine bits
  // are kept, so 04755 becomes 0755.
  const struct {
    mode_t old;
    mode_t mask;
    mode_t mode;
  } cases[] = {
      {kNoOldFile, 022, 0644}, {kNoOldFile, 077, 0600}, {kNoOldFile, 002, 0664}, {0600, 022, 0600},
      {0640, 077, 0640},       {0444, 002, 0444},       {0000, 022, 0000},       {0604, 022, 0604},
      {04755, 022, 0755},  // set-user-ID is not handed to new content
      {03775, 022, 0775},  // nor set-group-ID or sticky
  };
  for (const TTemporaryKind kind : kKinds) {
    for (const auto& c : cases) {
      TTemporaryDirectory directory;
      const std::string name = directory / "aaa.dat";
      if (c.old != kNoOldFile) {
        WriteFileBytes(name, Bytes("old"));
        // chmod ignores the umask, so the old file has exactly the mode of the case.
        ASSERT_EQ(chmod(name.c_str(), c.old), 0);
      }
      // The mask belongs to the whole process, so it is set only around the stream and put back
      // before the checks.
      const mode_t previous = umask(c.mask);
      {
        TReplacingFileStream stream(name, kind);
        stream.WriteAll("new", 3);
        stream.Commit();
      }
      umask(previous);
      struct stat status {};
      ASSERT_EQ(stat(name.c_str(), &status), 0);
      // Masked with 07777, not 0777, so that a set-user-ID, set-group-ID or sticky bit carried
      // over would show.
      EXPECT_EQ(status.st_mode & 07777, c.mode)
          << std::oct << c.old << " " << c.mask << ", " << KindLabel(kind);
    }
  }
}

TEST(ReplacingFileStreamTest, TheNewFileKeepsTheOldFilesOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  // Plain numbers: chown needs no account or group to exist for them. They differ from each other
  // so that swapped arguments would be noticed.
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  for (const TTemporaryKind kind : kKinds) {
    TTemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    WriteFileBytes(name, Bytes("old"));
    ASSERT_EQ(chown(name.c_str(), kOwner, kGroup), 0);
    // Group-readable but closed to others, so the mode checked below differs from the 0644 a fresh
    // file gets under the common mask 022.
    ASSERT_EQ(chmod(name.c_str(), 0640), 0);
    {
      TReplacingFileStream stream(name, kind);
      stream.WriteAll("new", 3);
      stream.Commit();
    }
    struct stat status {};
    ASSERT_EQ(stat(name.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kOwner) << KindLabel(kind);
    EXPECT_EQ(status.st_gid, kGroup) << KindLabel(kind);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << KindLabel(kind);
    EXPECT_EQ(ReadFileBytes(name), Bytes("new")) << KindLabel(kind);
  }
}

TEST(ReplacingFileStreamTest, ReplacesALinkRatherThanItsTarget) {
  for (const TTemporaryKind kind : kKinds) {
    // A hard link is split: the file's other name keeps the old content.
    {
      TTemporaryDirectory directory;
      const std::string other = directory / "other";
      const std::string name = directory / "aaa.dat";
      WriteFileBytes(other, Bytes("old"));
      std::filesystem::create_hard_link(other, name);
      TReplacingFileStream stream(name, kind);
      stream.WriteAll("new", 3);
      stream.Commit();
      // The stream is still open here, so the new content must be in place when Commit returns,
      // not only after destruction.
      EXPECT_EQ(ReadFileBytes(name), Bytes("new")) << KindLabel(kind);
      EXPECT_EQ(ReadFileBytes(other), Bytes("old")) << KindLabel(kind);
      // The count falls from 2 to 1 because the final name now leads to a file of its own.
      EXPECT_EQ(std::filesystem::hard_link_count(other), 1u) << KindLabel(kind);
    }
    // A dangling link is the case where following it would create the missing target instead of
    // replacing the link.
    for (const bool dangling : {false, true}) {
      TTemporaryDirectory directory;
      const std::string target = directory / "target";
      const std::string name = directory / "aaa.dat";
      if (!dangling) WriteFileBytes(target, Bytes("target"));
      std::filesystem::create_symlink(target, name);
      {
        TReplacingFileStream stream(name, kind);
        stream.WriteAll("new", 3);
        stream.Commit();
      }
      EXPECT_FALSE(std::filesystem::is_symlink(name)) << KindLabel(kind) << dangling;
      EXPECT_EQ(ReadFileBytes(name), Bytes("new")) << KindLabel(kind) << dangling;
      // The dangling case must end with aaa.dat alone; a second entry would mean that the target
      // had been created or a temporary left.
      EXPECT_EQ(directory.Entries().size(), dangling ? 1u : 2u) << KindLabel(kind);
      if (!dangling) {
        EXPECT_EQ(ReadFileBytes(target), Bytes("target")) << KindLabel(kind);
      }
    }
  }
}

TEST(ReplacingFileStreamTest, ACreationFailureNamesTheFileNotTheTemporary) {
  TTemporaryDirectory directory;
  WriteFileBytes(directory / "plain", Bytes("x"));
  // The first path runs through a regular file, the second through a directory that does not
  // exist, so the system gives a different reason for each. The message must carry the name the
  // caller passed.
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {directory / "plain/aaa.dat", "Not a directory"},
      {directory / "absent/aaa.dat", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      TReplacingFileStream stream(c.name);
      ADD_FAILURE() << c.name << " was created";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "ファイル \"" + c.name + "\" を作成できません。" + c.reason);
    }
  }
  EXPECT_EQ(directory.Entries(), Names{"plain"});
}

TEST(ReplacingFileStreamTest, AFileThatCannotBeReplacedKeepsItsPlaceAndTheTemporaryGoes) {
  for (const TTemporaryKind kind : kKinds) {
    TTemporaryDirectory directory;
    const std::string name = directory / "aaa.dat";
    // The stream can be opened on a name held by a directory; the refusal comes at Commit. The
    // file inside shows that the directory was not emptied to make way.
    std::filesystem::create_directory(name);
    WriteFileBytes(directory / "aaa.dat/inside", Bytes("kept"));
    TReplacingFileStream stream(name, kind);
    stream.WriteAll("new", 3);
    try {
      stream.Commit();
      ADD_FAILURE() << "a directory was replaced by a file, " << KindLabel(kind);
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), FileCreateErrorMessage(name, EISDIR)) << KindLabel(kind);
    }
    // The stream has not been destroyed yet, so a failed Commit must itself have removed the
    // temporary.
    EXPECT_EQ(directory.Entries(), Names{"aaa.dat"}) << KindLabel(kind);
    EXPECT_EQ(ReadFileBytes(directory / "aaa.dat/inside"), Bytes("kept")) << KindLabel(kind);
  }
}

TEST(ReplacingFileStreamTest, AWriteFailingPartWayKeepsTheOldFile) {
  // Two ways to meet the same failure: WriteAll throws by itself, while Write only returns a short
  // count and the error must then come from Commit.
  enum class Use { WriteAll, WriteThenCommit };
  for (const TTemporaryKind kind : kKinds) {
    for (const bool oldFile : {true, false}) {
      for (const Use use : {Use::WriteAll, Use::WriteThenCommit}) {
        TTemporaryDirectory directory;
        const std::string name = directory / "aaa.dat";
        const std::vector<uint8_t> old = Bytes("the old data file");
        if (oldFile) WriteFileBytes(name, old);
        // Built in the parent, outside the limit, and compared inside the child, where the
        // exception is caught.
        const std::string expected = FileWriteErrorMessage(name, EFBIG);
        const std::string bytes(64, 'n');

        // Exit codes: 0 the expected error, 1 no error, 2 another message.
        const int outcome = RunWithFileSizeLimit(10, [&] {
          TReplacingFileStream stream(name, kind);
          try {
            if (use == Use::WriteAll) {
              stream.WriteAll(bytes.data(), static_cast<int64_t>(bytes.size()));
            } else {
              // Of the 64 bytes only the 10 below the limit fit. Another count ends the child with
              // code 3, apart from the codes listed above.
              if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) != 10) return 3;
              stream.Commit();
            }
          } catch (const EWriteError& error) {
            return error.Message() == expected ? 0 : 2;
          }
          return 1;
        });
        const std::string label = std::string(KindLabel(kind)) + (oldFile ? ", old file" : "") +
                                  (use == Use::WriteAll ? ", WriteAll" : ", Commit");
        EXPECT_EQ(outcome, 0) << label;
        // Returning from the work destroys the stream in the child, so by now the temporary must
        // be gone and only an old file may remain.
        EXPECT_EQ(directory.Entries(), oldFile ? Names{"aaa.dat"} : Names{}) << label;
        if (oldFile) {
          // The old content is longer than the 10 bytes that got through, so even a partial
          // overwrite would be seen.
          EXPECT_EQ(ReadFileBytes(name), old) << label;
        }
      }
    }
  }
}

}  // namespace
