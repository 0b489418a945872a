#pragma once
// What the files of a SQLite database tell on disk, read without SQLite: the page size in its
// header, the size the database file will have once a write-ahead log left beside it is
// copied into it, and whether a failed write was stopped by the limit on the size of files.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace app::database {

// A frame of the write-ahead log is a page with a header of this many bytes; the log itself
// begins with a header of kWalHeader bytes.
inline constexpr std::uint64_t kWalFrameHeader = 24;
inline constexpr std::uint64_t kWalHeader = 32;

// Size of `path` in bytes, 0 when it is missing.
std::uint64_t file_size_of(const std::filesystem::path& path);

// The page size written in the header of the database file `path`, or SQLite's default (4096)
// for a missing, empty or damaged one.
std::uint32_t page_size_of(const std::filesystem::path& path);

// The size in bytes of the database file once the write-ahead log `log` is copied into it:
// the page count of the last transaction the log holds whole (its frames' checksums and salts
// as SQLite checks them when it reads a log) times its page size. nullopt when the log is
// missing or holds no whole transaction: copying it changes nothing.
std::optional<std::uint64_t> size_after_log_copy(const std::filesystem::path& log);

// Whether the failure `rc` of the connection `db` was a write stopped by the limit on the
// size of files. Such a write fails with EFBIG, which SQLite reports as an I/O error (a short
// write as SQLITE_FULL) but does not always keep (a failed commit leaves sqlite3_system_errno
// 0); the file it stopped, the database, its log or its journal, has then grown to within one
// write of the limit: a frame of the database's page size.
bool stopped_by_file_size_limit(sqlite3* db, int rc);

}  // namespace app::database
