#include "app/platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace app::platform {

namespace {

// The lock file opened for the lock, and whether this call created it. No O_TRUNC or write: a
// second start must not change the first one's folder.
std::pair<file_io::Fd, bool> open_lock_file(const std::filesystem::path& file) {
  for (;;) {
    file_io::Fd made(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (made.get() >= 0) return {std::move(made), true};
    if (errno != EEXIST) break;
    file_io::Fd existing(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (existing.get() >= 0) return {std::move(existing), false};
    if (errno != ENOENT) break;  // removed between the two opens: make it again
  }
  file_io::throw_system_error("cannot create the lock file " + file.string(), errno);
}

}  // namespace

std::optional<InstanceLock> InstanceLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / FILE_NAME;
  auto [fd, made] = open_lock_file(file);
  // flock, not fcntl locks: those are per process, so a second lock taken in this process
  // (the tests) would succeed, and closing any descriptor of the file would drop it.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;  // the holder made it, not this call
    if (errno != EINTR) {
      const int error = errno;
      if (made) ::unlink(file.c_str());
      file_io::throw_system_error("cannot lock " + file.string(), error);
    }
  }
  return InstanceLock(std::move(fd), made ? file : std::filesystem::path());
}

void InstanceLock::give_up() {
  // Removed while still locked, so no other start can take the lock on it in between.
  if (!made_.empty()) ::unlink(made_.c_str());
  made_.clear();
  fd_.close();
}

}  // namespace app::platform
