/*
 * Checks that a lock taken through a file name covers the folder holding that file, and what a
 * rival gets. The test process keeps a lock in scope while a forked child tries for the same
 * folder; the child compares the exception's type and text and hands the verdict back as its exit
 * code. A lock lasts as long as its object, so the scopes decide when the folder is free again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "tests/framework/ChildProcess.h"
#include "tests/framework/TemporaryDirectory.h"

namespace {

TEST(DirectoryLockTest, ASecondHolderOfTheFolderIsRefusedWithTheErrorOfItsPurpose) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  const std::string other = directory / "other.dat";  // the folder, not the name, is locked
  {
    const TDirectoryLock held(name, TLockPurpose::lpReplace);
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(
        ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(other, EWOULDBLOCK),
                                         [&] { TDirectoryLock(other, TLockPurpose::lpRead); }),
        eoExpectedError);
    // The purpose picks the exception: lpRead is refused with EFOpenError, lpReplace with
    // EFCreateError.
    EXPECT_EQ(
        ErrorOutcomeInChild<EFCreateError>(FileCreateErrorMessage(name, EWOULDBLOCK),
                                           [&] { TDirectoryLock(name, TLockPurpose::lpReplace); }),
        eoExpectedError);
  }
  // Released with its holder.
  EXPECT_EQ(RunInChild([&] { return TDirectoryLock(name, TLockPurpose::lpRead).Held() ? 0 : 1; }),
            0);
}

TEST(DirectoryLockTest, AFolderThatCannotBeOpenedIsLeftToTheFilesOwnOpen) {
  TTemporaryDirectory directory;
  WriteFileBytes(directory / "plain", {'x'});
  // Neither a missing folder nor a plain file in a folder's place makes the constructor throw, so
  // Held is what tells the caller.
  for (const std::string& name : {directory / "absent/aaa.dat", directory / "plain/aaa.dat"}) {
    const TDirectoryLock lock(name, TLockPurpose::lpReplace);
    EXPECT_FALSE(lock.Held()) << name;
  }
}

TEST(DirectoryLockTest, ABareNameLocksTheCurrentFolder) {
  TTemporaryDirectory directory;
  const TCurrentDirectoryChange change(directory.Path());
  const TDirectoryLock held("aaa.dat", TLockPurpose::lpReplace);
  ASSERT_TRUE(held.Held());
  // The holder used a relative name and the rival an absolute one. Both must come down to one
  // folder, and the message for the bare name must carry the full path.
  EXPECT_EQ(ErrorOutcomeInChild<EFCreateError>(
                FileCreateErrorMessage("aaa.dat", EWOULDBLOCK),
                [&] { TDirectoryLock(directory / "aaa.dat", TLockPurpose::lpReplace); }),
            eoExpectedError);
}

}  // namespace
