#pragma once
// Runs a piece of work in a child process whose files cannot grow beyond a limit, so that
// a write fails part-way even for root. SIGXFSZ is ignored, so the failing write returns
// EFBIG instead of killing the child.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Returns work's result (0..125) as the child's exit code, 126 when work threw, or
// 128 + the signal that ended the child.
template <typename Work>
int RunWithFileSizeLimit(rlim_t limit, Work work) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    int code = 126;
    if (setrlimit(RLIMIT_FSIZE, &fileSize) == 0) {
      try {
        code = work();
      } catch (...) {
        code = 126;
      }
    }
    _exit(code);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
