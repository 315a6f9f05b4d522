#pragma once
// A child process stopped inside a write, for seeing what another process meets while a
// save is under way and what a kill at that moment leaves behind. The child's files cannot
// grow past a limit; the first write past it waits in the SIGXFSZ handler until the
// parent lets it go on (the write then fails with EFBIG) or kills it. Pipes, not sleeps,
// tell each side where the other is.

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/framework/ChildProcess.h"

namespace child_paused_in_write {
// The child's ends of the two pipes, for its signal handler.
inline int gPausedEnd = -1;
inline int gResumeEnd = -1;

inline void WaitInWrite(int) {
  // Every later write past the limit comes here too; once the parent has let go, the
  // resume pipe reads as ended and the writes fail at once.
  (void)!write(gPausedEnd, "p", 1);
  char ignored = 0;
  (void)!read(gResumeEnd, &ignored, 1);
}
}  // namespace child_paused_in_write

class TChildPausedInWrite {
 public:
  // Runs work in a child whose files cannot grow past limit bytes; work's result (0..125)
  // is the child's exit code, 126 when it threw.
  template <typename Work>
  TChildPausedInWrite(rlim_t limit, Work work) {
    int paused[2] = {-1, -1};
    int resume[2] = {-1, -1};
    if (pipe(paused) != 0) return;
    if (pipe(resume) != 0) {
      close(paused[0]);
      close(paused[1]);
      return;
    }
    FChild = StartChild([&] {
      close(paused[0]);
      close(resume[1]);
      child_paused_in_write::gPausedEnd = paused[1];
      child_paused_in_write::gResumeEnd = resume[0];
      signal(SIGPIPE, SIG_IGN);
      struct sigaction action {};
      action.sa_handler = child_paused_in_write::WaitInWrite;
      sigemptyset(&action.sa_mask);
      sigaction(SIGXFSZ, &action, nullptr);
      const rlimit fileSize{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 126;
      return work();
    });
    close(paused[1]);
    close(resume[0]);
    FPausedEnd = paused[0];
    FResumeEnd = resume[1];
  }

  ~TChildPausedInWrite() {
    if (FChild > 0) Kill();
    if (FPausedEnd >= 0) close(FPausedEnd);
    if (FResumeEnd >= 0) close(FResumeEnd);
  }
  TChildPausedInWrite(const TChildPausedInWrite&) = delete;
  TChildPausedInWrite& operator=(const TChildPausedInWrite&) = delete;

  // False when the child could not be started or ended without reaching the limit.
  bool WaitUntilPaused() {
    char signal = 0;
    return FChild > 0 && read(FPausedEnd, &signal, 1) == 1;
  }

  // Lets the write fail and waits for the child: its exit code, or 128 + a signal.
  int Resume() {
    close(FResumeEnd);
    FResumeEnd = -1;
    return Reap();
  }

  // Kills the child where it stands: 128 + SIGKILL once it is gone.
  int Kill() {
    if (FChild > 0) kill(FChild, SIGKILL);
    return Reap();
  }

 private:
  int Reap() {
    const int code = FChild > 0 ? WaitForChild(FChild) : -1;
    FChild = -1;
    return code;
  }

  pid_t FChild = -1;
  int FPausedEnd = -1;
  int FResumeEnd = -1;
};
