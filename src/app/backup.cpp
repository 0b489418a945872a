#include "app/backup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <locale.h>
#include <sqlite3.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <set>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/config.h"
#include "app/db/database.h"
#include "app/db/database_files.h"
#include "app/platform/file_size_limit.h"
#include "app/utils/file_io.h"
#include "app/utils/text.h"

namespace app::backup {

namespace fs = std::filesystem;

namespace {

BackupResult failure(std::string message) {
  BackupResult result;
  result.ok = false;
  result.error = std::move(message);
  return result;
}

// Creates a new, uniquely named empty file `dir`/`prefix`XXXXXX`suffix` (mode 0600) and
// returns its open descriptor and path.
std::pair<int, fs::path> create_unique_file(const fs::path& dir, const std::string& prefix,
                                            const std::string& suffix) {
  std::string pattern = (dir / (prefix + "XXXXXX" + suffix)).string();
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + dir.string());
  }
  return {fd, fs::path(pattern)};
}

// Removes `path` if given; a missing file is no error, any other failure is kept in `first`.
void remove_quietly(const std::optional<fs::path>& path, std::optional<fs::filesystem_error>& first) {
  if (!path) return;
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory && !first) {
    first.emplace("cannot remove temporary file", *path, ec);
  }
}

// RAII sqlite3 handle of the copy's own connection.
class CopyConnection {
 public:
  explicit CopyConnection(const fs::path& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) fail(rc);
  }
  ~CopyConnection() { sqlite3_close_v2(db_); }
  CopyConnection(const CopyConnection&) = delete;
  CopyConnection& operator=(const CopyConnection&) = delete;

  sqlite3* handle() const { return db_; }

  void exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      const std::string text = message != nullptr ? message : sqlite3_errstr(rc);
      sqlite3_free(message);
      fail(rc, text);
    }
  }

  [[noreturn]] void fail(int rc) const { fail(rc, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)); }

  // Throws `message` for `rc`, saying so when the limit on the size of files stopped the copy:
  // SQLite alone says only "disk I/O error" or "database or disk is full".
  [[noreturn]] void fail(int rc, const std::string& message) const {
    if (!database::stopped_by_file_size_limit(db_, rc)) throw database::DatabaseError(rc, message);
    throw database::DatabaseError(rc, message + ": " + platform::stopped_write_text(*platform::file_size_limit()));
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies the live database into `target` from this thread's reading connection, then strips
// the web-service token from the copy.
void copy_database_into(const fs::path& target) {
  CopyConnection copy(target);
  {
    // One read transaction for the whole copy: a snapshot of committed data only, taken
    // without waiting for a write in progress (app/db/database.h).
    database::ReadSnapshot snapshot;
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", snapshot.db().handle(), "main");
    if (backup == nullptr) copy.fail(sqlite3_errcode(copy.handle()));
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) copy.fail(step, sqlite3_errstr(step));
    if (finish != SQLITE_OK) copy.fail(finish);
  }
  // One file without side files; the token's bytes are overwritten on delete and VACUUM
  // rebuilds the file, so neither it nor an older value left in free space survives.
  copy.exec("PRAGMA journal_mode = DELETE");
  copy.exec("PRAGMA journal_mode = MEMORY");
  copy.exec("PRAGMA secure_delete = ON");
  copy.exec("DELETE FROM app_config WHERE key = 'api_token'");
  copy.exec("VACUUM");
}

std::string lower_case(const std::string& name) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::u32string cps = text::decode(name);
  for (char32_t& c : cps) {
    if (utf8 != static_cast<locale_t>(nullptr)) {
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    } else if (c < 0x80) {
      c = static_cast<char32_t>(std::tolower(static_cast<int>(c)));
    }
  }
  return text::encode(cps);
}

std::vector<std::string> lower_parts(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const auto& p : parts) out.push_back(lower_case(p));
  return out;
}

// True when `path` is `dir` or lies below it (both absolute and normalised).
bool is_within(const fs::path& path, const fs::path& dir) {
  const auto [dir_end, unused] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return dir_end == dir.end();
}

