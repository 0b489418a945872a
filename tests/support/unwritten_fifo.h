#pragma once
// A named pipe that nobody writes to, for tests that a file chooser's pick of it is refused
// without waiting.

#include <filesystem>
#include <thread>

namespace testing_support {

// Makes a named pipe at `path` (throws std::system_error when it cannot). Should the code
// under test wait for a writer after all, a writer comes 3 s later, writes one byte and
// closes, so the test fails on its checks instead of hanging (and a byte taken as the file's
// content shows). The writer is called off with the object.
class UnwrittenFifo {
 public:
  explicit UnwrittenFifo(std::filesystem::path path);
  UnwrittenFifo(const UnwrittenFifo&) = delete;
  UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::jthread rescue_;
};

}  // namespace testing_support
