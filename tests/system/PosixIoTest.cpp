// Whole transfers on a descriptor: calls interrupted by a signal while they wait on a pipe
// still move every byte. Each signal is sent only once the kernel reports the thread
// asleep inside that very read or write, so every one of them lands in a blocked call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "system/PosixIo.h"

namespace {

std::atomic<int> gInterrupts{0};

// A handler without SA_RESTART: the signal makes the blocked call return early.
class TInterruptHandler {
 public:
  TInterruptHandler() {
    gInterrupts = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { gInterrupts.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &FPreviousAction);
  }
  ~TInterruptHandler() { sigaction(SIGUSR1, &FPreviousAction, nullptr); }
  TInterruptHandler(const TInterruptHandler&) = delete;
  TInterruptHandler& operator=(const TInterruptHandler&) = delete;

 private:
  struct sigaction FPreviousAction {};
};

// What the kernel says the thread is doing: "<call number> <arguments...>" while it sleeps
// in a system call, "running" while it runs; empty when the kernel does not say.
std::string CurrentCall(pid_t thread) {
  std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string line;
  std::getline(file, line);
  return line;
}

// Waits until the thread sleeps in the call on the descriptor, or until it is done;
// false when it never got there.
bool WaitUntilBlockedIn(pid_t thread, long call, int handle, const std::atomic<bool>& done) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "%ld 0x%x ", call, handle);
  while (!done) {
    const std::string current = CurrentCall(thread);
    if (current.empty()) return false;
    if (current.rfind(expected, 0) == 0) return true;
    std::this_thread::yield();
  }
  return false;
}

struct TPipe {
  int Read = -1;
  int Write = -1;
  TPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      Read = ends[0];
      Write = ends[1];
    }
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (Read >= 0) close(Read);
    Read = -1;
  }
  void CloseWrite() {
    if (Write >= 0) close(Write);
    Write = -1;
  }
};

TEST(PosixIoTest, AReadInterruptedWhileItWaitsGoesOnToTheEnd) {
  const TInterruptHandler handler;
  TPipe pipe;
  ASSERT_GE(pipe.Read, 0);
  const pid_t reader = gettid();
  const pthread_t readerThread = pthread_self();
  std::atomic<bool> done{false};
  int blockedAndSignalled = 0;
  // The first piece is there at once; each later one comes only after a signal has hit
  // the read waiting for it.
  ASSERT_EQ(write(pipe.Write, "first-", 6), 6);
  std::thread feeder([&, readEnd = pipe.Read] {
    for (const char* piece : {"second-", "third"}) {
      if (!WaitUntilBlockedIn(reader, SYS_read, readEnd, done)) break;
      const int before = gInterrupts;
      pthread_kill(readerThread, SIGUSR1);
      while (gInterrupts == before) std::this_thread::yield();
      ++blockedAndSignalled;
      (void)!write(pipe.Write, piece, std::strlen(piece));
    }
    pipe.CloseWrite();
  });
  char buffer[64] = {};
  const TIoResult result = ReadFully(pipe.Read, buffer, sizeof buffer);
  done = true;
  feeder.join();
  EXPECT_EQ(blockedAndSignalled, 2)
      << "the kernel did not show the read waiting: " << CurrentCall(reader);
  EXPECT_EQ(result.Error, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(result.Count)), "first-second-third");
}

TEST(PosixIoTest, AWriteInterruptedWhileItWaitsGoesOnToTheEnd) {
  const TInterruptHandler handler;
  TPipe pipe;
  ASSERT_GE(pipe.Write, 0);
  // Far more than the pipe holds, so the write waits for the reader more than once.
  std::vector<uint8_t> bytes(1 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const pid_t writer = gettid();
  const pthread_t writerThread = pthread_self();
  std::atomic<bool> done{false};
  int blockedAndSignalled = 0;
  std::vector<uint8_t> received;
  // Signalled twice in a full pipe before anything is taken out, then drained.
  // The descriptors by value: the writing end is closed while the drainer still runs.
  std::thread drainer([&, readEnd = pipe.Read, writeEnd = pipe.Write] {
    for (int i = 0; i < 2; ++i) {
      if (!WaitUntilBlockedIn(writer, SYS_write, writeEnd, done)) break;
      const int before = gInterrupts;
      pthread_kill(writerThread, SIGUSR1);
      while (gInterrupts == before) std::this_thread::yield();
      ++blockedAndSignalled;
    }
    uint8_t chunk[1 << 16];
    ssize_t count = 0;
    while ((count = read(readEnd, chunk, sizeof chunk)) > 0) {
      received.insert(received.end(), chunk, chunk + count);
    }
  });
  const TIoResult result = WriteFully(pipe.Write, bytes.data(), static_cast<int64_t>(bytes.size()));
  pipe.CloseWrite();
  done = true;
  drainer.join();
  EXPECT_EQ(blockedAndSignalled, 2)
      << "the kernel did not show the write waiting: " << CurrentCall(writer);
  EXPECT_EQ(result.Error, 0);
  EXPECT_EQ(result.Count, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(received, bytes);
}

}  // namespace
