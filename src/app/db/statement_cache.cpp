#include "app/db/statement_cache.h"

namespace app::database {

namespace {

// Far more than the distinct texts the stores run; a bound on memory for anything built
// from data by mistake.
constexpr std::size_t kMaxKept = 256;

}  // namespace

sqlite3_stmt* StatementCache::take(sqlite3* db, std::string_view sql, int& rc) {
  if (const auto kept = kept_.find(sql); kept != kept_.end()) {
    sqlite3_stmt* const stmt = kept->second;
    kept_.erase(kept);
    rc = SQLITE_OK;
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                          &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return stmt;
}

void StatementCache::give_back(std::string_view sql, sqlite3_stmt* stmt) noexcept {
  if (stmt == nullptr) return;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (kept_.size() >= kMaxKept || kept_.find(sql) != kept_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  try {
    kept_.emplace(std::string(sql), stmt);
  } catch (...) {
    sqlite3_finalize(stmt);
  }
}

void StatementCache::clear() noexcept {
  for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
  kept_.clear();
}

}  // namespace app::database
