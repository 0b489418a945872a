#pragma once
// The SQLite connections of the process, the read snapshot and transaction guard every store
// uses, and the settings store (app_config).
//
// Concurrency contract. The database is in WAL mode and the process keeps two kinds of
// connection, so that the window never waits for a long write of another thread (a first pull
// of 100,000 records is one transaction of a second or more):
// - The writer (get_connection()): every Transaction, on any thread, writes and reads through
//   it, holding one process-wide recursive lock for its whole duration. Writers of this process
//   therefore wait for each other on that lock, never on SQLite's busy timeout, so a save on the
//   GUI thread during a pull waits for the pull's commit and then succeeds.
// - A reading connection of each thread: a `ReadSnapshot` taken outside any Transaction reads
//   through the calling thread's own connection (query-only), inside one read transaction for
//   the snapshot's whole scope. It sees a consistent snapshot of committed data and never
//   waits for the writer. A Transaction ended on a thread also ends that thread's snapshot, so
//   what it wrote is seen by the next read. Inside a Transaction, a ReadSnapshot reads through
//   the writer and sees the transaction's own writes (a pulled row checks the dirty flag there,
//   under the write lock, so a local unpushed change is never overwritten).
// A Transaction opened while another is open on the same thread joins the outer one; only the
// outermost commits. A Transaction destroyed without commit() rolls back (the outermost at
// once, an inner one by dooming the outer).

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app::database {

class StatementCache;

// What a statement says when another program holds the database past BUSY_TIMEOUT_MS
// (SQLite's SQLITE_BUSY, "database is locked"); the error's code stays SQLite's.
inline constexpr const char* DATABASE_IN_USE =
    "The database is in use by another program. Close it and try again.";

// How long a statement waits for another program's lock before it fails. Another program's
// ordinary write or checkpoint ends well within it; a lock held longer is a program keeping
// the database open, for which waiting longer only freezes the window (every screen saves on
// the GUI thread). Our own threads never wait here for each other (see the contract above).
inline constexpr int BUSY_TIMEOUT_MS = 1000;

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// One SQLite value: NULL, INTEGER, REAL or TEXT (BLOBs read back as Text of raw bytes).
class Value {
 public:
  enum class Type { Null, Integer, Real, Text };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::nullopt_t) {}
  Value(int v) : type_(Type::Integer), int_(v) {}
  Value(long v) : type_(Type::Integer), int_(v) {}
  Value(long long v) : type_(Type::Integer), int_(v) {}
  Value(bool v) : type_(Type::Integer), int_(v ? 1 : 0) {}
  Value(double v) : type_(Type::Real), real_(v) {}
  Value(const char* v) : type_(v ? Type::Text : Type::Null), text_(v ? v : "") {}
  Value(std::string v) : type_(Type::Text), text_(std::move(v)) {}
  Value(std::string_view v) : type_(Type::Text), text_(v) {}
  template <typename T>
  Value(const std::optional<T>& v) {
    if (v) *this = Value(*v);
  }

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  // Conversions follow SQLite's own loose rules only where harmless: integer <-> real.
  // Asking a NULL or a text for a number throws std::logic_error.
  std::int64_t as_int() const;
  double as_real() const;
  // The text of a TEXT value; throws std::logic_error for other types.
  const std::string& as_text() const;

  std::optional<std::string> text() const;  // nullopt for NULL; numbers are formatted
  std::optional<double> real() const;       // nullopt for NULL
  std::optional<std::int64_t> integer() const;

  bool operator==(const Value& other) const;

 private:
  Type type_ = Type::Null;
  std::int64_t int_ = 0;
  double real_ = 0;
  std::string text_;
};

using Params = std::vector<Value>;

// A result row whose values are addressed by column name (and position).
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values);

  // Throws std::out_of_range for an unknown column.
  const Value& operator[](std::string_view column) const;
  const Value& at(std::size_t index) const { return values_.at(index); }
  bool has(std::string_view column) const;
  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& columns() const { return *columns_; }

  std::optional<std::string> text(std::string_view column) const { return (*this)[column].text(); }
  std::optional<double> real(std::string_view column) const { return (*this)[column].real(); }
  std::optional<std::int64_t> integer(std::string_view column) const {
    return (*this)[column].integer();
  }

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Value> values_;
};

// The process-wide lock of the writer connection.
std::recursive_mutex& connection_mutex();

