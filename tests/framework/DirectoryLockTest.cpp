#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "tests/framework/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// A child that takes the lock, says so through a pipe and holds it until the parent
// closes its end of a second pipe (or for holdMilliseconds when that is not negative).
class THolderChild {
 public:
  THolderChild(const std::string& fileName, TLockPurpose purpose, int holdMilliseconds = -1) {
    if (pipe(FReady) != 0 || pipe(FRelease) != 0) return;
    FChild = StartChild([&] {
      close(FReady[0]);
      close(FRelease[1]);
      const TDirectoryLock lock(fileName, purpose);
      const char held = lock.Held() ? 'y' : 'n';
      if (write(FReady[1], &held, 1) != 1) return 1;
      if (holdMilliseconds >= 0) {
        usleep(static_cast<useconds_t>(holdMilliseconds) * 1000);
      } else {
        char ignored = 0;
        (void)!read(FRelease[0], &ignored, 1);
      }
      return 0;
    });
    close(FReady[1]);
    close(FRelease[0]);
  }
  ~THolderChild() { Release(); }

  // Whether the child took the lock.
  bool Held() {
    char held = 0;
    return read(FReady[0], &held, 1) == 1 && held == 'y';
  }
  int Release() {
    if (FChild < 0) return -1;
    close(FRelease[1]);
    close(FReady[0]);
    const int code = WaitForChild(FChild);
    FChild = -1;
    return code;
  }

 private:
  int FReady[2] = {-1, -1};
  int FRelease[2] = {-1, -1};
  pid_t FChild = -1;
};

TEST(DirectoryLockTest, LoadsShareTheLockWhileASaveIsRefusedWithTheInUseError) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  const std::string other = directory / "other.dat";  // the folder, not the name, is locked
  THolderChild loading(name, TLockPurpose::lpRead);
  ASSERT_TRUE(loading.Held());
  EXPECT_EQ(RunInChild([&] { return TDirectoryLock(other, TLockPurpose::lpRead).Held() ? 0 : 1; }),
            0);
  // Refused at the deadline also on a worker thread that blocks every signal.
  EXPECT_EQ(ErrorOutcomeInChild<EFCreateError>(FileCreateErrorMessage(name, kFileInUseReason),
                                               [&] {
                                                 std::async(std::launch::async, [&] {
                                                   sigset_t all;
                                                   sigfillset(&all);
                                                   pthread_sigmask(SIG_BLOCK, &all, nullptr);
                                                   TDirectoryLock(name, TLockPurpose::lpReplace);
                                                 }).get();
                                               }),
            eoExpectedError);
  EXPECT_EQ(loading.Release(), 0);
  // Released with its holder.
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpReplace).Held());
}

TEST(DirectoryLockTest, ASaveShutsOutLoadsUntilItEnds) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  {
    THolderChild saving(name, TLockPurpose::lpReplace);
    ASSERT_TRUE(saving.Held());
    EXPECT_EQ(ErrorOutcomeInChild<EFOpenError>(FileOpenErrorMessage(name, kFileInUseReason),
                                               [&] { TDirectoryLock(name, TLockPurpose::lpRead); }),
              eoExpectedError);
  }
  // A save that ends within the wait is waited for.
  THolderChild briefSave(name, TLockPurpose::lpReplace, 300);
  ASSERT_TRUE(briefSave.Held());
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpRead).Held());
}

TEST(DirectoryLockTest, TheLockFileIsTheUsersOwnAndNoLinkIsFollowed) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  { const TDirectoryLock lock(name, TLockPurpose::lpRead); }
  struct stat status {};
  ASSERT_EQ(lstat(LockFileOf(name).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());

  // A link in its place is not followed to create or lock a file elsewhere.
  std::filesystem::remove(LockFileOf(name));
  std::filesystem::create_symlink(directory / "elsewhere", LockFileOf(name));
  EXPECT_THROW(TDirectoryLock(name, TLockPurpose::lpReplace), EFCreateError);
  EXPECT_FALSE(TDirectoryLock(name, TLockPurpose::lpRead).Held());
  EXPECT_FALSE(std::filesystem::exists(directory / "elsewhere"));
}

TEST(DirectoryLockTest, AFolderWhereNoLockCanBeTakenRefusesTheSaveOnly) {
  TTemporaryDirectory directory;
  WriteFileBytes(directory / "plain", {'x'});
  for (const std::string& name : {directory / "absent/aaa.dat", directory / "plain/aaa.dat"}) {
    EXPECT_THROW(TDirectoryLock(name, TLockPurpose::lpReplace), EFCreateError) << name;
    EXPECT_FALSE(TDirectoryLock(name, TLockPurpose::lpRead).Held()) << name;
  }
  // A folder that takes no lock file: the reason names it.
  const std::string name = directory / "aaa.dat";
  std::filesystem::create_directory(LockFileOf(name));
  try {
    TDirectoryLock lock(name, TLockPurpose::lpReplace);
    ADD_FAILURE() << "a save went on without the lock";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), FileCreateErrorMessage(name, "ロックファイル " + LockFileOf(name) +
                                                                " を使えません。Is a directory"));
  }
}

