/*
 * Builds SQL fragments, month prefixes and numbered names, checks amounts and text before they are
 * stored, marks rows for the sync, and reads pulled JSON records. The marking functions each
 * commit a transaction of their own; longer lists are split into chunks inside it. Amount checks
 * build on one another, from finite to within bounds to rounded. PulledRecord sends every failed
 * check through one function, so its errors share one wording.
 */
#include "app/db/repositories/store_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "app/db/repositories/errors.h"
#include "app/utils/ids.h"
#include "app/utils/money_bounds.h"

namespace app::repositories {

std::string amount_too_large_message() { return money::too_large_message("The amount"); }

}  // namespace app::repositories

namespace app::repositories::detail {

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += '?';
  }
  return out;
}

// The year is widened before its sign is dropped, since negating the smallest int would overflow.
std::string month_prefix(int year, int month) {
  // The sign comes before the zeros: year -5 is "-0005", not printf's "-005".
  const long long magnitude = year < 0 ? -static_cast<long long>(year) : year;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%04lld-%02d", year < 0 ? "-" : "", magnitude, month);
  return buf;
}

// The count is only a starting point: numbers below it are not tried, even when free. The loop
// ends only when taken returns false. Three digits are a minimum, so a count of 999 gives the
// prefix followed by 1000.
std::string numbered_suggestion(std::string_view prefix, std::int64_t count,
                                const std::function<bool(const std::string&)>& taken) {
  for (long long n = static_cast<long long>(count) + 1;; ++n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03lld", n);
    std::string candidate = std::string(prefix) + buf;
    if (!taken(candidate)) return candidate;
  }
}

std::set<std::string> id_set(const std::vector<database::Row>& rows) {
  std::set<std::string> ids;
  for (const auto& row : rows) {
    // Rows whose id yields no text are left out, and duplicates collapse in the set.
    if (auto id = row["id"].text()) ids.insert(std::move(*id));
  }
  return ids;
}

// Rereads the clock until the stamp differs from previous. Only equality is tested, so a stamp
// earlier than previous is accepted.
std::string fresh_timestamp(const std::optional<std::string>& previous) {
  std::string stamp = ids::now_iso();
  while (previous && stamp == *previous) stamp = ids::now_iso();
  return stamp;
}

namespace {

// Rows per marking statement: a push batch (40) always fits in one, and a longer list
// stays within SQLite's limits on bound parameters and expression depth.
constexpr std::size_t kMarkChunk = 100;

}  // namespace

void mark_pushed_rows(std::string_view table, const std::vector<PushedRow>& rows) {
  if (rows.empty()) return;
  database::Transaction tx;
  // 250 rows run as three statements, for 0-99, 100-199 and 200-249, committed together after the
  // loop.
  for (std::size_t start = 0; start < rows.size(); start += kMarkChunk) {
    const std::size_t end = std::min(rows.size(), start + kMarkChunk);
    // SQL cannot bind a table name, so it is joined into the text and must be a name fixed in the
    // code.
    std::string sql = "UPDATE " + std::string(table) + " SET dirty = 0 WHERE ";
    database::Params params;
    params.reserve((end - start) * 2);
    for (std::size_t i = start; i < end; ++i) {
      if (i > start) sql += " OR ";
      // IS matches NULL with NULL; with = a row without updated_at would never match and would
      // stay dirty.
      sql += "(id = ? AND updated_at IS ?)";
      params.emplace_back(rows[i].id);
      params.emplace_back(rows[i].updated_at);
    }
    tx.db().execute(sql, params);
  }
  tx.commit();
}

void mark_pending(std::string_view table, const std::string& id) {
  database::Transaction tx;
  tx.db().execute("UPDATE " + std::string(table) + " SET dirty = 1 WHERE id = ?", {id});
  tx.commit();
}

// Matches on id alone, unlike mark_pushed_rows, so a change made to the row since does not prevent
// the mark.
void mark_synced_ids(std::string_view table, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  database::Transaction tx;
  for (std::size_t start = 0; start < ids.size(); start += kMarkChunk) {
    const std::size_t end = std::min(ids.size(), start + kMarkChunk);
    const database::Params params(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                  ids.begin() + static_cast<std::ptrdiff_t>(end));
    tx.db().execute("UPDATE " + std::string(table) + " SET synced = 1 WHERE id IN (" +
                        placeholders(end - start) + ")",
                    params);
  }
  tx.commit();
}

void require_finite(double amount) {
  if (!std::isfinite(amount)) throw BusinessRuleError(AMOUNT_NOT_FINITE);
}

void require_storable(double amount) {
  // Checked first, so NaN and infinities get their own error rather than the too-large one.
  require_finite(amount);
  if (!money::within_amount_bound(amount)) throw BusinessRuleError(amount_too_large_message());
}

double storable_paisa(double amount) {
  // Rounding comes first, so the bound is tested on the very value that is returned for storing.
  const double paisa = money::whole_paisa(amount);
  require_storable(paisa);
  return paisa;
}

std::string safe_text(const std::string& text, text::FieldLines lines) {
  return text::safe_field_text(text, lines);
}

std::optional<std::string> safe_text(const std::optional<std::string>& text, text::FieldLines lines) {
  if (!text) return std::nullopt;
  return text::safe_field_text(*text, lines);
}

database::Value safe_value(const database::Value& value) {
  if (value.type() != database::Value::Type::Text) return value;
  return database::Value(text::safe_field_text(value.as_text()));
}

// Keeps a reference to the record, not a copy, so the JSON must outlive this object.
PulledRecord::PulledRecord(const nlohmann::ordered_json& record, std::string kind)
    : record_(record), kind_(std::move(kind)) {
  if (!record_.is_object()) {
    throw InvalidRecordError("Invalid " + kind_ + " record from the server: not a JSON object");
  }
}

// Looks the id up leniently instead of through text(), which would call back here when the id
// itself is bad. For kind "invoice", id "A1" and key "total" the message starts: Invalid invoice
// record A1 from the server.
void PulledRecord::fail(const char* key, const char* what) const {
  const auto id = record_.find("id");
  const std::string named =
      id != record_.end() && id->is_string() ? " " + id->get<std::string>() : std::string();
  throw InvalidRecordError("Invalid " + kind_ + " record" + named + " from the server: \"" + key +
                           "\" " + what);
}

std::string PulledRecord::text(const char* key) const {
  const auto it = record_.find(key);
  // fail never returns, so the iterator is dereferenced below only when the member exists.
  if (it == record_.end()) fail(key, "is missing");
  if (!it->is_string()) fail(key, "must be text");
  return it->get<std::string>();
}

database::Value PulledRecord::optional_text(const char* key) const {
  const auto it = record_.find(key);
  if (it == record_.end() || it->is_null()) return database::Value();
  if (!it->is_string()) fail(key, "must be text or null");
  return database::Value(it->get<std::string>());
}

double PulledRecord::number(const char* key) const {
  const auto it = record_.find(key);
  if (it == record_.end()) fail(key, "is missing");
  // Integers and fractions both pass; a number written as a string does not.
  if (!it->is_number()) fail(key, "must be a number");
  const double value = it->get<double>();
  if (!std::isfinite(value)) fail(key, "must be a finite number");
  return value;
}

}  // namespace app::repositories::detail
