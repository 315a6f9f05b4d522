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
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/DirectoryLock.h"
#include "framework/Errors.h"
#include "framework/Messages.h"
#include "tests/framework/ChildProcess.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

// Another user than nobody, for a neighbour in a shared folder: any id will do for root.
constexpr uid_t kNeighbourUid = 4242;
constexpr gid_t kNeighbourGid = 4242;

// Sets (or, given nothing, unsets) the runtime folder variable while it lives.
class TRuntimeFolderVariable {
 public:
  explicit TRuntimeFolderVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv(kName)) FOld = old;
    Set(value);
  }
  ~TRuntimeFolderVariable() { Set(FOld); }
  TRuntimeFolderVariable(const TRuntimeFolderVariable&) = delete;
  TRuntimeFolderVariable& operator=(const TRuntimeFolderVariable&) = delete;

  static void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(kName, value->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "XDG_RUNTIME_DIR";
  std::optional<std::string> FOld;
};

// Every case says whether it has a runtime folder: by default it has none.
class DirectoryLockTest : public testing::Test {
 protected:
  TRuntimeFolderVariable FNoRuntimeFolder{std::nullopt};
};

// A runtime folder as the login manager makes it: the user's own, mode 0700.
class TRuntimeFolder {
 public:
  explicit TRuntimeFolder(uid_t owner = geteuid(), gid_t group = getegid()) {
    chmod(FParent.Path().c_str(), 0755);
    std::filesystem::create_directory(FPath);
    chmod(FPath.c_str(), 0700);
    (void)!chown(FPath.c_str(), owner, group);
  }
  const std::string& Path() const { return FPath; }
  // Where the lock of the folder holding fileName lives.
  std::string LockFileFor(const std::string& fileName) const {
    struct stat status {};
    stat(DirectoryOf(fileName).c_str(), &status);
    return FPath + "/picnote/" + std::to_string(status.st_dev) + "-" +
           std::to_string(status.st_ino) + ".lock";
  }

 private:
  TTemporaryDirectory FParent;
  std::string FPath = FParent / "run";
};

// The outcome of a lock taken in a child: 0 held, 1 taken unlocked, 2 in use, 3 another
// error (printed).
int LockOutcome(const std::string& fileName, TLockPurpose purpose) {
  try {
    return TDirectoryLock(fileName, purpose).Held() ? 0 : 1;
  } catch (const EStreamError& error) {
    const bool replacing = purpose == TLockPurpose::lpReplace;
    if (error.Message() == (replacing ? FileCreateErrorMessage(fileName, kFileInUseReason)
                                      : FileOpenErrorMessage(fileName, kFileInUseReason))) {
      return 2;
    }
    std::fprintf(stderr, "got: %s\n", error.what());
    return 3;
  }
}

// A child that runs work(hold), where work calls hold(ready) once it has set up what it
// holds: ready goes to the parent through a pipe, and hold returns once the parent closes
// its end of a second pipe (or after holdMilliseconds when that is not negative).
class TPausedChild {
 public:
  template <typename Work>
  explicit TPausedChild(Work work, int holdMilliseconds = -1) {
    if (pipe(FReady) != 0 || pipe(FRelease) != 0) return;
    FChild = StartChild([&] {
      close(FReady[0]);
      close(FRelease[1]);
      bool told = false;
      const auto hold = [&](bool ready) {
        const char state = ready ? 'y' : 'n';
        told = write(FReady[1], &state, 1) == 1;
        if (!told) return;
        if (holdMilliseconds >= 0) {
          usleep(static_cast<useconds_t>(holdMilliseconds) * 1000);
        } else {
          char ignored = 0;
          (void)!read(FRelease[0], &ignored, 1);
        }
      };
      const int code = work(hold);
      return told || code != 0 ? code : 1;
    });
    close(FReady[1]);
    close(FRelease[0]);
  }
  ~TPausedChild() { Release(); }
  TPausedChild(const TPausedChild&) = delete;
  TPausedChild& operator=(const TPausedChild&) = delete;

