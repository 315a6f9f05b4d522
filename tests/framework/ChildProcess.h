#pragma once
// Running a piece of work in a forked child process, so that what it does to the process
// (limits, signal handlers, a hang) cannot touch the test runner.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

// Long enough for any case under the sanitizers; a case that blocks for ever is ended by
// SIGALRM and fails instead of hanging the suite.
inline constexpr unsigned kChildWatchdogSeconds = 20;

// The exit code (or 128 + the signal) of a child once it ends; -1 when it cannot be waited for.
inline int WaitForChild(pid_t child) {
  int status = 0;
  pid_t ended = -1;
  do {
    ended = waitpid(child, &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Forks a child that runs work under the watchdog. Returns the child's id (-1 when fork
// fails); the child exits with work's result (0..125), or 126 when work threw.
template <typename Work>
pid_t StartChild(Work work) {
  const pid_t child = fork();
  if (child != 0) return child;
  alarm(kChildWatchdogSeconds);
  int code = 126;
  try {
    code = work();
  } catch (...) {
    code = 126;
  }
  _exit(code);
}

// Runs work in a child and returns its exit code, 128 + the signal that ended it (SIGALRM
// when it hung), or -1 when no child could be started.
template <typename Work>
int RunInChild(Work work) {
  const pid_t child = StartChild(work);
  return child < 0 ? -1 : WaitForChild(child);
}

// Runs work in a child as the user uid of group gid, as RunInChild does; 125 when the
// child cannot become that user (only root may).
template <typename Work>
int RunAsUser(uid_t uid, gid_t gid, Work work) {
  return RunInChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) return 125;
    return work();
  });
}

// Runs work in a child as the user nobody, as RunAsUser does; -2 when there is no such user.
template <typename Work>
int RunAsNobody(Work work) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return -2;
  return RunAsUser(nobody->pw_uid, nobody->pw_gid, work);
}

// Whether this process may act as the user nobody in a child.
inline bool CanRunAsNobody() { return geteuid() == 0 && getpwnam("nobody") != nullptr; }

// What a child running an operation that should fail reports.
enum TErrorOutcome : int {
  eoExpectedError = 0,
  eoNoError = 1,
  eoOtherMessage = 2,  // printed to the error output
  eoOtherException = 3,
  eoHung = 128 + SIGALRM,
};

// Runs operation in a child under the watchdog and tells whether it threw ErrorType with
// the message expected.
template <typename ErrorType, typename Operation>
int ErrorOutcomeInChild(const std::string& expected, Operation operation) {
  return RunInChild([&] {
    try {
      operation();
    } catch (const ErrorType& error) {
      if (error.what() == expected) return eoExpectedError;
      std::fprintf(stderr, "got: %s\n", error.what());
      return eoOtherMessage;
    } catch (...) {
      return eoOtherException;
    }
    return eoNoError;
  });
}
