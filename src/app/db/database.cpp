#include "app/db/database.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/config.h"
#include "app/db/database_files.h"
#include "app/db/schema_sql.h"
#include "app/db/statement_cache.h"
#include "app/platform/file_size_limit.h"
#include "app/utils/file_io.h"

namespace app::database {

namespace {

struct ColumnMigration {
  const char* table;
  const char* column;
  const char* statement;
};

constexpr ColumnMigration kColumnMigrations[] = {
    {"invoices", "total_package", "ALTER TABLE invoices ADD COLUMN total_package TEXT"},
    {"invoices", "gross_weight", "ALTER TABLE invoices ADD COLUMN gross_weight TEXT"},
    {"invoices", "shipment_mode", "ALTER TABLE invoices ADD COLUMN shipment_mode TEXT"},
    {"invoices", "awb_date", "ALTER TABLE invoices ADD COLUMN awb_date TEXT"},
};

std::unique_ptr<Connection> g_connection;  // the writer; guarded by connection_mutex()
// Bumped by close_connection(): a thread's reading connection of an older generation is of a
// database closed since (tests switch data folders) and is replaced at its next use.
std::atomic<std::uint64_t> g_generation{1};
// The generation whose writer has been opened (schema and migrations done), so that opening a
// reading connection does not wait for the writer's lock while another thread writes.
std::atomic<std::uint64_t> g_opened_generation{0};

// The page size of the open database (SQLite's default until it is open); page_size() gives it.
std::atomic<std::uint32_t> g_page_size{4096};

// Transactions of this thread (only the thread holding connection_mutex() has any).
thread_local int t_transaction_depth = 0;
thread_local bool t_transaction_doomed = false;  // an inner transaction failed

// This thread's reading connection and the state of its read transaction.
struct ThreadReader {
  std::recursive_mutex guard;  // declared first: the connection uses it until it closes
  std::unique_ptr<Connection> conn;
  std::uint64_t generation = 0;
  int snapshot_depth = 0;  // ReadSnapshots alive on this thread
  bool reading = false;  // a read transaction is open on `conn`

