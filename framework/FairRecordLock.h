#pragma once
// A record lock that waits its turn: waiters are served in the order they came, up to a
// deadline, so that a picnote that saves and loads in a tight loop cannot starve another.
//
// The kernel wakes a blocked waiter when the lock is let go, but a holder that asks again
// at once usually wins the race against it (measured: four processes taking the lock for
// 50 ms in a loop left one waiting 1.5 s and refused another after 2 s, polling or
// blocking alike). So a waiter first takes a turnstile, an exclusive lock on byte 1, and
// holds it while it blocks on the lock itself, on byte 0; whoever comes next, the last
// holder too, queues on the turnstile behind it (the same four then waited 250 ms at
// most). Readers pass the turnstile at once while only readers hold the lock, so loads
// still share it.
//
// The wait blocks (F_OFD_SETLKW) and is ended at the deadline by a timer that signals the
// waiting thread alone. The first wait installs, for the whole process, a handler that
// does nothing for that signal (SIGRTMAX - 1, which nothing else here uses), without
// SA_RESTART so that the signal ends the wait; the thread lets the signal through for as
// long as it waits, whatever it blocks otherwise.

#include <time.h>

// Takes an open-file-description lock of type (F_RDLCK or F_WRLCK) on handle, waiting
// until deadline (CLOCK_MONOTONIC) at most. Returns 0 when it is held, EAGAIN when others
// held it until the deadline, or the errno of a lock the file does not take. Safe on any
// thread and on several at once.
int TakeFairRecordLock(int handle, short type, const timespec& deadline);

// The deadline that lies milliseconds from now.
timespec DeadlineAfter(int milliseconds);
