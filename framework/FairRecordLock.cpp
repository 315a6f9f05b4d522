#include "framework/FairRecordLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

constexpr off_t kLockByte = 0;
constexpr off_t kTurnstileByte = 1;
constexpr long kNanosecondsPerMillisecond = 1000000;
// After the deadline the timer goes on ringing at this interval, so that a signal that
// came just before the wait began cannot leave it blocked for good.
constexpr long kRepeatNanoseconds = 10 * kNanosecondsPerMillisecond;

// The signal that ends a wait at its deadline: one that nothing else here uses.
int WakeSignal() { return SIGRTMAX - 1; }

void InstallWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    // Doing nothing is the point: without SA_RESTART the signal makes the wait return EINTR.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(WakeSignal(), &action, nullptr);
  });
}

bool Passed(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

int SetByteLock(int handle, short type, off_t byte, int command) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(handle, command, &lock) == 0 ? 0 : errno;
}

// A timer that interrupts this thread, and only it, at the deadline.
class TWakeTimer {
 public:
  explicit TWakeTimer(const timespec& deadline) {
    InstallWakeHandler();
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &FTimer) != 0) return;
    FCreated = true;
    itimerspec schedule{};
    schedule.it_value = deadline;
    schedule.it_interval.tv_nsec = kRepeatNanoseconds;
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, WakeSignal());
    FArmed = pthread_sigmask(SIG_UNBLOCK, &wake, &FOldMask) == 0 &&
             timer_settime(FTimer, TIMER_ABSTIME, &schedule, nullptr) == 0;
  }
  ~TWakeTimer() {
    if (!FCreated) return;
    // A signal still pending is taken, by the handler that ignores it, before the old
    // mask is back.
    timer_delete(FTimer);
    pthread_sigmask(SIG_SETMASK, &FOldMask, nullptr);
  }
  TWakeTimer(const TWakeTimer&) = delete;
  TWakeTimer& operator=(const TWakeTimer&) = delete;

  bool Armed() const { return FArmed; }

 private:
  timer_t FTimer{};
  sigset_t FOldMask{};
  bool FCreated = false;
  bool FArmed = false;
};

// Takes one byte's lock by the deadline; 0, EAGAIN when it stayed held, or another errno.
int TakeByteLock(int handle, short type, off_t byte, const timespec& deadline) {
  int error = SetByteLock(handle, type, byte, F_OFD_SETLK);
  if (error == EINTR) error = EAGAIN;
  if (error != EAGAIN && error != EACCES) return error;
  const TWakeTimer timer(deadline);
  // Without a timer (none left to this user) the wait cannot be cut short, so it polls.
  const int command = timer.Armed() ? F_OFD_SETLKW : F_OFD_SETLK;
  for (;;) {
    error = SetByteLock(handle, type, byte, command);
    if (error == EACCES) error = EAGAIN;
    if (error != EINTR && error != EAGAIN) return error;
    // An interruption by any signal before the deadline only resumes the wait.
    if (Passed(deadline)) return EAGAIN;
    if (command == F_OFD_SETLK) usleep(kRepeatNanoseconds / 1000);
  }
}

}  // namespace

int TakeFairRecordLock(int handle, short type, const timespec& deadline) {
  // A handle open for reading only cannot take a write lock; such a reader passes the
  // turnstile shared with other readers, which a writer waiting there still holds back.
  const int access = fcntl(handle, F_GETFL);
  const bool writable = access >= 0 && (access & O_ACCMODE) != O_RDONLY;
  const int error = TakeByteLock(handle, writable ? F_WRLCK : F_RDLCK, kTurnstileByte, deadline);
  if (error != 0) return error;
  const int locked = TakeByteLock(handle, type, kLockByte, deadline);
  SetByteLock(handle, F_UNLCK, kTurnstileByte, F_OFD_SETLK);
  return locked;
}

timespec DeadlineAfter(int milliseconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += (milliseconds % 1000) * kNanosecondsPerMillisecond;
  if (deadline.tv_nsec >= 1000 * kNanosecondsPerMillisecond) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000 * kNanosecondsPerMillisecond;
  }
  return deadline;
}