  // Whether the child told it was ready.
  bool Ready() {
    char ready = 0;
    return read(FReady[0], &ready, 1) == 1 && ready == 'y';
  }
  // Lets the child go on and returns its exit code.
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

// A child that takes the lock, says so and holds it as TPausedChild does.
class THolderChild : public TPausedChild {
 public:
  THolderChild(const std::string& fileName, TLockPurpose purpose, int holdMilliseconds = -1)
      : TPausedChild(
            [&](const auto& hold) {
              const TDirectoryLock lock(fileName, purpose);
              hold(lock.Held());
              return 0;
            },
            holdMilliseconds) {}

  // Whether the child took the lock.
  bool Held() { return Ready(); }
};

TEST_F(DirectoryLockTest, LoadsShareTheLockWhileASaveIsRefusedWithTheInUseError) {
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

TEST_F(DirectoryLockTest, ASaveShutsOutLoadsUntilItEnds) {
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

TEST_F(DirectoryLockTest, TheLockFileIsTheUsersOwnAndNoLinkIsFollowed) {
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

TEST_F(DirectoryLockTest, AFolderWhereNoLockCanBeTakenRefusesTheSaveOnly) {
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

TEST_F(DirectoryLockTest, ABareNameLocksTheCurrentFolder) {
  TTemporaryDirectory directory;
  const TCurrentDirectoryChange change(directory.Path());
  const TDirectoryLock held("aaa.dat", TLockPurpose::lpReplace);
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(ErrorOutcomeInChild<EFCreateError>(
                FileCreateErrorMessage("aaa.dat", kFileInUseReason),
                [&] { TDirectoryLock(directory / "aaa.dat", TLockPurpose::lpReplace); }),
            eoExpectedError);
}

TEST_F(DirectoryLockTest, NoOtherUserCanHoldTheLockOrBeShutOutByIt) {
  if (!CanRunAsNobody()) {
    GTEST_SKIP() << "needs root, to act as the user nobody";
  }
  TTemporaryDirectory directory;
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);  // shared
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, {'x'});
  chmod(name.c_str(), 0644);
  { const TDirectoryLock lock(name, TLockPurpose::lpRead); }  // the lock file exists

  // Everything another user might lock, held while this process saves and loads.
  TPausedChild other([&](const auto& hold) {
    const passwd* nobody = getpwnam("nobody");
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return 125;
    const int folder = open(directory.Path().c_str(), O_RDONLY | O_DIRECTORY);
    const int file = open(name.c_str(), O_RDONLY);
    const bool lockedFolder = folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) == 0;
    const bool lockedFile = file >= 0 && flock(file, LOCK_EX | LOCK_NB) == 0;
    const bool openedOurs = open(LockFileOf(name).c_str(), O_RDONLY) >= 0;
    // Their own picnote in the same folder takes a lock file of its own.
    const TDirectoryLock theirs(name, TLockPurpose::lpReplace);
    hold(lockedFolder && lockedFile && !openedOurs && theirs.Held());
    return 0;
  });
  EXPECT_TRUE(other.Ready());
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpReplace).Held());
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpRead).Held());
  EXPECT_EQ(other.Release(), 0);
}

