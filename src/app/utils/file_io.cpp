/*
 * Copies, creates and replaces files so that a failure before the final rename leaves the target
 * as it was. A StagedFile writes the new version into a temporary beside the target, flushes and
 * closes it, and place() renames it over the target and syncs the folder. stage_copy feeds such a
 * file from open_regular_file and copy_data. The low-level helpers report through a result and
 * errno, so a caller has to use errno before another call overwrites it. The checkpoint hook is
 * the only state shared between calls.
 */
#include "app/utils/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/platform/file_size_limit.h"

namespace app::file_io {

// The result of this close is lost; a writer that must know whether its data arrived calls close()
// first.
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The member is cleared before the system call, so the destructor cannot close the same number
// again after it has been handed to another file.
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
    // A write may take only part of the data, so the next round starts after the bytes already
    // accepted.
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Meant for modes already known not to be S_ISREG: a regular file would fall through to the last
// text as well.
std::string file_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string permission_text(mode_t mode) {
  char buf[8];
  // The mask drops the file type bits: 0100644 becomes "0644".
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

namespace {

std::string not_regular_message(const std::filesystem::path& path, mode_t mode) {
  const std::string kind = file_kind(mode);
  // The generic kind is left out so the phrase does not appear twice: "x is a folder, not a
  // regular file." but "x is not a regular file."
  return path.string() + (kind == "not a regular file" ? " is " : " is " + kind + ", ") + "not a regular file.";
}

// Atomic because staged files may be made on any thread while the hook is being set.
std::atomic<CheckpointHook> checkpoint_hook{nullptr};

}  // namespace

SourceChanged::SourceChanged(const std::filesystem::path& source)
    : std::runtime_error(source.string() +
                         " changed while it was being copied, so the copy was not kept. Try again once the file "
                         "is complete.") {}

void set_checkpoint_hook(CheckpointHook hook) { checkpoint_hook.store(hook); }

void checkpoint(std::string_view where) {
  // Loaded once, so a hook cleared between the test and the call cannot turn into a null call.
  if (const CheckpointHook hook = checkpoint_hook.load()) hook(where);
}

void require_replaceable(const std::filesystem::path& path) {
  require_no_nul("Cannot write", path);
  Fd entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (entry.get() < 0) {
    // With no entry of that name there is nothing to replace, and the later rename simply creates
    // it.
    if (errno == ENOENT) return;
    throw_system_error("Cannot write " + path.string(), errno);
  }
  struct stat st {};
  if (::fstat(entry.get(), &st) != 0) throw_system_error("Cannot write " + path.string(), errno);
  if (S_ISLNK(st.st_mode)) {
    // The rename replaces the link itself; a link to a special file is refused all the same,
    // as the user meant the file it names.
    const Fd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.get() < 0) {
      if (errno == ENOENT) return;  // a dangling link
      throw_system_error("Cannot write " + path.string(), errno);
    }
    // Overwrites the link's own details with those of the file it names, so the check below judges
    // the link's target.
    if (::fstat(target.get(), &st) != 0) throw_system_error("Cannot write " + path.string(), errno);
  }
  if (!S_ISREG(st.st_mode)) throw NotARegularFile(not_regular_message(path, st.st_mode));
}

Fd open_regular_file(const std::filesystem::path& path) {
  require_no_nul("Cannot read", path);
  // O_NONBLOCK: opening a named pipe with no writer, or some devices, would otherwise wait.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw_system_error("Cannot read " + path.string(), errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_system_error("Cannot read " + path.string(), errno);
  // The check is made on the open descriptor and not on the path, so the file judged is the one
  // that will be read even if the name is given to another file meanwhile.
  if (!S_ISREG(st.st_mode)) throw NotARegularFile(not_regular_message(path, st.st_mode));
  // Only the open needed O_NONBLOCK; the other status flags are read first so that clearing it
  // leaves them unchanged.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw_system_error("Cannot read " + path.string(), errno);
  }
  return fd;
}

namespace {

// Bounds both the memory a copy uses and the amount copied between two looks at the cancel flag.
constexpr off_t kSlice = 1 << 20;

void stop_if_cancelled(const std::atomic<bool>* cancelled) {
  if (cancelled != nullptr && cancelled->load()) throw CopyCancelled();
}

// Copies [begin, end) of `from` to the same offsets of `to`.
CopyResult copy_range(int from, int to, off_t begin, off_t end, std::vector<char>& buf,
                      const std::atomic<bool>* cancelled) {
  off_t at = begin;
  while (at < end) {
    stop_if_cancelled(cancelled);
    checkpoint("copy slice");
    // The last slice is cut to the range: 2.5 MiB goes as 1, 1 and 0.5 MiB.
    const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(buf.size())));
    // pread and pwrite name their offsets, so the lseek calls copy_data makes on the same
    // descriptor cannot shift what is copied.
    const ssize_t n = ::pread(from, buf.data(), want, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CopyResult::read_failed;
    }
    if (n == 0) return CopyResult::source_changed;  // the file shrank meanwhile
    std::size_t done = 0;
    // The whole slice must be written before `at` moves on, or a short write would leave a gap in
    // the copy.
    while (done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::pwrite(to, buf.data() + done, static_cast<std::size_t>(n) - done,
                                 at + static_cast<off_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return CopyResult::write_failed;
      }
      done += static_cast<std::size_t>(w);
    }
    at += n;
  }
  return CopyResult::ok;
}

}  // namespace

