/*
 * Stores daily expenses and tracks which ones still have to reach the web service. A local expense
 * starts with synced = 0, is offered by list_unsynced and is settled by mark_synced; a pulled one
 * arrives through upsert_from_server with synced = 1. Dates are kept as text, so sorting and month
 * filters work on characters and depend on the year-month-day form.
 */
#include "app/db/repositories/expenses.h"

#include "app/db/repositories/store_helpers.h"
#include "app/utils/ids.h"
#include "app/utils/text.h"

namespace app::expenses_repo {

std::string create_expense(const std::string& date, const std::string& category, double typed_amount,
                           const std::optional<std::string>& note) {
  using repositories::detail::safe_text;
  // Done before the transaction opens, so a refused amount throws with nothing written. The stored
  // figure is this result, not typed_amount.
  const double amount = repositories::detail::storable_paisa(typed_amount);
  const std::string id = ids::new_id();
  database::Transaction tx;
  tx.db().execute(
      "INSERT INTO expenses (id, date, category, amount, note, synced) VALUES (?, ?, ?, ?, ?, 0)",
      {id, safe_text(date), safe_text(category), amount, safe_text(note)});
  tx.commit();
  return id;
}

void delete_expense(const std::string& expense_id) {
  database::Transaction tx;
  tx.db().execute("DELETE FROM expenses WHERE id = ?", {expense_id});
  tx.commit();
}

std::vector<Row> list_all(int limit, const std::string& search) {
  database::ReadSnapshot snapshot;
  if (search.empty()) {
    // SQLite reads a negative LIMIT as no limit.
    return snapshot.db().query("SELECT * FROM expenses ORDER BY date DESC LIMIT ?", {limit});
  }
  // Bound to all three columns, so a search for "2024-03" also finds expenses by date. A NULL note
  // does not hide a row whose category or date matches.
  const std::string pattern = "%" + search + "%";
  return snapshot.db().query(
      "SELECT * FROM expenses WHERE category LIKE ? OR note LIKE ? OR date LIKE ? "
      "ORDER BY date DESC LIMIT ?",
      {pattern, pattern, pattern, limit});
}

std::vector<Row> list_for_month(int year, int month) {
  database::ReadSnapshot snapshot;
  // March 2024 becomes the pattern "2024-03%", which matches each day of that month.
  return snapshot.db().query("SELECT * FROM expenses WHERE date LIKE ? ORDER BY date ASC",
                         {repositories::detail::month_prefix(year, month) + "%"});
}

std::vector<Row> list_unsynced() {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM expenses WHERE synced = 0 ORDER BY date ASC");
}

void mark_synced(const std::vector<std::string>& expense_ids) {
  repositories::detail::mark_synced_ids("expenses", expense_ids);
}

std::set<std::string> list_all_synced_ids() {
  database::ReadSnapshot snapshot;
  return repositories::detail::id_set(snapshot.db().query("SELECT id FROM expenses WHERE synced = 1"));
}

void upsert_from_server(const nlohmann::ordered_json& row) {
  const repositories::detail::PulledRecord record(row, "expense");
  const std::string id = record.text("id");
  // Only the day is kept: "2024-03-05T10:00:00Z" is stored as "2024-03-05", in line with the text
  // order the lists use.
  const database::Params params = {id, text::slice(record.text("date"), 0, 10),
                                   record.text("category"), record.number("amount"),
                                   record.optional_text("note")};
  database::Transaction tx;
  const auto local = tx.db().query_one("SELECT synced FROM expenses WHERE id = ?", {id});
  // Only a stored 0 protects the local row; a NULL synced does not equal 0, so such a row is
  // overwritten.
  if (local && (*local)["synced"].integer() == 0) {
    tx.commit();  // created here and not pushed yet: the local row wins
    return;
  }
  tx.db().execute(
      "INSERT INTO expenses (id, date, category, amount, note, synced) VALUES (?, ?, ?, ?, ?, 1) "
      "ON CONFLICT(id) DO UPDATE SET date = excluded.date, category = excluded.category, "
      "amount = excluded.amount, note = excluded.note, synced = 1",
      params);
  tx.commit();
}

}  // namespace app::expenses_repo
