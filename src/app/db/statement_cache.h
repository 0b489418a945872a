#pragma once
// Prepared statements of one connection kept by their SQL text, so that a statement run again
// (every store runs the same few hundred texts) is not parsed and planned again.
//
// A statement is taken out while it runs and given back reset with its bindings cleared, so
// a kept statement never holds a read open, and a second use of the same text while the first
// still runs simply prepares another one. Not thread-safe: the connection's lock guards it.

#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app::database {

class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A kept statement for `sql`, or a newly prepared one; nullptr with the SQLite result code in
  // `rc` when preparing fails.
  sqlite3_stmt* take(sqlite3* db, std::string_view sql, int& rc);
  // Resets `stmt` and keeps it for `sql`; finalizes it instead when one is already kept for
  // that text or the cache is full.
  void give_back(std::string_view sql, sqlite3_stmt* stmt) noexcept;
  // Finalizes every kept statement (before the connection closes).
  void clear() noexcept;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> kept_;
};

}  // namespace app::database
