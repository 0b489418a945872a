#pragma once
// Small POSIX file helpers shared by the places that copy, create and replace files:
// an owned descriptor, a file removed unless kept, loops that survive EINTR and short
// writes, and the one way files are replaced. The loops report failures through their
// result with errno set; callers choose the message and exception type.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace app::file_io {

// Owns a file descriptor (negative = none) and closes it on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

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

// A file the user chose is not a regular file (a named pipe, a device, a folder, a socket):
// reading it could wait for ever or never end. The message names the file and what it is.
class NotARegularFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens a file the user chose for reading without waiting on it: a named pipe or a device
// would block open() until something writes to it. Anything but a regular file throws
// NotARegularFile; a file that cannot be opened throws std::system_error "Cannot read <path>".
// The descriptor comes back in blocking mode, close-on-exec.
Fd open_regular_file(const std::filesystem::path& path);

// "a named pipe", "a folder", "a device", "a socket" or "not a regular file" for a file mode.
std::string file_kind(mode_t mode);

// Thrown by copy_data when it is told to stop.
class CopyCancelled : public std::runtime_error {
 public:
  CopyCancelled() : std::runtime_error("The copy was cancelled.") {}
};

// Copies the regular file open on `from` (from its start, the size it has now) into the empty
// file open on `to`, keeping holes: only the data ranges the file system reports
// (SEEK_DATA/SEEK_HOLE) are read and written, and the copy is given the source's size, so a
// sparse file stays sparse. Without hole reporting every byte is copied. `cancelled`, when
// given, is asked between slices of at most 1 MiB; a true answer throws CopyCancelled.
// Failures come back as the result with errno set.
CopyResult copy_data(int from, int to, const std::atomic<bool>* cancelled = nullptr);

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
// system that cannot sync folders (EINVAL), leaves nothing to do; another failure throws
// std::system_error.
void sync_folder(const std::filesystem::path& dir);

// Writes a file by a temporary file beside `target` then rename; file and folder fsynced; the
// temporary is removed on any failure, so `target` is either the old file or the whole new one.
// The file gets exactly `mode`, whatever the umask (private by default: the data folder holds
// customer records).
// `write` fills the descriptor (it must not close it) and throws to abandon the file. Throws
// std::system_error with the cause; whatever `write` throws passes through unchanged.
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(int fd)>& write, mode_t mode = 0600);

// Copies `from` over `to` the same way (copy_data: holes kept, `cancelled` asked between
// slices). `from` is opened by open_regular_file, so a named pipe or device is refused with
// NotARegularFile, never waited on. When `from` and `to` are the same file, leaves it
// untouched and returns false; true after a copy.
bool copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                          mode_t mode = 0600, const std::atomic<bool>* cancelled = nullptr);

// Creates `dir` with its missing parents, each new folder private (mode 0700; the umask can
// only narrow it); existing folders are accepted as they are. Throws
// std::filesystem::filesystem_error naming the folder that could not be made.
void create_private_folders(const std::filesystem::path& dir);

}  // namespace app::file_io
