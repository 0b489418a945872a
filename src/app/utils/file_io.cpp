#include "app/utils/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace app::file_io {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

bool Fd::close() {
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

RemoveUnlessReleased::~RemoveUnlessReleased() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

CopyResult copy_all(int from, int to) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return CopyResult::read_failed;
    }
    if (n == 0) return CopyResult::ok;
    if (!write_all(to, buf.data(), static_cast<std::size_t>(n))) return CopyResult::write_failed;
  }
}

int create_exclusive(const std::filesystem::path& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

int create_temp(const std::filesystem::path& directory, const std::string& prefix,
                std::filesystem::path& path) {
  const std::string pattern = (directory / (prefix + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) path = name.data();
  return fd;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void throw_system_error(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

void require_no_nul(const std::string& what, const std::filesystem::path& path) {
  if (holds_nul(path)) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::make_error_code(std::errc::invalid_argument));
  }
}

namespace {

// Throws errno as "`what` `name`", errno read before anything can change it.
[[noreturn]] void throw_errno(std::string_view what, std::string_view name) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + std::string(name));
}

}  // namespace

// A file system that cannot sync folders answers EINVAL.
void sync_folder(const std::filesystem::path& dir) {
  const Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throw_errno("cannot sync the folder", dir.native());
}

void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(int fd)>& write, mode_t mode) {
  std::filesystem::path temp;
  Fd fd(create_temp(target.parent_path(), "." + target.filename().string() + ".", temp));
  if (fd.get() < 0) throw_errno("cannot create a temporary file beside", target.native());
  RemoveUnlessReleased cleanup(temp);
  if (::fchmod(fd.get(), mode) != 0) throw_errno("cannot set the mode of", temp.native());
  write(fd.get());
  if (::fsync(fd.get()) != 0) throw_errno("cannot write", temp.native());
  if (!fd.close()) throw_errno("cannot write", temp.native());
  if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno("cannot replace", target.native());
  cleanup.release();
  sync_folder(target.parent_path());
}

bool copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                          mode_t mode) {
  std::error_code ec;
  if (std::filesystem::exists(to, ec) && std::filesystem::equivalent(from, to, ec)) return false;
  const Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_errno("cannot open", from.native());
  write_file_atomically(
      to,
      [&](int out) {
        switch (copy_all(in.get(), out)) {
          case CopyResult::ok: return;
          case CopyResult::read_failed: throw_errno("cannot read", from.native());
          case CopyResult::write_failed: throw_errno("cannot write beside", to.native());
        }
      },
      mode);
  return true;
}

}  // namespace app::file_io
