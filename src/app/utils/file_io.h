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
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Throws std::system_error for the error number `err` with `what` as its text; a write stopped
// by the limit on the size of files says so (platform::file_error_code).
[[noreturn]] void throw_system_error(const std::string& what, int err);

// A path holding a NUL byte names no file: the system would act on the part before it.
bool holds_nul(const std::filesystem::path& path);
// Throws std::filesystem::filesystem_error (`what`, `path`, invalid argument) when `path`
// holds a NUL byte.
void require_no_nul(const std::string& what, const std::filesystem::path& path);

// Writes all `size` bytes of `data` to `fd`, retrying after EINTR and short writes.
// False (errno set) on failure.
bool write_all(int fd, const void* data, std::size_t size);

// source_changed: the source ended before the size it had when the copy began, or its size
// changed meanwhile; the copy is not whole.
enum class CopyResult { ok, read_failed, write_failed, source_changed };

// A copy whose source changed size while it was copied: nothing of it is kept. The message
// names the source.
class SourceChanged : public std::runtime_error {
 public:
  explicit SourceChanged(const std::filesystem::path& source);
};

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

// The permission bits of a file mode as four octal digits ("0755", "1777").
std::string permission_text(mode_t mode);

// Checks a file we are about to replace by a rename: nothing of that name, a regular file, or a
// link to one (or a dangling link) passes; anything else (a named pipe, a device, a socket, a
// folder, or a link to one of them) throws NotARegularFile naming it, like open_regular_file.
// The entry is opened without following it and without reading it (O_PATH | O_NOFOLLOW), so a
// pipe or a device is never opened for reading or writing. Another failure to look at it
// throws std::system_error "Cannot write <path>".
void require_replaceable(const std::filesystem::path& path);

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
// A source that ends early or whose size differs at the end from its size at the start gives
// source_changed (never a copy padded with zeros). Failures come back as the result with errno
// set (not for source_changed).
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

// A new version of `target` written whole and flushed under a temporary name beside it ("."
// + target's file name + "." + six random letters or digits, the form remove_stale_temps
// knows), which takes the target's place only when place() is called. Until then the target
// is untouched; the temporary is removed when the object goes unplaced, so an abandoned or
// failed version changes nothing. The object may be made and dropped on any thread.
class StagedFile {
 public:
  // `write` fills the descriptor (it must not close it) and throws to abandon the file. Throws
  // std::system_error with the cause; whatever `write` throws passes through unchanged, the
  // temporary removed.
  StagedFile(const std::filesystem::path& target, const std::function<void(int fd)>& write, mode_t mode);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Renames the temporary over the target and makes the rename durable; once only. Throws
  // std::system_error; the temporary is then still removed with the object.
  void place();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temp_path() const { return temp_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  bool placed_ = false;
};

// Writes a file by a temporary file beside `target` then rename (a StagedFile placed at once);
// file and folder fsynced; the temporary is removed on any failure, so `target` is either the
// old file or the whole new one. The file gets exactly `mode`, whatever the umask (private by
// default: the data folder holds customer records). Throws as StagedFile and place().
void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(int fd)>& write, mode_t mode = 0600);

// A whole copy of `from` staged beside `to` (copy_data: holes kept, `cancelled` asked between
// slices), not yet in place. `from` is opened by open_regular_file, so a named pipe or device
// is refused with NotARegularFile, never waited on; a source that changes size meanwhile
// throws SourceChanged; std::system_error for a read or write failure. nullptr, with nothing
// written, when `from` and `to` are the same file.
std::shared_ptr<StagedFile> stage_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                                       mode_t mode = 0600, const std::atomic<bool>* cancelled = nullptr);

// stage_copy placed at once. When `from` and `to` are the same file, leaves it untouched and
// returns false; true after a copy.
bool copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to,
                          mode_t mode = 0600, const std::atomic<bool>* cancelled = nullptr);

// Creates `dir` with its missing parents, each new folder private (mode 0700; the umask can
// only narrow it); existing folders are accepted as they are. Returns the folders it made,
// outermost first. Throws std::filesystem::filesystem_error naming the folder that could not
// be made, having removed those it made before.
std::vector<std::filesystem::path> create_private_folders(const std::filesystem::path& dir);

// Removes the folders `made` (as create_private_folders returned them), innermost first, each
// only while it is empty: what a refused start made, and nothing put in them since.
void remove_empty_folders(const std::vector<std::filesystem::path>& made) noexcept;

// Folders made on the way to a step's end (create_private_folders's, outermost first): removed
// as remove_empty_folders does when this goes, unless released once the step has succeeded.
class FoldersMade {
 public:
  FoldersMade() = default;
  ~FoldersMade() { remove_empty_folders(made_); }
  FoldersMade(const FoldersMade&) = delete;
  FoldersMade& operator=(const FoldersMade&) = delete;

  // Adds `made`, made after those held already.
  void add(const std::vector<std::filesystem::path>& made) { made_.insert(made_.end(), made.begin(), made.end()); }
  // The folders held, which then stay.
  std::vector<std::filesystem::path> release() { return std::exchange(made_, {}); }

 private:
  std::vector<std::filesystem::path> made_;
};

// Removes from `dir` the temporaries a killed StagedFile left for the targets `ours` accepts
// (file names in that folder): regular files named "." + target + "." + six letters or digits,
// last written before `older_than` (a version being written in this run is newer). Nothing
// else is touched; links and folders of that form stay. Returns how many were removed; errors
// are ignored.
int remove_stale_temps(const std::filesystem::path& dir, const std::function<bool(std::string_view target)>& ours,
                       std::filesystem::file_time_type older_than);

// Named points of the multi-step file work (a copy's slices, a rename, a commit) at which a
// test may act: stop the process there, or change a file under way. No hook in the program.
using CheckpointHook = void (*)(std::string_view where);
void set_checkpoint_hook(CheckpointHook hook);
void checkpoint(std::string_view where);

}  // namespace app::file_io