// RAII owner of a sqlite3 handle. Every method takes the connection's guard: the process-wide
// lock for the writer, a lock of its own for a reading connection.
class Connection {
 public:
  // Opens (and creates, mode 0600) the database file; `guard` defaults to the process-wide lock.
  explicit Connection(const std::filesystem::path& path);
  Connection(const std::filesystem::path& path, std::recursive_mutex& guard);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }

  std::vector<Row> query(std::string_view sql, const Params& params = {});
  std::optional<Row> query_one(std::string_view sql, const Params& params = {});
  // Runs one statement to completion; returns sqlite3_changes.
  int execute(std::string_view sql, const Params& params = {});
  // Runs a whole script of statements (sqlite3_exec).
  void execute_script(const char* sql);

 private:
  std::recursive_mutex& guard_;
  std::unique_ptr<StatementCache> statements_;  // finalized before the handle closes
  sqlite3* db_ = nullptr;
};

// One consistent read of several statements (see the contract above). It holds no lock: no
// other thread waits for it. Snapshots nest; the outermost ends the read transaction.
// Thread-bound: used on the thread that made it.
class ReadSnapshot {
 public:
  ReadSnapshot();
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  // The writer inside a Transaction of this thread, else this thread's reading connection in
  // its read transaction (begun at the first call).
  Connection& db();
};

// Holds the process-wide lock and one explicit transaction (BEGIN IMMEDIATE ... COMMIT) on the
// writer. See the contract at the top of this file.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  Connection& db() { return *db_; }
  // Commits when outermost; throws DatabaseError if the commit fails or an inner
  // transaction failed (everything is rolled back then).
  void commit();

 private:
  // The outermost transaction of this thread ended (committed or rolled back).
  void ended_outermost();

  std::unique_lock<std::recursive_mutex> lock_;
  Connection* db_ = nullptr;
  bool done_ = false;
};

// The writer connection, opened on first use: data folder created, file mode 0600, any-thread use,
// busy timeout BUSY_TIMEOUT_MS, foreign keys on, WAL, schema script and column migrations. A
// database this process cannot write is refused with DatabaseError "Cannot open the database
// <path>: <why>": a read-only, immutable or append-only file, side file or folder, or one with
// no room under a limit on the size of files, before SQLite opens it (require_writable_database,
// so nothing is made beside it), then, once open, any failure of a write flushed to the file and
// rolled back (a full disk: "database or disk is full"). A log left by a killed run is copied
// into the database and emptied once the database is known to be ours (another program's read
// can hold that back: the saves then append to the log). It is registered only
// once every step has succeeded; a failure closes it without copying its log into the database
// and removes the files the attempt made (the database file, -wal, -shm; an empty database file
// is emptied again), never one that was there, and propagates, so the next call tries again.
//
// Under a limit on the size of files (ulimit -f) the write-ahead log is copied into the database
// often enough to stay well below the limit (the interval follows the limit as it stands at
// each outermost transaction), and a write the limit stops fails with SQLite's
// message followed by ": a limit on the size of files (100 KB, ulimit -f) stopped the write, and
// nothing of it was saved".
Connection& get_connection();

// What get_connection refuses first, before SQLite opens anything: tarnlow.db, one of its side
// files (-wal, -shm, -journal) or its folder read-only for this process, immutable or
// append-only (chattr +i, +a, named so); or, under a limit on the size of files, a database
// without 512 KB of room under it for the saves (a new one's size; the file's; or, with a log
// left by a killed run, the file's once the log is copied into it, as SQLite reads the two;
// another program that has the database open beside that log gets DATABASE_IN_USE, as its read
// would keep the log from being copied in): "a limit on the size of
// files (100 KB, ulimit -f) leaves it no room: the database (274 KB) needs at least 786 KB.",
// after an empty line "Raise the limit to 786 KB or more (ulimit -f 786), ...", or when the
// need is above the hard limit "The hard limit (1000 KB, ulimit -H -f) is below that: only a
// new login, or the administrator, can raise it.". DatabaseError as
// get_connection gives it. Reads only: the start runs it before it changes anything in the
// data folder.
void require_writable_database();

// The page size of the database get_connection opened, SQLite's default (4096) before.
std::uint32_t page_size();

// Runs the schema script and the column migrations.
void init_db(Connection& conn);
void _migrate_columns(Connection& conn);

// The calling thread's reading connection, opened on first use after the writer (so the file
// and its schema exist): busy timeout BUSY_TIMEOUT_MS, query_only. It closes when its thread
// ends. Store code reads through ReadSnapshot, which also keeps the read consistent.
Connection& reading_connection();

// Closes and forgets the writer and the calling thread's reading connection; other threads'
// reading connections are replaced at their next use (tests only; the program keeps them
// until exit).
void close_connection();

// Settings store. A row holding NULL gives nullopt even when a default is passed; only a
// missing row gives the default.
std::optional<std::string> get_config(const std::string& key,
                                      const std::optional<std::string>& default_value = std::nullopt);
void set_config(const std::string& key, const std::optional<std::string>& value);
void delete_config(const std::string& key);

}  // namespace app::database