// Walks the source from one data range to the next. With 10 MiB of which only 4 to 5 MiB is data,
// the first SEEK_DATA gives 4, SEEK_HOLE gives 5, that range is copied, the next SEEK_DATA fails
// with ENXIO, and the final ftruncate sets 10 MiB.
CopyResult copy_data(int from, int to, const std::atomic<bool>* cancelled) {
  struct stat st {};
  if (::fstat(from, &st) != 0) return CopyResult::read_failed;
  const off_t size = st.st_size;
  std::vector<char> buf(static_cast<std::size_t>(kSlice));
  off_t at = 0;
  while (at < size) {
    stop_if_cancelled(cancelled);
    const off_t data = ::lseek(from, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      // EINVAL and ENOTSUP mean the file system does not know SEEK_DATA; any other error is a real
      // failure.
      if (errno != EINVAL && errno != ENOTSUP) return CopyResult::read_failed;
      // No hole reporting here: copy the rest whole.
      const CopyResult result = copy_range(from, to, at, size, buf, cancelled);
      if (result != CopyResult::ok) return result;
      break;
    }
    // Data found only past the starting size means the file has grown; the size check after the
    // loop reports it.
    if (data >= size) break;
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    // Without a usable hole position the rest up to the starting size is treated as data, which
    // costs space but loses nothing.
    if (hole < 0 || hole > size) hole = size;
    const CopyResult result = copy_range(from, to, data, hole, buf, cancelled);
    if (result != CopyResult::ok) return result;
    at = hole;
  }
  // A file that shrank into a hole, or grew, shows in its size now.
  if (::fstat(from, &st) != 0) return CopyResult::read_failed;
  if (st.st_size != size) return CopyResult::source_changed;
  // The size carries the trailing hole; the holes between data ranges were never written.
  if (::ftruncate(to, size) != 0) return CopyResult::write_failed;
  return CopyResult::ok;
}

// The umask still narrows `mode` here, unlike in StagedFile, which sets it with fchmod. O_EXCL
// also refuses a symbolic link of that name, even a dangling one.
int create_exclusive(const std::filesystem::path& path, mode_t mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

int create_temp(const std::filesystem::path& directory, const std::string& prefix,
                std::filesystem::path& path) {
  const std::string pattern = (directory / (prefix + "XXXXXX")).string();
  // mkostemp writes the chosen characters over the X's, so it needs a writable buffer ending in
  // NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  // `path` is set only on success; after a failure it keeps what the caller had in it.
  if (fd >= 0) path = name.data();
  return fd;
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks for the name and renames in one step, so no other process can create `to` in
  // between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors lead to the fallback; any other, EEXIST included, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void throw_system_error(const std::string& what, int err) {
  throw std::system_error(platform::file_error_code(err), what);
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
  throw std::system_error(platform::file_error_code(error), std::string(what) + " " + std::string(name));
}

}  // namespace

void sync_folder(const std::filesystem::path& dir) {
  // The parent path of a bare file name is empty and stands for the current folder.
  const Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) throw_errno("cannot sync the folder", dir.native());
}

StagedFile::StagedFile(const std::filesystem::path& target, const std::function<void(int fd)>& write,
                       mode_t mode)
    : target_(target) {
  // The temporary shares the target's folder because a rename is atomic only within one file
  // system.
  Fd fd(create_temp(target.parent_path(), "." + target.filename().string() + ".", temp_));
  if (fd.get() < 0) throw_errno("cannot create a temporary file beside", target.native());
  // A destructor does not run for an object whose constructor throws, so this guard removes the
  // temporary until construction is complete.
  RemoveUnlessReleased cleanup(temp_);
  // mkostemp creates the file as 0600, and fchmod is not subject to the umask, so the file gets
  // exactly `mode`.
  if (::fchmod(fd.get(), mode) != 0) throw_errno("cannot set the mode of", temp_.native());
  write(fd.get());
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd.get()) != 0) throw_errno("cannot write", temp_.native());
  if (!fd.close()) throw_errno("cannot write", temp_.native());
  // From here on ~StagedFile is responsible for the temporary.
  cleanup.release();
}

StagedFile::~StagedFile() {
  if (!placed_) ::unlink(temp_.c_str());
}