  // Ends the read transaction, if any, so that the next read sees what was committed since.
  void end_read() noexcept {
    if (!reading) return;
    reading = false;
    if (conn && !sqlite3_get_autocommit(conn->handle())) {
      sqlite3_exec(conn->handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  void close() noexcept {
    end_read();
    conn.reset();
  }
  ~ThreadReader() { close(); }
};
thread_local ThreadReader t_reader;

// SQLite's message for `rc`, saying what stopped the write when it was the limit on the size
// of files: SQLite alone says only "disk I/O error". The write's transaction is rolled back.
std::string failure_message(sqlite3* db, int rc, std::string message) {
  if (!stopped_by_file_size_limit(db, rc)) return message;
  return message + ": " + platform::stopped_write_text(*platform::file_size_limit()) + ", and nothing of it was saved";
}

[[noreturn]] void throw_db(sqlite3* db, int rc, std::string_view context = {}) {
  // Another program holding the file (a write lock, or a reader in the way of a checkpoint)
  // is the one failure the clerk can mend: say so rather than "database is locked".
  if ((rc & 0xff) == SQLITE_BUSY) throw DatabaseError(rc, DATABASE_IN_USE);
  std::string message = failure_message(db, rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  if (!context.empty()) message = std::string(context) + ": " + message;
  throw DatabaseError(rc, message);
}

// RAII use of a prepared statement: taken from the connection's cache, given back when done.
class Statement {
 public:
  Statement(StatementCache& cache, sqlite3* db, std::string_view sql)
      : cache_(cache), db_(db), sql_(sql) {
    int rc = SQLITE_OK;
    stmt_ = cache_.take(db, sql, rc);
    if (stmt_ == nullptr) throw_db(db, rc == SQLITE_OK ? SQLITE_MISUSE : rc);
  }
  ~Statement() { cache_.give_back(sql_, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(const Params& params) {
    const int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != static_cast<int>(params.size())) {
      throw DatabaseError(SQLITE_RANGE, "Incorrect number of bindings supplied: the statement uses " +
                                            std::to_string(expected) + ", and there are " +
                                            std::to_string(params.size()) + " supplied.");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const Value& v = params[i];
      int rc = SQLITE_OK;
      switch (v.type()) {
        case Value::Type::Null: rc = sqlite3_bind_null(stmt_, index); break;
        case Value::Type::Integer: rc = sqlite3_bind_int64(stmt_, index, v.as_int()); break;
        case Value::Type::Real: rc = sqlite3_bind_double(stmt_, index, v.as_real()); break;
        case Value::Type::Text:
          rc = sqlite3_bind_text64(stmt_, index, v.as_text().data(), v.as_text().size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
          break;
      }
      if (rc != SQLITE_OK) throw_db(db_, rc);
    }
  }

  // Steps once; returns true while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_db(db_, rc);
  }

  std::shared_ptr<const std::vector<std::string>> column_names() const {
    auto names = std::make_shared<std::vector<std::string>>();
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) names->emplace_back(sqlite3_column_name(stmt_, i));
    return names;
  }

  Row current_row(const std::shared_ptr<const std::vector<std::string>>& names) const {
    std::vector<Value> values;
    values.reserve(names->size());
    for (int i = 0; i < static_cast<int>(names->size()); ++i) {
      switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: values.emplace_back(static_cast<long long>(sqlite3_column_int64(stmt_, i))); break;
        case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
        case SQLITE_NULL: values.emplace_back(); break;
        default: {
          const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
          const int bytes = sqlite3_column_bytes(stmt_, i);
          values.emplace_back(std::string(data != nullptr ? data : "", static_cast<std::size_t>(bytes)));
        }
      }
    }
    return Row(names, std::move(values));
  }

 private:
  StatementCache& cache_;
  sqlite3* db_;
  std::string_view sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates the database file with mode 0600 when it does not exist yet; SQLite gives its
// -wal and -shm files the same mode.
void create_private_file(const std::filesystem::path& path) {
  const file_io::Fd created(file_io::create_exclusive(path, 0600));  // closed at once
}

// Tables of our schema; a database holding any other table must also hold the first three
// (every schema we ever made has them) to count as ours.
constexpr const char* kOurTables[] = {"app_config",    "customers", "invoices",
                                      "invoice_items", "payments",  "expenses",
                                      "expense_categories", "services", "invoice_attachments"};

bool is_our_table(const std::string& name) {
  for (const char* ours : kOurTables) {
    if (name == ours) return true;
  }
  return false;
}

// Refuses, before anything is written to it, a file that is not a SQLite database (SQLite's
// "file is not a database" from the first read) and another program's database: tables of
// others without the core of ours. An empty database and a half-made one of ours pass.
void require_our_database(Connection& conn) {
  std::vector<std::string> tables;
  const char* sql = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";
  for (const Row& row : conn.query(sql)) {
    tables.push_back(row["name"].text().value_or(""));
  }
  bool foreign = false;
  int core = 0;
  for (const std::string& name : tables) {
    if (!is_our_table(name)) foreign = true;
    if (name == kOurTables[0] || name == kOurTables[1] || name == kOurTables[2]) ++core;
  }
  if (foreign && core < 3) {
    throw DatabaseError(SQLITE_NOTADB, "it is another program's database, not Halvory Tarnlow's");
  }
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

std::string mode_text(mode_t mode) { return "mode " + file_io::permission_text(mode); }

// The attribute that keeps everybody, root included, from writing `path` as SQLite must
// (chattr +i, +a), or nullopt (none, or a file system without such attributes).
std::optional<std::string> locking_attribute(const std::filesystem::path& path) {
  const file_io::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  int flags = 0;
  if (fd.get() < 0 || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
  if ((flags & FS_IMMUTABLE_FL) != 0) return std::string("is immutable (chattr +i)");
  if ((flags & FS_APPEND_FL) != 0) return std::string("is append-only (chattr +a)");
  return std::nullopt;
}

// Why this process may not write the existing entry `path`, or nullopt. An entry of ours
// without the owner's write permission is read-only even to a user the system would let write
// (root): its owner made it so.
std::optional<std::string> why_read_only(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // missing: SQLite makes it
  if (auto attribute = locking_attribute(path)) return attribute;
  if (st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) == 0) {
    return "is read-only (" + mode_text(st.st_mode) + ")";
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return std::nullopt;
  if (errno == EROFS) return std::string("is on a read-only file system");
  if (errno == EACCES || errno == EPERM) {
    return "is read-only for this user (" + mode_text(st.st_mode) + ", owner uid " + std::to_string(st.st_uid) + ")";
  }
  return std::nullopt;
}

// Refuses, before SQLite opens the database (and would make -wal and -shm beside it that
// copy a read-only file's mode), a database this process may not write: the file, one of its
// side files or the folder, in which SQLite makes and removes the side files.
void require_writable_files(const std::filesystem::path& path) {
  if (const auto why = why_read_only(path)) throw DatabaseError(SQLITE_READONLY, "the file " + *why);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::filesystem::path side = path.string() + suffix;
    if (const auto why = why_read_only(side)) {
      throw DatabaseError(SQLITE_READONLY, "its side file " + side.filename().string() + " " + *why);
    }
  }
  if (const auto why = why_read_only(folder_of(path))) {
    throw DatabaseError(SQLITE_READONLY, "its folder " + *why);
  }
}

// Ends the transaction of `db` with a rollback on scope exit.
class RollbackOnExit {
 public:
  explicit RollbackOnExit(sqlite3* db) : db_(db) {}
  ~RollbackOnExit() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  RollbackOnExit(const RollbackOnExit&) = delete;
  RollbackOnExit& operator=(const RollbackOnExit&) = delete;

 private:
  sqlite3* db_;
};

// Finds at start what SQLite would otherwise find at the clerk's first save: a database it
// could open for reading only, or a disk without room for one more page. A row is written and
// flushed to the file (a commit is not needed for that) inside a transaction that is then
// rolled back: nothing is committed.
void require_write(Connection& conn) {
  conn.execute("BEGIN IMMEDIATE");
  const RollbackOnExit rollback(conn.handle());
  conn.execute("INSERT OR REPLACE INTO app_config (key, value) VALUES ('start-up write check', NULL)");
  const int rc = sqlite3_db_cacheflush(conn.handle());
  // The handle keeps no message of it, only the system's error.
  if (rc != SQLITE_OK) throw DatabaseError(rc, failure_message(conn.handle(), rc, sqlite3_errstr(rc)));
}

// SQLite says "disk I/O error" or "unable to open database file" when a full disk leaves no
// room for the -shm or -wal it makes: say then what is wrong.
bool disk_full(const std::filesystem::path& path, int rc) {
  const int primary = rc & 0xff;
  if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return false;
  struct statvfs fs {};
  return ::statvfs(folder_of(path).c_str(), &fs) == 0 && fs.f_bavail == 0;
}

std::string cannot_open(const std::filesystem::path& path, const std::string& why) {
  return "Cannot open the database " + path.string() + ": " + why;
}

// Bytes a database needs under the limit on the size of files beyond its size at start: room
// for a day's ordinary saves (thirty expenses with notes of 4,000 characters and a bill with
// its items and payment take 360 KB). Less, and the first saves fail at the limit (any
// write at or past it fails, also one over pages the file already has).
constexpr std::uint64_t kStartRoom = 512 * 1024;

// The size of a new database of our schema, as SQLite lays it out (made in memory).
std::uint64_t new_database_size() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  sqlite3_int64 bytes = 0;
  sqlite3_stmt* stmt = nullptr;
  if (db && sqlite3_exec(db.get(), kSchemaSql, nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db.get(), "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1,
                         &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    bytes = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return static_cast<std::uint64_t>(bytes);
}

// Refuses, before SQLite opens anything, a start under a limit on the size of files that
// leaves the database no room for the clerk's saves: the database file as the start leaves it
// (a new one's size; or the file's, once a log left by a killed run is copied into it) and
// kStartRoom more. The log itself needs no room: the start copies it into the database and
// empties it; another program that has the database open beside such a log is named instead.
// The advice names what can raise the limit: `ulimit -f` up to the hard limit,
// beyond it only a new login or the administrator.
void require_room_under_file_size_limit(const std::filesystem::path& path) {
  const auto limit = platform::file_size_limit();
  if (!limit) return;
  const std::uint64_t database = file_size_of(path);
  const LogCopySize copy = size_after_log_copy(path);
  std::string what;
  std::uint64_t needed = 0;
  if (copy.found == LogCopySize::Found::read) {
    needed = copy.bytes + kStartRoom;
    what = "the database (" + platform::kilobytes_text(copy.bytes) + " once its write-ahead log is copied in)";
  } else if (copy.found == LogCopySize::Found::in_use) {
    // Its read would hold the copy back, and the saves would append to the log until the
    // limit stops one: closing the other program is what helps, not a higher limit.
    throw DatabaseError(SQLITE_BUSY, DATABASE_IN_USE);
  } else if (database == 0) {
    needed = new_database_size() + kStartRoom;
    what = "a new database";
  } else {
    needed = database + kStartRoom;
    what = "the database (" + platform::kilobytes_text(database) + ")";
  }
  if (needed <= *limit) return;
  const std::string needed_kb = std::to_string(platform::kilobytes(needed));
  // The advice on a line of its own: a message box shortens a long line in its middle.
  std::string message = platform::describe_file_size_limit(*limit) + " leaves it no room: " + what +
                        " needs at least " + needed_kb + " KB.\n\n";
  if (const auto hard = platform::file_size_hard_limit(); hard && needed > *hard) {
    message += "The hard limit (" + platform::limit_size_text(*hard) +
               ", ulimit -H -f) is below that: only a new login, or the administrator, can raise it.";
  } else {
    message += "Raise the limit to " + needed_kb + " KB or more (ulimit -f " + needed_kb +
               "), or start Halvory Tarnlow without it.";
  }
  throw DatabaseError(SQLITE_FULL, message);
}

// How many frames the write-ahead log may hold before a commit copies them into the database.
// Under a limit on the size of files the log must stay well below it (a commit adds its frames
// before the copy, and a reader can hold the copy back); SQLite's own 1000 pages are 4 MB.
int autocheckpoint_frames() {
  constexpr std::uint64_t kSqliteDefault = 1000;
  const auto limit = platform::file_size_limit();
  if (!limit) return kSqliteDefault;
  const std::uint64_t fit = *limit > kWalHeader ? (*limit - kWalHeader) / (kWalFrameHeader + page_size()) : 0;
  return static_cast<int>(std::clamp<std::uint64_t>(fit / 4, 1, kSqliteDefault));
}

// The files of the database that a start found before SQLite opened it, so that a start that
// fails leaves the folder as it found it: it removes what it made and nothing that was there.
class FilesFound {
 public:
  explicit FilesFound(const std::filesystem::path& path) : path_(path) {
    for (std::size_t i = 0; i < kSuffixes.size(); ++i) existed_[i] = exists(name(i));
    database_was_empty_ = existed_[0] && file_size_of(path_) == 0;
    log_left_ = file_size_of(name(1)) > 0;
    fresh_ = (!existed_[0] || database_was_empty_) && !log_left_;
  }

  // No database yet: its file missing or empty, and no log that would fill it.
  bool fresh() const { return fresh_; }

  // A log with content was there: a killed run's, not yet copied into the database.
  bool log_left() const { return log_left_; }

  // Removes what SQLite made since (an empty database file that was there is emptied again).
  // The connection must be closed without copying its log into the database: the log made
  // here then holds only this start's own writes, and the database file is as it was.
  void undo() const noexcept {
    for (std::size_t i = kSuffixes.size(); i-- > 0;) {
      if (!existed_[i]) ::unlink(name(i).c_str());
    }
    if (database_was_empty_ && fresh_) ::truncate(path_.c_str(), 0);
  }

 private:
  static constexpr std::array<const char*, 4> kSuffixes = {"", "-wal", "-shm", "-journal"};
  std::string name(std::size_t i) const { return path_.string() + kSuffixes[i]; }
  static bool exists(const std::string& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
  }

  std::filesystem::path path_;
  std::array<bool, 4> existed_{};
  bool database_was_empty_ = false;
  bool fresh_ = false;
  bool log_left_ = false;
};

// Copies the whole write-ahead log into the database and empties it (SQLite keeps the copied
// transactions in the log until then, so a copy that fails loses nothing). Another program
// reading the database holds the copy back: the saves' own copies then take it on later.
void copy_log_into_database(Connection& conn) {
  const int rc = sqlite3_wal_checkpoint_v2(conn.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) {
    throw_db(conn.handle(), rc, "copying the write-ahead log into the database");
  }
}

// Closes the connection of a failed start without copying its log into the database, then
// removes what the start made.
void forget(std::unique_ptr<Connection> conn, const std::optional<FilesFound>& found) noexcept {
  if (conn) sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  conn.reset();
  if (found) found->undo();
}

// The first use of the database in a run: checked that it can be written and has room under
// a limit on the size of files, opened, checked that it is ours, brought to our schema and
// written once (rolled back). Any failure names the file: "Cannot open the database <path>:
// <reason>", and leaves no file that this start made.
std::unique_ptr<Connection> open_database(const std::filesystem::path& path) {
  std::unique_ptr<Connection> conn;
  std::optional<FilesFound> found;
  try {
    require_writable_files(path);
    require_room_under_file_size_limit(path);
    found.emplace(path);
    conn = std::make_unique<Connection>(path);
    sqlite3_busy_timeout(conn->handle(), BUSY_TIMEOUT_MS);
    // No write of the start's own is copied into a database that was there until the start
    // has succeeded: a failed start can then drop what it wrote to the log. Only a killed
    // run's log, the database's own committed transactions, is copied in before (below).
    sqlite3_wal_autocheckpoint(conn->handle(), found->fresh() ? autocheckpoint_frames() : 0);
    require_our_database(*conn);
    if (const auto size = conn->query_one("PRAGMA page_size")) g_page_size = static_cast<std::uint32_t>(size->at(0).as_int());
    conn->execute("PRAGMA foreign_keys = ON");
    conn->query("PRAGMA journal_mode = WAL");
    // A log left by a killed run is copied into the database once it is known to be ours (its
    // transactions are the database's own) and emptied: the start then writes no more than
    // the database after the copy, as require_room_under_file_size_limit counts it.
    if (found->log_left()) copy_log_into_database(*conn);
    init_db(*conn);
    require_write(*conn);
    sqlite3_wal_autocheckpoint(conn->handle(), autocheckpoint_frames());
    return conn;
  } catch (const DatabaseError& e) {
    forget(std::move(conn), found);
    const std::string why = disk_full(path, e.code()) ? sqlite3_errstr(SQLITE_FULL) : e.what();
    throw DatabaseError(e.code(), cannot_open(path, why));
  } catch (...) {
    forget(std::move(conn), found);
    throw;
  }
}

}  // namespace

// ---- Value ----------------------------------------------------------------------------------

std::int64_t Value::as_int() const {
  if (type_ == Type::Integer) return int_;
  if (type_ == Type::Real) return static_cast<std::int64_t>(real_);
  throw std::logic_error("database value is not a number");
}

double Value::as_real() const {
  if (type_ == Type::Real) return real_;
  if (type_ == Type::Integer) return static_cast<double>(int_);
  throw std::logic_error("database value is not a number");
}

const std::string& Value::as_text() const {
  if (type_ != Type::Text) throw std::logic_error("database value is not text");
  return text_;
}

std::optional<std::string> Value::text() const {
  switch (type_) {
    case Type::Null: return std::nullopt;
    case Type::Text: return text_;
    case Type::Integer: return std::to_string(int_);
    case Type::Real: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", real_);
      return std::string(buf);
    }
  }
  return std::nullopt;
}

std::optional<double> Value::real() const {
  if (is_null()) return std::nullopt;
  return as_real();
}

std::optional<std::int64_t> Value::integer() const {
  if (is_null()) return std::nullopt;
  return as_int();
}

bool Value::operator==(const Value& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Integer: return int_ == other.int_;
    case Type::Real: return real_ == other.real_;
    case Type::Text: return text_ == other.text_;
  }
  return false;
}

// ---- Row ------------------------------------------------------------------------------------

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

const Value& Row::operator[](std::string_view column) const {
  for (std::size_t i = 0; i < columns_->size(); ++i) {
    if ((*columns_)[i] == column) return values_[i];
  }
  throw std::out_of_range("no column named " + std::string(column));
}

bool Row::has(std::string_view column) const {
  for (const auto& name : *columns_) {
    if (name == column) return true;
  }
  return false;
}

// ---- Connection -----------------------------------------------------------------------------

std::recursive_mutex& connection_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

Connection::Connection(const std::filesystem::path& path) : Connection(path, connection_mutex()) {}

Connection::Connection(const std::filesystem::path& path, std::recursive_mutex& guard)
    : guard_(guard), statements_(std::make_unique<StatementCache>()) {
  create_private_file(path);
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DatabaseError(rc, message);
  }
  sqlite3_extended_result_codes(db_, 0);
}

Connection::~Connection() {
  statements_->clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

std::vector<Row> Connection::query(std::string_view sql, const Params& params) {
  std::lock_guard lock(guard_);
  Statement stmt(*statements_, db_, sql);
  stmt.bind(params);
  std::vector<Row> rows;
  // Columns are read after the first step: a kept statement is prepared again there when the
  // schema changed since, and "*" may then name other columns.
  std::shared_ptr<const std::vector<std::string>> names;
  while (stmt.step()) {
    if (!names) names = stmt.column_names();
    rows.push_back(stmt.current_row(names));
  }
  return rows;
}

std::optional<Row> Connection::query_one(std::string_view sql, const Params& params) {
  std::lock_guard lock(guard_);
  Statement stmt(*statements_, db_, sql);
  stmt.bind(params);
  if (!stmt.step()) return std::nullopt;
  return stmt.current_row(stmt.column_names());  // after the step, as in query()
}

int Connection::execute(std::string_view sql, const Params& params) {
  std::lock_guard lock(guard_);
  Statement stmt(*statements_, db_, sql);
  stmt.bind(params);
  while (stmt.step()) {
  }
  return sqlite3_changes(db_);
}

void Connection::execute_script(const char* sql) {
  std::lock_guard lock(guard_);
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = failure_message(db_, rc, error != nullptr ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    if ((rc & 0xff) == SQLITE_BUSY) throw DatabaseError(rc, DATABASE_IN_USE);
    throw DatabaseError(rc, message);
  }
}

// ---- ReadSnapshot and Transaction ------------------------------------------------------------

ReadSnapshot::ReadSnapshot() { ++t_reader.snapshot_depth; }

ReadSnapshot::~ReadSnapshot() {
  if (--t_reader.snapshot_depth == 0) t_reader.end_read();
}

Connection& ReadSnapshot::db() {
  if (t_transaction_depth > 0) return get_connection();
  Connection& conn = reading_connection();
  if (!t_reader.reading) {
    conn.execute("BEGIN");
    t_reader.reading = true;
  }
  return conn;
}

Transaction::Transaction() : lock_(connection_mutex()) {
  db_ = &get_connection();
  if (t_transaction_depth == 0) {
    // The limit on the size of files may have changed since the start (a parent can lower it).
    sqlite3_wal_autocheckpoint(db_->handle(), autocheckpoint_frames());
    db_->execute("BEGIN IMMEDIATE");
    t_transaction_doomed = false;
  }
  ++t_transaction_depth;
}

void Transaction::ended_outermost() {
  t_transaction_doomed = false;
  // This thread's next read must see what it has just written.
  t_reader.end_read();
}

void Transaction::commit() {
  if (done_) return;
  done_ = true;
  --t_transaction_depth;
  if (t_transaction_depth > 0) return;
  if (t_transaction_doomed) {
    ended_outermost();
    sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw DatabaseError(SQLITE_ABORT, "transaction rolled back: an inner operation failed");
  }
  ended_outermost();
  try {
    db_->execute("COMMIT");
  } catch (...) {
    if (!sqlite3_get_autocommit(db_->handle())) {
      sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw;
  }
}

Transaction::~Transaction() {
  if (done_) return;
  --t_transaction_depth;
  if (t_transaction_depth > 0) {
    t_transaction_doomed = true;
    return;
  }
  ended_outermost();
  if (!sqlite3_get_autocommit(db_->handle())) {
    sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// ---- Opening --------------------------------------------------------------------------------

std::uint32_t page_size() { return g_page_size.load(); }

Connection& get_connection() {
  std::lock_guard lock(connection_mutex());
  if (g_connection) return *g_connection;
  g_connection = open_database(config::get_db_path());
  g_opened_generation = g_generation.load();
  return *g_connection;
}

void require_writable_database() {
  const std::filesystem::path path = config::get_db_path();
  try {
    require_writable_files(path);
    require_room_under_file_size_limit(path);
  } catch (const DatabaseError& e) {
    throw DatabaseError(e.code(), cannot_open(path, e.what()));
  }
}

void init_db(Connection& conn) {
  std::lock_guard lock(connection_mutex());
  if (!sqlite3_get_autocommit(conn.handle())) conn.execute("COMMIT");
  conn.execute_script(kSchemaSql);
  _migrate_columns(conn);
}

void _migrate_columns(Connection& conn) {
  std::lock_guard lock(connection_mutex());
  for (const auto& migration : kColumnMigrations) {
    bool present = false;
    for (const Row& row : conn.query(std::string("PRAGMA table_info(") + migration.table + ")")) {
      if (row["name"].text() == migration.column) present = true;
    }
    if (!present) conn.execute(migration.statement);
  }
}

Connection& reading_connection() {
  const std::uint64_t generation = g_generation.load();
  if (t_reader.conn && t_reader.generation == generation) return *t_reader.conn;
  t_reader.close();
  const std::filesystem::path path = config::get_db_path();
  if (g_opened_generation.load() != generation) get_connection();  // the file and its schema exist
  auto conn = std::make_unique<Connection>(path, t_reader.guard);
  sqlite3_busy_timeout(conn->handle(), BUSY_TIMEOUT_MS);
  // Reads only: a write through it would contend with the writer for SQLite's lock.
  conn->execute("PRAGMA query_only = ON");
  t_reader.conn = std::move(conn);
  t_reader.generation = generation;
  return *t_reader.conn;
}

void close_connection() {
  std::lock_guard lock(connection_mutex());
  t_reader.close();
  g_connection.reset();
  ++g_generation;
  t_transaction_depth = 0;
  t_transaction_doomed = false;
}

// ---- Settings -------------------------------------------------------------------------------

std::optional<std::string> get_config(const std::string& key,
                                      const std::optional<std::string>& default_value) {
  ReadSnapshot snapshot;
  const auto row = snapshot.db().query_one("SELECT value FROM app_config WHERE key = ?", {key});
  if (!row) return default_value;
  return (*row)["value"].text();
}

void set_config(const std::string& key, const std::optional<std::string>& value) {
  Transaction tx;
  tx.db().execute(
      "INSERT INTO app_config (key, value) VALUES (?, ?) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {key, value});
  tx.commit();
}

void delete_config(const std::string& key) {
  Transaction tx;
  tx.db().execute("DELETE FROM app_config WHERE key = ?", {key});
  tx.commit();
}

}  // namespace app::database
