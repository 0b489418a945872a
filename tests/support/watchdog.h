#pragma once
// Ends the test program with a failure when a test has not finished in time: a test of a
// time-out must fail, not hang, when the time-out it checks is gone.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class Watchdog {
 public:
  // After `limit` without destruction: one line "watchdog: <what> still running after N s"
  // on stderr, then the process exits with status 1.
  Watchdog(std::chrono::seconds limit, std::string what);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace testing_support
