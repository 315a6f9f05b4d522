#pragma once
// Runs a piece of work in a child process whose files cannot grow beyond a limit, so that
// a write fails part-way even for root. SIGXFSZ is ignored, so the failing write returns
// EFBIG instead of killing the child.

#include <signal.h>
#include <sys/resource.h>

#include "tests/framework/ChildProcess.h"

// Returns work's result (0..125) as the child's exit code, 126 when work threw, or
// 128 + the signal that ended the child.
template <typename Work>
int RunWithFileSizeLimit(rlim_t limit, Work work) {
  return RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 126;
    return work();
  });
}
