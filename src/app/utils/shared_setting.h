#pragma once
// A process-wide value that any thread reads and that tests replace for a while: the web
// client's limits, the print spooler's time-outs and its wait hook. Every access holds the
// setting's own lock; readers get a copy.

#include <mutex>
#include <utility>

namespace app {

template <typename T>
class SharedSetting {
 public:
  T get() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

  // Puts `value` in force; returns the value it replaced.
  T exchange(T value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(value_, std::move(value));
  }

  // Runs `change` on the value in force, under the lock.
  template <typename Change>
  void update(Change&& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    change(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace app