TEST(DirectoryLockTest, ABareNameLocksTheCurrentFolder) {
  TTemporaryDirectory directory;
  const TCurrentDirectoryChange change(directory.Path());
  const TDirectoryLock held("aaa.dat", TLockPurpose::lpReplace);
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(ErrorOutcomeInChild<EFCreateError>(
                FileCreateErrorMessage("aaa.dat", kFileInUseReason),
                [&] { TDirectoryLock(directory / "aaa.dat", TLockPurpose::lpReplace); }),
            eoExpectedError);
}

TEST(DirectoryLockTest, NoOtherUserCanHoldTheLockOrBeShutOutByIt) {
  if (!CanRunAsNobody()) {
    GTEST_SKIP() << "needs root, to act as the user nobody";
  }
  TTemporaryDirectory directory;
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);  // shared
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, {'x'});
  chmod(name.c_str(), 0644);
  { const TDirectoryLock lock(name, TLockPurpose::lpRead); }  // the lock file exists

  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // Everything another user might lock, held while this process saves and loads.
  const pid_t other = fork();
  if (other == 0) {
    close(ready[0]);
    close(release[1]);
    const passwd* nobody = getpwnam("nobody");
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(125);
    const int folder = open(directory.Path().c_str(), O_RDONLY | O_DIRECTORY);
    const int file = open(name.c_str(), O_RDONLY);
    const bool lockedFolder = folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) == 0;
    const bool lockedFile = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0;
    const bool openedOurs = open(LockFileOf(name).c_str(), O_RDONLY) >= 0;
    // Their own picnote in the same folder takes a lock file of its own.
    const TDirectoryLock theirs(name, TLockPurpose::lpReplace);
    const char state = lockedFolder && lockedFile && !openedOurs && theirs.Held() ? 'y' : 'n';
    (void)!write(ready[1], &state, 1);
    char ignored = 0;
    (void)!read(release[0], &ignored, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char state = 0;
  ASSERT_EQ(read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'y');
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpReplace).Held());
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpRead).Held());
  close(release[1]);
  EXPECT_EQ(WaitForChild(other), 0);
}

TEST(DirectoryLockTest, AFolderOfWritingAndSearchingOnlyStillLocks) {
  if (!CanRunAsNobody()) {
    GTEST_SKIP() << "needs root, to act as the user nobody (root ignores the folder's mode)";
  }
  TTemporaryDirectory directory;
  const passwd* nobody = getpwnam("nobody");
  ASSERT_EQ(chown(directory.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chmod(directory.Path().c_str(), 0333), 0);
  const std::string name = directory / "aaa.dat";
  // One save holds the lock in a folder it cannot list; a second is refused.
  EXPECT_EQ(RunAsNobody([&] {
              THolderChild saving(name, TLockPurpose::lpReplace);
              if (!saving.Held()) return 1;
              try {
                TDirectoryLock second(name, TLockPurpose::lpReplace);
                return 2;
              } catch (const EFCreateError& error) {
                return error.Message() == FileCreateErrorMessage(name, kFileInUseReason) ? 0 : 3;
              }
            }),
            0);
}

TEST(DirectoryLockTest, PicnotesContendingForTheLockEachGetItInTurn) {
  // Each child saves over and over, holding the lock a while and asking again at once
  // (so that an unfair lock starves some: polling for it, two of six waited out the
  // deadline in every run), on two threads, one of which blocks signals. Served in turn,
  // a waiter waits for the five others' holds, 250 ms (at most 0.8 s was measured).
  constexpr int kChildren = 3;
  constexpr int kThreads = 2;
  constexpr int kRounds = 10;
  constexpr auto kHold = std::chrono::milliseconds(50);
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  std::vector<pid_t> children;
  for (int child = 0; child < kChildren; ++child) {
    children.push_back(StartChild([&] {
      std::vector<std::future<int>> threads;
      for (int thread = 0; thread < kThreads; ++thread) {
        threads.push_back(std::async(std::launch::async, [&, thread] {
          if (thread == 1) {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
          }
          for (int round = 0; round < kRounds; ++round) {
            try {
              const TDirectoryLock lock(name, TLockPurpose::lpReplace);
              std::this_thread::sleep_for(kHold);
            } catch (const EFCreateError&) {
              return 1;
            }
          }
          return 0;
        }));
      }
      int worst = 0;
      for (auto& thread : threads) worst = std::max(worst, thread.get());
      return worst;
    }));
  }
  for (const pid_t child : children) EXPECT_EQ(WaitForChild(child), 0);
}

}  // namespace