// Refuses an output path whose writing would destroy live data or feed the archive itself.
void refuse_unsafe_output(const fs::path& output, const fs::path& data_dir, const BackupScope& scope) {
  if (output.empty()) throw std::runtime_error("no output file given");
  // A named pipe, a device, a socket or a folder (or a link to one) is never replaced.
  file_io::require_replaceable(output);
  const fs::path target = fs::weakly_canonical(fs::absolute(output));
  const fs::path db = fs::weakly_canonical(config::get_db_path());
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path side = db;
    side += suffix;
    std::error_code ec;
    if (target == side || fs::equivalent(target, side, ec)) {
      throw std::runtime_error("the backup cannot be saved over the database file " + side.string());
    }
  }
  const std::pair<bool, const char*> folders[] = {{scope.include_attachments, "attachments"},
                                                 {scope.include_branding, "branding"}};
  for (const auto& [included, name] : folders) {
    if (included && is_within(target, fs::weakly_canonical(data_dir / name))) {
      throw std::runtime_error(std::string("the backup cannot be saved inside the ") + name +
                               " folder it archives");
    }
  }
}

constexpr const char* kWorkFolder = "backup-work";  // inside the data folder
constexpr const char* kWorkPrefix = "export-";
constexpr const char* kLockName = "lock";
constexpr const char* kPartialRecord = "partial-archive";  // the partial archive's path
constexpr std::string_view kPartialPrefix = ".tarnlow-backup-";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::size_t kPartialRandom = 6;

std::string random_name_part() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string out;
  for (std::size_t i = 0; i < kPartialRandom; ++i) out.push_back(kChars[random() % kChars.size()]);
  return out;
}

// True for a name this unit gives its partial archives, and nothing else.
bool is_partial_archive_name(const std::string& name) {
  if (name.size() != kPartialPrefix.size() + kPartialRandom + kPartialSuffix.size()) return false;
  if (!name.starts_with(kPartialPrefix) || !name.ends_with(kPartialSuffix)) return false;
  const std::string_view middle = std::string_view(name).substr(kPartialPrefix.size(), kPartialRandom);
  return std::all_of(middle.begin(), middle.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// The exports running in this process, for discard_running_exports.
std::mutex& running_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::weak_ptr<ExportFiles>>& running_exports() {
  static auto* list = new std::vector<std::weak_ptr<ExportFiles>>();
  return *list;
}

// Lists `files` among the running exports for its lifetime.
class RunningExport {
 public:
  explicit RunningExport(const std::shared_ptr<ExportFiles>& files) : files_(files) {
    const std::lock_guard<std::mutex> lock(running_mutex());
    running_exports().push_back(files);
  }
  ~RunningExport() {
    const std::lock_guard<std::mutex> lock(running_mutex());
    auto& list = running_exports();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<ExportFiles>& w) {
                                const auto p = w.lock();
                                return !p || p == files_;
                              }),
               list.end());
  }
  RunningExport(const RunningExport&) = delete;
  RunningExport& operator=(const RunningExport&) = delete;

 private:
  std::shared_ptr<ExportFiles> files_;
};

// The work folders of this process's exports, which remove_export_leftovers passes by; the
// mutex is held from a folder's creation until it is listed, and while that sweep looks.
std::mutex& work_folder_mutex() {
  static std::mutex m;
  return m;
}
std::set<fs::path>& own_work_folders() {
  static auto* folders = new std::set<fs::path>();
  return *folders;
}

