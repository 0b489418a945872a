#pragma once
// Small POSIX file helpers shared by the places that copy, create and replace files:
// an owned descriptor, a file removed unless kept, loops that survive EINTR and short
// writes, and the one way files are replaced. The loops report failures through their
// result with errno set; callers choose the message and exception type.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <functional>

namespace app::file_io {

// Owns a file descriptor (negative = none) and closes it on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }

  // Closes now; false (errno set) when the close fails, where a delayed write error may
  // show up. The descriptor is given up either way.
  bool close();

 private:
  int fd_;
};

// Unlinks `path` on scope exit unless release() was called: a temporary file that must not
// outlive a failure.
class RemoveUnlessReleased {
 public:
  explicit RemoveUnlessReleased(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemoveUnlessReleased();
  RemoveUnlessReleased(const RemoveUnlessReleased&) = delete;
  RemoveUnlessReleased& operator=(const RemoveUnlessReleased&) = delete;

  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Throws std::system_error for the error number `err` with `what` as its text.
[[noreturn]] void throw_system_error(const std::string& what, int err);

// A path holding a NUL byte names no file: the system would act on the part before it.
bool holds_nul(const std::filesystem::path& path);
// Throws std::filesystem::filesystem_error (`what`, `path`, invalid argument) when `path`
// holds a NUL byte.
void require_no_nul(const std::string& what, const std::filesystem::path& path);

// Writes all `size` bytes of `data` to `fd`, retrying after EINTR and short writes.
// False (errno set) on failure.
bool write_all(int fd, const void* data, std::size_t size);

enum class CopyResult { ok, read_failed, write_failed };

// Copies what is left of `from` into `to` until end of file. On failure errno holds the
// cause and the result says which side failed.
CopyResult copy_all(int from, int to);

// Creates `path` for writing only if no entry of that name exists (O_EXCL, close-on-exec),
// with `mode`. The new descriptor, or -1 with errno set (EEXIST when the name is taken).
int create_exclusive(const std::filesystem::path& path, mode_t mode);

// A new file `prefix` + six random characters in `directory`, created exclusively (mode 0600,
// close-on-exec). Sets `path` and returns the descriptor, or -1 with errno set.
int create_temp(const std::filesystem::path& directory, const std::string& prefix,
                std::filesystem::path& path);

// Renames `from` to `to` only when no entry named `to` exists (EEXIST otherwise). False with
// errno set on failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes a rename in `dir` durable. A folder that cannot be opened for reading, or a file
// system that cannot sync folders, leaves nothing to do. Throws std::system_error otherwise.
void sync_folder(const std::filesystem::path& dir);

// Writes a file by a temporary file beside `target` then rename; file and folder fsynced; the
// temporary is removed on any failure, so `target` is either the old file or the whole new one.
// `write` fills the descriptor (it must not close it) and throws to abandon the file. Throws
// std::system_error with the cause; whatever `write` throws passes through unchanged.
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(int fd)>& write, mode_t mode = 0644);

// Copies `from` over `to` the same way. When `from` and `to` are the same file, leaves it
// untouched and returns false; true after a copy.
bool copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                          mode_t mode = 0644);

}  // namespace app::file_io
