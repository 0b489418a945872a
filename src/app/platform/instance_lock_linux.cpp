#include "app/platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

namespace app::platform {

std::optional<InstanceLock> InstanceLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / FILE_NAME;
  // No O_TRUNC or write: a second start must not change the first one's folder.
  file_io::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) file_io::throw_system_error("cannot create the lock file " + file.string(), errno);
  // flock, not fcntl locks: those are per process, so a second lock taken in this process
  // (the tests) would succeed, and closing any descriptor of the file would drop it.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) file_io::throw_system_error("cannot lock " + file.string(), errno);
  }
  return InstanceLock(std::move(fd));
}

}  // namespace app::platform