TEST_F(DirectoryLockTest, AFolderOfWritingAndSearchingOnlyStillLocks) {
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

TEST_F(DirectoryLockTest, AnotherUsersFileInTheLockFilesPlaceNeitherBlocksNorServes) {
  if (!CanRunAsNobody()) {
    GTEST_SKIP() << "needs root, to act as the user nobody and a neighbour";
  }
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // What a neighbour may leave in a shared folder under the name of nobody's lock file.
  enum TPlanted { ptPrivate, ptOpenAndHeld, ptLink };
  const struct {
    TPlanted planted;
    const char* label;
  } cases[] = {
      {ptPrivate, "a file of mode 0644"},
      {ptOpenAndHeld, "a file of mode 0666, locked"},
      {ptLink, "a link to a file of nobody's"},
  };
  for (const bool withRuntimeFolder : {false, true}) {
    for (const auto& c : cases) {
      const std::string label =
          std::string(c.label) + (withRuntimeFolder ? ", runtime folder" : ", no runtime folder");
      TTemporaryDirectory directory;
      ASSERT_EQ(chmod(directory.Path().c_str(), 01777), 0);
      const std::string name = directory / "aaa.dat";
      const std::string planted = directory / (".picnote-" + std::to_string(uid) + ".lock");
      const std::string nobodysFile = directory / "nobodys";
      WriteFileBytes(nobodysFile, {'x'});
      ASSERT_EQ(chown(nobodysFile.c_str(), uid, gid), 0);
      const TRuntimeFolder runtime(uid, gid);

      TPausedChild neighbour([&](const auto& hold) {
        if (setgroups(0, nullptr) != 0 || setgid(kNeighbourGid) != 0 ||
            setuid(kNeighbourUid) != 0) {
          return 125;
        }
        bool made = false;
        if (c.planted == ptLink) {
          made = symlink(nobodysFile.c_str(), planted.c_str()) == 0;
        } else {
          const mode_t mode = c.planted == ptPrivate ? 0644 : 0666;
          const int handle = open(planted.c_str(), O_RDWR | O_CREAT, mode);
          struct flock lock {};
          lock.l_type = F_WRLCK;
          made = handle >= 0 && fchmod(handle, mode) == 0 &&
                 (c.planted != ptOpenAndHeld || fcntl(handle, F_OFD_SETLK, &lock) == 0);
        }
        hold(made);
        return 0;
      });
      ASSERT_TRUE(neighbour.Ready()) << label;

      // Nobody saves and loads as if the file were not there; with a runtime folder,
      // nobody's picnotes are still kept apart.
      EXPECT_EQ(RunAsUser(uid, gid,
                          [&] {
                            TRuntimeFolderVariable::Set(
                                withRuntimeFolder ? std::optional(runtime.Path()) : std::nullopt);
                            const int held = withRuntimeFolder ? 0 : 1;
                            if (LockOutcome(name, TLockPurpose::lpReplace) != held) return 1;
                            if (LockOutcome(name, TLockPurpose::lpRead) != held) return 2;
                            if (!withRuntimeFolder || c.planted != ptOpenAndHeld) return 0;
                            THolderChild saving(name, TLockPurpose::lpReplace);
                            if (!saving.Held()) return 3;
                            return RunInChild([&] {
                              return LockOutcome(name, TLockPurpose::lpRead) == 2 ? 0 : 4;
                            });
                          }),
                0)
          << label;
      struct stat status {};
      ASSERT_EQ(lstat(planted.c_str(), &status), 0) << label;
      EXPECT_EQ(status.st_uid, kNeighbourUid) << label;
      if (c.planted != ptLink) {
        EXPECT_EQ(status.st_mode & 0777, c.planted == ptPrivate ? 0644u : 0666u) << label;
      }
      EXPECT_EQ(neighbour.Release(), 0) << label;
    }
  }
}

TEST_F(DirectoryLockTest, TheLockLivesInTheUsersRuntimeFolderWhereThereIsOne) {
  TTemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  const TRuntimeFolder runtime;
  const TRuntimeFolderVariable variable(runtime.Path());
  { const TDirectoryLock lock(name, TLockPurpose::lpReplace); }
  struct stat status {};
  ASSERT_EQ(lstat(runtime.LockFileFor(name).c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_uid, geteuid());
  ASSERT_EQ(lstat((runtime.Path() + "/picnote").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);

  // A picnote with the runtime folder and one without meet, whichever holds the lock.
  for (const bool holderHasIt : {true, false}) {
    TRuntimeFolderVariable::Set(holderHasIt ? std::optional(runtime.Path()) : std::nullopt);
    THolderChild saving(name, TLockPurpose::lpReplace);
    ASSERT_TRUE(saving.Held()) << holderHasIt;
    std::vector<pid_t> waiters;
    for (const bool waiterHasIt : {true, false}) {
      TRuntimeFolderVariable::Set(waiterHasIt ? std::optional(runtime.Path()) : std::nullopt);
      waiters.push_back(StartChild([&] { return LockOutcome(name, TLockPurpose::lpRead); }));
    }
    for (const pid_t waiter : waiters) EXPECT_EQ(WaitForChild(waiter), 2) << holderHasIt;
  }
  TRuntimeFolderVariable::Set(runtime.Path());

  // With a runtime folder, a folder lock file that cannot be used does not stop a save.
  std::filesystem::remove(LockFileOf(name));
  std::filesystem::create_directory(LockFileOf(name));
  EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpReplace).Held());
  std::filesystem::remove(LockFileOf(name));

  // A runtime folder that is not private is not used.
  const TRuntimeFolder good;
  TTemporaryDirectory candidates;
  const std::string open = candidates / "open";
  std::filesystem::create_directory(open);
  chmod(open.c_str(), 0755);
  const std::string link = candidates / "link";
  std::filesystem::create_directory_symlink(good.Path(), link);
  const std::string plain = candidates / "plain";
  WriteFileBytes(plain, {'x'});
  const std::string others = candidates / "others";
  std::filesystem::create_directory(others);
  chmod(others.c_str(), 0700);
  const bool othersIsOthers = chown(others.c_str(), kNeighbourUid, kNeighbourGid) == 0;
  const TCurrentDirectoryChange change(good.Path() + "/..");
  for (const std::string& value : {open, link, plain, others, std::string("run")}) {
    if (value == others && !othersIsOthers) continue;  // only root gives a folder away
    const TRuntimeFolderVariable variable(value);
    // The lock is still taken, in the data file's folder.
    std::filesystem::remove(LockFileOf(name));
    EXPECT_TRUE(TDirectoryLock(name, TLockPurpose::lpReplace).Held()) << value;
    EXPECT_TRUE(std::filesystem::exists(LockFileOf(name))) << value;
    EXPECT_FALSE(std::filesystem::exists(value + "/picnote")) << value;
  }
  EXPECT_FALSE(std::filesystem::exists(good.Path() + "/picnote"));
}

TEST_F(DirectoryLockTest, ALockFileOfTheUsersOwnThatCannotBeOpenedIsNamed) {
  // Root opens any file: a user who may not open the file is needed.
  if (geteuid() == 0 && !CanRunAsNobody()) GTEST_SKIP() << "needs the user nobody under root";
  const auto runAsUser = [](auto work) {
    return geteuid() == 0 ? RunAsNobody(work) : RunInChild(work);
  };
  TTemporaryDirectory directory;
  ASSERT_EQ(chmod(directory.Path().c_str(), 01777), 0);
  const std::string name = directory / "aaa.dat";
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = geteuid() == 0 ? nobody->pw_uid : geteuid();
  const gid_t gid = geteuid() == 0 ? nobody->pw_gid : getegid();
  const TRuntimeFolder runtime(uid, gid);
  enum TClosed { clFolderLockFile, clRuntimeLockFile, clFolderLockFileBesideARuntimeFolder };
  for (const TClosed closed :
       {clFolderLockFile, clRuntimeLockFile, clFolderLockFileBesideARuntimeFolder}) {
    EXPECT_EQ(runAsUser([&] {
                TRuntimeFolderVariable::Set(
                    closed == clFolderLockFile ? std::nullopt : std::optional(runtime.Path()));
                { const TDirectoryLock made(name, TLockPurpose::lpRead); }
                const std::string lockFile =
                    closed == clRuntimeLockFile ? runtime.LockFileFor(name) : LockFileOf(name);
                if (chmod(lockFile.c_str(), 0) != 0) return 10;
                const int outcome = [&] {
                  if (closed == clFolderLockFileBesideARuntimeFolder) {
                    return TDirectoryLock(name, TLockPurpose::lpReplace).Held() ? 0 : 1;
                  }
                  if (TDirectoryLock(name, TLockPurpose::lpRead).Held()) return 2;  // goes on
                  try {
                    TDirectoryLock lock(name, TLockPurpose::lpReplace);
                    return 3;
                  } catch (const EFCreateError& error) {
                    const std::string expected = FileCreateErrorMessage(
                        name, "ロックファイル " + lockFile + " を使えません。Permission denied");
                    if (error.Message() == expected) return 0;
                    std::fprintf(stderr, "got: %s\n", error.what());
                    return 4;
                  }
                }();
                chmod(lockFile.c_str(), 0600);
                return outcome;
              }),
              0)
        << closed;
  }
}

TEST_F(DirectoryLockTest, PicnotesContendingForTheLockEachGetItInTurn) {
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
