#pragma once
// Time a thread spent on its own work, apart from its waits for a CPU: what a timed test bounds
// so that a loaded machine does not cross the bound while a fault still does.

#include <chrono>

#include <sys/types.h>

namespace testing_support {

// How long a thread has waited, runnable, for a CPU since it started (the kernel's run delay,
// /proc schedstat): the part of its wall time a loaded machine adds. Zero where the kernel does
// not keep it. `tid` 0 is the calling thread.
std::chrono::nanoseconds cpu_queue_wait(pid_t tid = 0);

// A stopwatch for the calling thread that leaves out the time it waited for a CPU: what the
// thread spent working or waiting for something (a lock, a file, the X server, a sleep). A fault
// that holds the thread shows in it whole, however loaded the machine; a busy machine's queue
// does not. Read it on the thread that started it.
class OwnTime {
 public:
  OwnTime();
  std::chrono::milliseconds elapsed() const;
  std::chrono::milliseconds wall() const;

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::nanoseconds queued_;
};

}  // namespace testing_support