// The export's work folder: a new "export-XXXXXX" in the data folder's backup-work folder, listed
// as this process's and locked (flock) while it exists so that remove_export_leftovers leaves it
// alone; a killed process's lock goes with it. Removed with everything in it on destruction.
class WorkFolder {
 public:
  WorkFolder(const fs::path& data_dir, ExportFiles& files) {
    const fs::path root = data_dir / kWorkFolder;
    {
      const std::lock_guard<std::mutex> creating(work_folder_mutex());
      file_io::create_private_folders(root);
      std::string pattern = (root / (std::string(kWorkPrefix) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create a work folder in " + root.string());
      }
      dir_ = pattern;
      own_work_folders().insert(dir_);
    }
    lock_fd_ = ::open((dir_ / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      remove();
      throw std::system_error(error, std::generic_category(), "cannot lock the work folder " + dir_.string());
    }
    try {
      files.adopt_work_dir(dir_);
    } catch (...) {
      remove();
      throw;
    }
  }
  ~WorkFolder() { remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const fs::path& dir() const { return dir_; }

  // Records where the partial archive will be, durably, before it is created.
  void record_partial(const fs::path& partial) {
    const fs::path record = dir_ / kPartialRecord;
    const file_io::Fd fd(::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string text = fs::absolute(partial).string();
    if (fd.get() < 0 || !file_io::write_all(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0) {
      file_io::throw_system_error("cannot write " + record.string(), errno);
    }
  }

 private:
  void remove() noexcept {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    fs::remove(dir_.parent_path(), ec);  // only when no other export's folder is in it
    const std::lock_guard<std::mutex> listed(work_folder_mutex());
    own_work_folders().erase(dir_);
  }

  fs::path dir_;
  int lock_fd_ = -1;
};

// Writes the archive through `write` into a partial file beside `output`, then renames it
// over `output`. The partial file's name is short and fixed in form, so an output name near the
// file-name limit still works; its path is recorded in `work` before it exists.
void write_archive(const fs::path& output, WorkFolder& work, ExportFiles& files,
                   const std::function<void(int fd)>& write) {
  const fs::path dir = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    const fs::path partial =
        dir / (std::string(kPartialPrefix) + random_name_part() + std::string(kPartialSuffix));
    work.record_partial(partial);
    files.adopt_partial(partial);
    fd = file_io::create_exclusive(partial, 0600);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      file_io::throw_system_error("cannot create a temporary file beside " + output.string(), errno);
    }
  }
  file_io::Fd owned(fd);
  file_io::checkpoint("archive begun");
  write(owned.get());
  if (::fsync(owned.get()) != 0 || !owned.close()) {
    file_io::throw_system_error("cannot write beside " + output.string(), errno);
  }
  files.publish(output);
  file_io::sync_folder(dir);
}

// A second descriptor for the open file `fd`, for a writer that closes what it is given.
int duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw std::system_error(errno, std::generic_category(), "cannot duplicate a file descriptor");
  return copy;
}

void stop_if_cancelled(const ExportOptions& options) {
  if (options.cancelled && options.cancelled()) throw std::runtime_error("the export was cancelled");
}

}  // namespace

int _add_dir(zip::ZipWriter& zf, const fs::path& source_dir, const std::string& arc_prefix) {
  if (!fs::is_directory(source_dir)) return 0;
  struct Item {
    std::vector<std::string> lowered;
    std::vector<std::string> parts;
    fs::path path;
  };
  std::vector<Item> items;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source_dir)) {
    if (!entry.is_regular_file()) continue;
    Item item;
    for (const fs::path& part : entry.path().lexically_relative(source_dir)) item.parts.push_back(part.string());
    item.lowered = lower_parts(item.parts);
    item.path = entry.path();
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.lowered != b.lowered) return a.lowered < b.lowered;
    return a.parts < b.parts;
  });
  for (const Item& item : items) {
    std::string name = arc_prefix;
    for (const std::string& part : item.parts) name += "/" + part;
    zf.add_file(name, item.path);
  }
  return static_cast<int>(items.size());
}

std::optional<fs::path> _snapshot_database(const fs::path& folder) {
  const fs::path db_path = config::get_db_path();
  if (!fs::exists(db_path)) return std::nullopt;
  const auto [fd, temp] = create_unique_file(folder, "tarnlow-copy-", ".db");
  ::close(fd);
  file_io::RemoveUnlessReleased remove_on_failure(temp);
  copy_database_into(temp);
  remove_on_failure.release();
  return temp;
}

