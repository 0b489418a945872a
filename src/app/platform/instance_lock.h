#pragma once
// One running program per data folder: an exclusive lock on a file in the folder, held for
// the life of the process. The system drops it when the process ends, however it ends (a kill
// included), so a crashed run never blocks the next start.

#include <filesystem>
#include <optional>

#include "app/utils/file_io.h"

namespace app::platform {

class InstanceLock {
 public:
  // The lock file's name in the data folder.
  static constexpr const char* FILE_NAME = "tarnlow.lock";

  // Takes the lock on `folder`/FILE_NAME (created 0600 when missing; its content is never
  // read or written). nullopt when another process holds it. Throws std::system_error naming
  // the file when it cannot be created or locked for another reason.
  static std::optional<InstanceLock> try_take(const std::filesystem::path& folder);

  InstanceLock(InstanceLock&&) = default;

  // Drops the lock now and removes the lock file when try_take made it: a start refused after
  // taking the lock leaves the folder as it found it. (A start that opened the file in the
  // moment before its removal may then lock the removed file; it is refused the same way.)
  void give_up();

 private:
  InstanceLock(file_io::Fd fd, std::filesystem::path made) : fd_(std::move(fd)), made_(std::move(made)) {}
  file_io::Fd fd_;
  std::filesystem::path made_;  // the lock file when try_take created it, else empty
};

}  // namespace app::platform
