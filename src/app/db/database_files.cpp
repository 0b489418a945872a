#include "app/db/database_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "app/db/database.h"
#include "app/platform/file_size_limit.h"

namespace app::database {

namespace {

using Handle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// The one integer a pragma without arguments gives, or its failure code.
struct PragmaValue {
  int rc = SQLITE_OK;
  std::int64_t value = 0;
};

PragmaValue pragma_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  PragmaValue out;
  out.rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (out.rc == SQLITE_OK) {
    out.rc = sqlite3_step(stmt);
    if (out.rc == SQLITE_ROW) {
      out.value = sqlite3_column_int64(stmt, 0);
      out.rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace

std::uint64_t file_size_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

LogCopySize size_after_log_copy(const std::filesystem::path& database) {
  // SQLite deletes the log beside an empty database file when it opens it.
  if (file_size_of(database) == 0 || file_size_of(database.string() + "-wal") == 0) {
    return LogCopySize{};
  }
  sqlite3* raw = nullptr;
  // Read-write without create: the exclusive lock needs a descriptor open for writing.
  const int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const Handle db(raw, sqlite3_close_v2);
  if (opened != SQLITE_OK) return LogCopySize{};
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Before the first read, so that the log's index is kept in memory rather than in a -shm.
  if (sqlite3_exec(db.get(), "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return LogCopySize{};
  }
  const PragmaValue pages = pragma_value(db.get(), "PRAGMA page_count");
  // The exclusive lock is refused while another connection has the database open.
  if ((pages.rc & 0xff) == SQLITE_BUSY) return LogCopySize{LogCopySize::Found::in_use};
  const PragmaValue page_size = pragma_value(db.get(), "PRAGMA page_size");
  if (pages.rc != SQLITE_OK || page_size.rc != SQLITE_OK) return LogCopySize{};
  return {LogCopySize::Found::read, static_cast<std::uint64_t>(pages.value) * static_cast<std::uint64_t>(page_size.value)};
}

bool stopped_by_file_size_limit(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  if (db == nullptr || (primary != SQLITE_IOERR && primary != SQLITE_FULL)) return false;
  const auto limit = platform::file_size_limit();
  if (!limit) return false;
  if (sqlite3_system_errno(db) == EFBIG) return true;
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') return false;
  const std::string main(file);
  const std::uint64_t write = kWalFrameHeader + page_size();
  for (const std::string& name : {main, main + "-wal", main + "-journal"}) {
    if (file_size_of(name) + write > *limit) return true;
  }
  return false;
}

}  // namespace app::database
