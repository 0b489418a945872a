/*
 * Separates a thread's own time from its waits for a CPU. The kernel keeps a running total of
 * those waits; OwnTime remembers it at the start and subtracts its growth.
 */
#include "support/own_time.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace testing_support {

std::chrono::nanoseconds cpu_queue_wait(pid_t tid) {
  // "<ns on a CPU> <ns waiting on a run queue> <time slices>"
  const std::string path =
      tid == 0 ? std::string("/proc/thread-self/schedstat") : "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  std::ifstream in(path);
  long long running = 0;
  long long waiting = 0;
  // An unreadable file counts as no wait, so elapsed() then equals wall().
  if (!(in >> running >> waiting)) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(waiting);
}

OwnTime::OwnTime() : start_(std::chrono::steady_clock::now()), queued_(cpu_queue_wait()) {}

// If 300 ms passed and the queue wait grew from 40 to 100 ms, the result is 240 ms; it is never
// negative.
std::chrono::milliseconds OwnTime::elapsed() const {
  const auto queued = cpu_queue_wait() - queued_;
  const auto own = std::chrono::steady_clock::now() - start_ - queued;
  return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(own));
}

std::chrono::milliseconds OwnTime::wall() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
}

}  // namespace testing_support
