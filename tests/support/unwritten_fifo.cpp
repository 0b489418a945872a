/*
 * Creates the pipe, then leaves a background thread to act as a late writer unless the object goes
 * first.
 */
#include "support/unwritten_fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace testing_support {

UnwrittenFifo::UnwrittenFifo(std::filesystem::path path) : path_(std::move(path)) {
  if (::mkfifo(path_.c_str(), 0600) != 0) {
    throw std::system_error(errno, std::generic_category(), "mkfifo " + path_.string());
  }
  rescue_ = std::jthread([fifo = path_](std::stop_token stop) {
    // Sixty naps of 50 ms make up the 3 s. The jthread's destructor requests a stop and joins, so
    // it waits for about one nap at most.
    for (int i = 0; i < 60 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stop.stop_requested()) return;
    // With O_NONBLOCK the open fails at once when nobody is reading, so this thread cannot hang
    // itself.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      [[maybe_unused]] const auto n = ::write(fd, "x", 1);
      ::close(fd);
    }
  });
}

}  // namespace testing_support