BackupResult export_backup(const std::string& output_zip_path, const std::string& password,
                           const BackupScope& scope, const ExportOptions& options) {
  if (password.empty()) return failure("Enter a password to protect the backup.");
  if (!scope.include_database && !scope.include_attachments && !scope.include_branding) {
    return failure("Choose at least one thing to include.");
  }
  const fs::path data_dir = config::get_app_data_dir();
  const fs::path output(output_zip_path);

  const std::shared_ptr<ExportFiles> files =
      options.files ? options.files : std::make_shared<ExportFiles>();
  const RunningExport running(files);
  std::optional<WorkFolder> work;
  std::optional<fs::path> snapshot;
  int count = 0;
  std::optional<std::string> error;
  try {
    refuse_unsafe_output(output, data_dir, scope);
    work.emplace(data_dir, *files);
    if (scope.include_database) snapshot = _snapshot_database(work->dir());
    stop_if_cancelled(options);

    // An archive with nothing in it replaces nothing: it is abandoned by this signal.
    struct NothingArchived {};
    try {
      write_archive(output, *work, *files, [&](int fd) {
        zip::ZipWriterOptions zip_options;
        zip_options.password = password;
        zip_options.on_entry_written = [&](std::size_t written) {
          stop_if_cancelled(options);
          if (options.on_progress) options.on_progress(static_cast<int>(written), count);
        };
        zip::ZipWriter zf(duplicate(fd), output, std::move(zip_options));
        if (snapshot) {
          zf.add_file("database/" + config::get_db_path().filename().string(), *snapshot);
          count = 1;
        }
        if (scope.include_attachments) count += _add_dir(zf, data_dir / "attachments", "attachments");
        if (scope.include_branding) count += _add_dir(zf, data_dir / "branding", "branding");
        if (options.on_progress) options.on_progress(0, count);
        zf.close();
        if (count == 0) throw NothingArchived{};
      });
    } catch (const NothingArchived&) {
    }
  } catch (const std::exception& e) {
    error = std::string("Failed to create backup: ") + e.what();
  } catch (...) {
    error = "Failed to create backup: unknown error";
  }
  // A discarded export fails for that reason, whatever its removed files made fail meanwhile
  // (an encoder reading the removed database copy, say).
  if (error && files->discarded()) error = "Failed to create backup: the export was cancelled";

  files->drop_partial();
  std::optional<fs::filesystem_error> cleanup_error;
  remove_quietly(snapshot, cleanup_error);
  work.reset();
  if (cleanup_error) throw *cleanup_error;

  if (error) return failure(*error);
  if (count == 0) return failure("Nothing to back up yet.");
  BackupResult result;
  result.ok = true;
  result.saved_path = output_zip_path;
  result.file_count = count;
  return result;
}

void ExportFiles::discard() {
  const std::lock_guard<std::mutex> lock(mutex_);
  discarded_ = true;
  std::error_code ec;
  if (!partial_.empty()) fs::remove(partial_, ec);
  if (!work_dir_.empty()) fs::remove_all(work_dir_, ec);
}

void ExportFiles::adopt_work_dir(const fs::path& dir) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (discarded_) throw std::runtime_error("the export was cancelled");
  work_dir_ = dir;
}

void ExportFiles::adopt_partial(const fs::path& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (discarded_) throw std::runtime_error("the export was cancelled");
  partial_ = path;
}

void ExportFiles::publish(const fs::path& output) {
  file_io::checkpoint("archive publishing");
  const std::lock_guard<std::mutex> lock(mutex_);
  if (discarded_) throw std::runtime_error("the export was cancelled");
  // Looked at again just before the rename: a pipe or device put there meanwhile stays.
  file_io::require_replaceable(output);
  if (::rename(partial_.c_str(), output.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot replace " + output.string());
  }
  partial_.clear();
}

bool ExportFiles::discarded() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return discarded_;
}

void ExportFiles::drop_partial() noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  if (!partial_.empty()) fs::remove(partial_, ec);
  partial_.clear();
}

void discard_running_exports() noexcept {
  std::vector<std::shared_ptr<ExportFiles>> files;
  {
    const std::lock_guard<std::mutex> lock(running_mutex());
    for (const auto& weak : running_exports()) {
      if (auto p = weak.lock()) files.push_back(std::move(p));
    }
  }
  for (const auto& f : files) f->discard();
}

int remove_export_leftovers() noexcept {
  int locked = 0;
  try {
    const fs::path root = config::get_app_data_dir() / kWorkFolder;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return 0;
    const std::lock_guard<std::mutex> creating(work_folder_mutex());
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kWorkPrefix) || !entry.is_directory(ec)) continue;
      if (own_work_folders().count(entry.path()) != 0) continue;  // running here
      // A lock still held: that export is running, or its process is still ending.
      const file_io::Fd lock(::open((entry.path() / kLockName).c_str(), O_RDWR | O_CLOEXEC));
      if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        ++locked;
        continue;
      }
      std::ifstream record(entry.path() / kPartialRecord);
      std::string recorded;
      if (record && std::getline(record, recorded) && !recorded.empty()) {
        const fs::path partial(recorded);
        if (partial.is_absolute() && is_partial_archive_name(partial.filename().string()) &&
            fs::is_regular_file(fs::symlink_status(partial, ec))) {
          fs::remove(partial, ec);
        }
      }
      fs::remove_all(entry.path(), ec);
    }
    fs::remove(root, ec);  // only when empty
  } catch (...) {
  }
  return locked;
}

}  // namespace app::backup