void StagedFile::place() {
  // A second call does nothing, as the temporary's name is already gone.
  if (placed_) return;
  checkpoint("staged file placing");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno("cannot replace", target_.native());
  // Set before the folder sync: the new version is in place by now, so even if the sync throws,
  // the destructor has no temporary to remove.
  placed_ = true;
  sync_folder(target_.parent_path());
}

void write_file_atomically(const std::filesystem::path& target,
                           const std::function<void(int fd)>& write, mode_t mode) {
  // The unnamed object lives to the end of this statement, so if place() throws at the rename, its
  // destructor removes the temporary.
  StagedFile(target, write, mode).place();
}

std::shared_ptr<StagedFile> stage_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                                       mode_t mode, const std::atomic<bool>* cancelled) {
  std::error_code ec;
  // Errors go to `ec` and count as "not the same file"; a missing source is then reported by
  // open_regular_file.
  if (std::filesystem::exists(to, ec) && std::filesystem::equivalent(from, to, ec)) return nullptr;
  const Fd in = open_regular_file(from);
  // Capturing locals by reference works because the constructor calls the writer before it returns
  // and does not store it.
  return std::make_shared<StagedFile>(
      to,
      [&](int out) {
        switch (copy_data(in.get(), out, cancelled)) {
          case CopyResult::ok: return;
          case CopyResult::read_failed: throw_errno("cannot read", from.native());
          case CopyResult::write_failed: throw_errno("cannot write beside", to.native());
          case CopyResult::source_changed: throw SourceChanged(from);
        }
      },
      mode);
}

bool copy_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to, mode_t mode,
                          const std::atomic<bool>* cancelled) {
  const std::shared_ptr<StagedFile> staged = stage_copy(from, to, mode, cancelled);
  if (!staged) return false;
  staged->place();
  return true;
}

namespace {

// Recurses to the parent first, so folders are made and recorded outermost first. It ends at an
// existing folder, at an empty path (the start of a relative one) or at a path that is its own
// parent.
void create_private_folders(const std::filesystem::path& dir, FoldersMade& made) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
  // "a/b/" names the folder "a/b": its parent is "a".
  const std::filesystem::path parent = dir.has_filename() ? dir.parent_path() : dir.parent_path().parent_path();
  if (parent != dir) create_private_folders(parent, made);
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // Only folders made by this call are recorded; one that another process made first is accepted
    // but never removed.
    made.add({dir});
  } else if (!(errno == EEXIST && std::filesystem::is_directory(dir, ec))) {
    // EEXIST at this point means something other than a folder has the name, which ENOTDIR tells
    // the user more clearly.
    const int error = errno == EEXIST ? ENOTDIR : errno;
    throw std::filesystem::filesystem_error("cannot create the folder", dir,
                                            std::error_code(error, std::generic_category()));
  }
}

}  // namespace

std::vector<std::filesystem::path> create_private_folders(const std::filesystem::path& dir) {
  FoldersMade made;  // a failure removes those made before it
  create_private_folders(dir, made);
  // Releasing empties the guard, so its destructor has nothing to remove and the folders stay.
  return made.release();
}

void remove_empty_folders(const std::vector<std::filesystem::path>& made) noexcept {
  // Inner folders go first, since a parent holding one is not empty. rmdir refuses a folder with
  // anything in it, and that refusal is what keeps folders in use.
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

namespace {

constexpr std::size_t kTempRandom = 6;  // mkstemp's six characters

// The target of a temporary's name "." + target + "." + six ASCII letters or digits; empty
// for any other name.
std::string_view temp_target(std::string_view name) {
  // The shortest name that fits has nine characters, a one-letter target as in ".x.abcdef";
  // checking the length first keeps the indexing in range.
  if (name.size() < 2 + 1 + kTempRandom || name[0] != '.' || name[name.size() - kTempRandom - 1] != '.') return {};
  const std::string_view random = name.substr(name.size() - kTempRandom);
  const bool alnum = std::all_of(random.begin(), random.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  // ".bill.pdf.aB3xY9" has 16 characters, so 16 - 6 - 2 = 8 of them are taken from position 1:
  // "bill.pdf".
  return alnum ? name.substr(1, name.size() - kTempRandom - 2) : std::string_view();
}

}  // namespace

int remove_stale_temps(const std::filesystem::path& dir, const std::function<bool(std::string_view target)>& ours,
                       std::filesystem::file_time_type older_than) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // This view points into `name`, which therefore has to stay alive and unchanged for the rest
    // of the round.
    const std::string_view target = temp_target(name);
    if (target.empty() || !ours(target)) continue;
    std::error_code e;
    // symlink_status looks at the entry itself, so a link to a regular file is passed over.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), e)) || e) continue;
    const auto written = fs::last_write_time(it->path(), e);
    if (e || written >= older_than) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace app::file_io
