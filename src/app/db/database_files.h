#pragma once
// What the files of a SQLite database tell on disk: the size the database file will have once
// a write-ahead log left beside it is copied into it (as SQLite itself reads the two, writing
// nothing), and whether a failed write was stopped by the limit on the size of files.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>

namespace app::database {

// A frame of the write-ahead log is a page with a header of this many bytes; the log itself
// begins with a header of kWalHeader bytes.
inline constexpr std::uint64_t kWalFrameHeader = 24;
inline constexpr std::uint64_t kWalHeader = 32;

// Size of `path` in bytes, 0 when it is missing.
std::uint64_t file_size_of(const std::filesystem::path& path);

// What a look at a database and the write-ahead log beside it found.
struct LogCopySize {
  enum class Found {
    nothing,  // no log with content beside a database with content, or one SQLite cannot read
              // (a damaged or foreign file, which the open refuses saying why)
    read,     // `bytes`: the database file's size once the log is copied into it
    in_use,   // another program has the database open: SQLite cannot read it alone
  };
  Found found = Found::nothing;
  std::uint64_t bytes = 0;
};

// The size of the database file `database` once the write-ahead log beside it (a killed
// run's) is copied into it: SQLite's page count after the log's last whole transaction times
// its page size, as SQLite reads the log (its header, salts, checksums and version). The
// reading connection keeps the log's index in memory (exclusive locking, so no -shm is made)
// and copies nothing at close: the database and its log stay byte for byte as they were, and
// nothing is written, so it works under any limit on the size of files.
LogCopySize size_after_log_copy(const std::filesystem::path& database);

// Whether the failure `rc` of the connection `db` was a write stopped by the limit on the
// size of files. Such a write fails with EFBIG, which SQLite reports as an I/O error (a short
// write as SQLITE_FULL) but does not always keep (a failed commit leaves sqlite3_system_errno
// 0); the file it stopped, the database, its log or its rollback journal, has then grown to
// within one write of the limit: a frame of the open database's page size.
bool stopped_by_file_size_limit(sqlite3* db, int rc);

}  // namespace app::database
