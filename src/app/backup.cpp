#include "app/backup.h"

#include <fcntl.h>
#include <locale.h>
#include <sqlite3.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/config.h"
#include "app/db/database.h"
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
      throw database::DatabaseError(rc, text);
    }
  }

  [[noreturn]] void fail(int rc) const {
    throw database::DatabaseError(rc, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies the live database into `target` through the shared connection, then strips the
// web-service token from the copy.
void copy_database_into(const fs::path& target) {
  CopyConnection copy(target);
  {
    // Under the store lock no other thread of ours is inside a transaction, so the image is
    // of committed data only.
    database::Lock lock;
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", lock.db().handle(), "main");
    if (backup == nullptr) copy.fail(sqlite3_errcode(copy.handle()));
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) throw database::DatabaseError(step, sqlite3_errstr(step));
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
  const fs::path target = fs::weakly_canonical(fs::absolute(output));
  if (fs::is_directory(target)) throw std::runtime_error(output.string() + " is a folder");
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

std::optional<fs::path> _snapshot_database() {
  const fs::path db_path = config::get_db_path();
  if (!fs::exists(db_path)) return std::nullopt;
  const auto [fd, temp] = create_unique_file(fs::temp_directory_path(), "tarnlow-backup-", ".db");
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

  std::optional<fs::path> snapshot;
  int count = 0;
  std::optional<std::string> error;
  try {
    refuse_unsafe_output(output, data_dir, scope);
    if (scope.include_database) snapshot = _snapshot_database();
    stop_if_cancelled(options);

    // An archive with nothing in it replaces nothing: it is abandoned by this signal.
    struct NothingArchived {};
    try {
      file_io::write_file_atomically(
          output,
          [&](int fd) {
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
          },
          0600);
    } catch (const NothingArchived&) {
    }
  } catch (const std::exception& e) {
    error = std::string("Failed to create backup: ") + e.what();
  } catch (...) {
    error = "Failed to create backup: unknown error";
  }

  std::optional<fs::filesystem_error> cleanup_error;
  remove_quietly(snapshot, cleanup_error);
  if (cleanup_error) throw *cleanup_error;

  if (error) return failure(*error);
  if (count == 0) return failure("Nothing to back up yet.");
  BackupResult result;
  result.ok = true;
  result.saved_path = output_zip_path;
  result.file_count = count;
  return result;
}

}  // namespace app::backup
