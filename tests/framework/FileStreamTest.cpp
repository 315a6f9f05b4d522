#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/Errors.h"
#include "framework/FileStream.h"
#include "tests/framework/TemporaryDirectory.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class UmaskChange {
 public:
  explicit UmaskChange(mode_t mask) : FPrevious(umask(mask)) {}
  ~UmaskChange() { umask(FPrevious); }

 private:
  mode_t FPrevious;
};

TEST(FileStreamTest, OpenFailureNamesTheFullPathAndTheSystemText) {
  TemporaryDirectory directory;
  const std::string name = directory / "missing.dat";
  try {
    TFileStream stream(name, fmOpenRead | fmShareExclusive);
    FAIL() << "a missing file was opened";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "ファイル " + name + " は開けません。 No such file or directory ");
  }
}

TEST(FileStreamTest, CreateFailureNamesTheFullPathAndTheSystemText) {
  TemporaryDirectory directory;
  WriteFileBytes(directory / "plain", Bytes("x"));
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {directory / "plain/aaa.dat", "Not a directory"},
      {directory / "absent/aaa.dat", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      TFileStream stream(c.name, fmCreate);
      ADD_FAILURE() << c.name << " was created";
    } catch (const EFCreateError& error) {
      EXPECT_EQ(error.Message(), "ファイル \"" + c.name + "\" を作成できません。" + c.reason);
    }
  }
}

TEST(FileStreamTest, CreateTruncatesAndAppliesTheUmask) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("old contents"));
  chmod(name.c_str(), 0600);
  {
    const UmaskChange mask(027);
    TFileStream stream(name, fmCreate);
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("new", 3);
    stream.SetPosition(0);
    char buffer[3];
    stream.ReadBuffer(buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "new");
  }
  EXPECT_EQ(ReadFileBytes(name), Bytes("new"));
  // An existing file keeps its mode; a new one gets 0666 under the umask.
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  const std::string fresh = directory / "fresh.dat";
  {
    const UmaskChange mask(027);
    TFileStream stream(fresh, fmCreate);
  }
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(FileStreamTest, ReadsSeeksAndSizesAnExistingFile) {
  TemporaryDirectory directory;
  const std::string name = directory / "data";
  WriteFileBytes(name, Bytes("0123456789"));
  TFileStream stream(name, fmOpenRead);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 7);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream.Write("x", 1), 0);  // opened for reading only
  EXPECT_EQ(ReadFileBytes(name), Bytes("0123456789"));
}

TEST(FileStreamTest, ExclusiveOpenRefusesASecondOpenerAndDoesNotTruncateForIt) {
  TemporaryDirectory directory;
  const std::string name = directory / "aaa.dat";
  WriteFileBytes(name, Bytes("kept"));
  {
    TFileStream holder(name, fmOpenRead | fmShareExclusive);
    try {
      TFileStream second(name, fmOpenRead | fmShareExclusive);
      ADD_FAILURE() << "a second exclusive open succeeded";
    } catch (const EFOpenError& error) {
      EXPECT_EQ(error.Message(), FileOpenErrorMessage(name, EWOULDBLOCK));
    }
    EXPECT_THROW(TFileStream(name, fmCreate | fmShareExclusive), EFCreateError);
    EXPECT_EQ(ReadFileBytes(name), Bytes("kept"));
    TFileStream sharing(name, fmOpenRead);  // an opener that asks for no lock is let in
  }
  TFileStream again(name, fmOpenRead | fmShareExclusive);
}

// A handler without SA_RESTART makes every alarm interrupt the blocked read or write.
class RepeatedInterrupts {
 public:
  RepeatedInterrupts() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &FPreviousAction);
    const itimerval timer{{0, 2000}, {0, 2000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  ~RepeatedInterrupts() {
    const itimerval stop{};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &FPreviousAction, nullptr);
  }

 private:
  struct sigaction FPreviousAction {};
};

// The other end of the pipe runs on a thread that never takes the alarm, so the
// interrupts land in the stream under test.
template <typename Work>
std::thread ThreadWithoutAlarms(Work work) {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &alarm, &previous);
  std::thread thread(work);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

TEST(FileStreamTest, ReadAndWriteGoOnAfterPartialAndInterruptedTransfers) {
  using namespace std::chrono_literals;
  TemporaryDirectory directory;
  const std::string pipeName = directory / "pipe";
  ASSERT_EQ(mkfifo(pipeName.c_str(), 0600), 0);

  {  // reading: the data arrives in three pieces with pauses between them
    std::thread writer = ThreadWithoutAlarms([&] {
      const int handle = open(pipeName.c_str(), O_WRONLY);
      for (const char* piece : {"first-", "second-", "third"}) {
        std::this_thread::sleep_for(30ms);
        (void)!write(handle, piece, std::strlen(piece));
      }
      close(handle);
    });
    const RepeatedInterrupts interrupts;
    TFileStream stream(pipeName, fmOpenRead);
    char buffer[64] = {};
    const int64_t count = stream.Read(buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(count)), "first-second-third");
  }

  {  // writing: far more than the pipe holds, drained slowly by the reader
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<uint8_t> received;
    std::thread reader = ThreadWithoutAlarms([&] {
      const int handle = open(pipeName.c_str(), O_RDONLY);
      uint8_t chunk[1 << 16];
      ssize_t count = 0;
      while ((count = read(handle, chunk, sizeof chunk)) > 0) {
        received.insert(received.end(), chunk, chunk + count);
        std::this_thread::sleep_for(1ms);
      }
      close(handle);
    });
    int64_t written = 0;
    {
      const RepeatedInterrupts interrupts;
      TFileStream stream(pipeName, fmOpenWrite);
      written = stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    reader.join();
    EXPECT_EQ(written, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(received, bytes);
  }
}

}  // namespace
