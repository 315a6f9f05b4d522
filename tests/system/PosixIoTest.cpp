// Whole transfers on a descriptor: pieces that arrive slowly and calls interrupted by
// signals still move every byte.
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

#include "system/PosixIo.h"
#include "tests/framework/TemporaryDirectory.h"

namespace {

// Opening a FIFO waits for the other end, and the alarms interrupt that wait too.
int OpenRetrying(const std::string& name, int flags) {
  int handle = -1;
  do {
    handle = open(name.c_str(), flags | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  return handle;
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

TEST(PosixIoTest, ReadAndWriteGoOnAfterPartialAndInterruptedTransfers) {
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
    const int handle = OpenRetrying(pipeName, O_RDONLY);
    ASSERT_GE(handle, 0);
    char buffer[64] = {};
    const TIoResult result = ReadFully(handle, buffer, sizeof buffer);
    close(handle);
    writer.join();
    EXPECT_EQ(result.Error, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(result.Count)), "first-second-third");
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
    TIoResult result;
    {
      const RepeatedInterrupts interrupts;
      const int handle = OpenRetrying(pipeName, O_WRONLY);
      ASSERT_GE(handle, 0);
      result = WriteFully(handle, bytes.data(), static_cast<int64_t>(bytes.size()));
      close(handle);
    }
    reader.join();
    EXPECT_EQ(result.Error, 0);
    EXPECT_EQ(result.Count, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(received, bytes);
  }
}

}  // namespace
