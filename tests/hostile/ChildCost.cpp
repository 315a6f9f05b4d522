/*
 * Measures work in a forked child, so that its peak memory is separate from the caller's. One pipe
 * carries back a first line with the resident bytes after setUp, then the outcome text. The parent
 * reads to the end, reaps the child with wait4 and subtracts that start from the kernel's peak.
 */
#include "tests/hostile/ChildCost.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

int64_t ResidentBytesNow() {
  std::ifstream statm("/proc/self/statm");
  int64_t sizePages = 0;
  int64_t residentPages = 0;
  statm >> sizePages >> residentPages;
  return residentPages * sysconf(_SC_PAGESIZE);
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace

TChildCost RunMeasuredInChild(const std::function<void()>& setUp,
                              const std::function<std::string()>& work, unsigned watchdogSeconds) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {"pipe failed", 0};
  // Empties the stdio buffers, or the child would inherit pending output and could write it again.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {"fork failed", 0};
  if (child == 0) {
    close(pipeEnds[0]);
    // An unhandled SIGALRM ends a child that runs too long, which the parent reports as "signal
    // 14" on Linux.
    alarm(watchdogSeconds);
    std::string outcome;
    try {
      setUp();
      // The start is sent first, so the parent can subtract it from the kernel's peak.
      const std::string start = std::to_string(ResidentBytesNow()) + "\n";
      WriteAll(pipeEnds[1], start);
      outcome = work();
    } catch (const std::exception& error) {
      outcome = std::string("exception: ") + error.what();
    } catch (...) {
      outcome = "exception";
    }
    WriteAll(pipeEnds[1], outcome);
    close(pipeEnds[1]);
    _exit(0);
  }
  // While the parent held this end open, ReadAll would never see the end of the pipe.
  close(pipeEnds[1]);
  // Read before waiting: a child blocked on a full pipe would never exit.
  const std::string message = ReadAll(pipeEnds[0]);
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return {"wait failed", 0};

  TChildCost cost;
  const size_t lineEnd = message.find('\n');
  // Without a line end the start was never sent, as when setUp throws; the whole message is then
  // the outcome.
  const int64_t startBytes =
      lineEnd == std::string::npos ? 0 : std::stoll(message.substr(0, lineEnd));
  // Linux gives ru_maxrss in KiB: 51200 with a start of 10 MiB makes 40 MiB.
  cost.PeakBytes = int64_t{usage.ru_maxrss} * 1024 - startBytes;
  if (WIFSIGNALED(status)) {
    cost.Outcome = "signal " + std::to_string(WTERMSIG(status));
  } else {
    cost.Outcome = lineEnd == std::string::npos ? message : message.substr(lineEnd + 1);
  }
  return cost;
}
