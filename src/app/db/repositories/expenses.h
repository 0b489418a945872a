#pragma once
// Expense store: the daily expenses (`expenses`, synced 0 = created here, not yet pushed).
// The category is stored as its name. Every operation runs under the connection lock and
// writes in one transaction (app/db/database.h).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/db/database.h"

namespace app::expenses_repo {

using database::Row;

inline constexpr int DEFAULT_LIST_LIMIT = 500;

// Inserts the expense with synced = 0 and returns its new id. Texts are made safe (valid UTF-8
// without control characters) and the amount taken to whole paisa before it is checked: an amount
// that is not a finite number throws repositories::BusinessRuleError(AMOUNT_NOT_FINITE), one beyond
// money::MAX_AMOUNT either way BusinessRuleError(amount_too_large_message()).
std::string create_expense(const std::string& date, const std::string& category, double amount,
                           const std::optional<std::string>& note = std::nullopt);

// Deletes the row here only; the deletion never reaches the web service.
void delete_expense(const std::string& expense_id);

// At most `limit` rows by date text, newest first; a non-empty search (not trimmed) keeps
// rows whose category, note or date matches LIKE '%search%'.
std::vector<Row> list_all(int limit = DEFAULT_LIST_LIMIT, const std::string& search = "");

// Expenses whose date begins "YYYY-MM" of that month, oldest first.
std::vector<Row> list_for_month(int year, int month);

// Rows with synced = 0, oldest date first.
std::vector<Row> list_unsynced();

// Sets synced = 1 on those ids in one statement. Nothing for an empty list.
void mark_synced(const std::vector<std::string>& expense_ids);

std::set<std::string> list_all_synced_ids();

// Applies one pulled expense ("id", "date" (cut to 10 characters), "category" required
// strings, "amount" a finite number, "note" optional string) with synced = 1, unless the
// local row has synced = 0, which wins. An amount beyond money::MAX_AMOUNT is kept as sent
// (the web service holds the record; the screens and the report say when a figure cannot be
// shown). The test and the write are one locked operation. A
// malformed record throws InvalidRecordError before anything is written.
void upsert_from_server(const nlohmann::ordered_json& row);

}  // namespace app::expenses_repo
