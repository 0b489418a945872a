/*
 * Keeps customer rows in SQLite and tracks which ones differ from the web service. Local edits
 * stamp a row with a new updated_at and dirty = 1; a push takes its rows from list_dirty and
 * reports what it sent to mark_synced; a pull enters through upsert_from_server, which leaves
 * dirty rows alone. The queries here run under a ReadSnapshot or a Transaction, and a Transaction
 * is committed on each normal return, early ones included. Some functions call others while
 * holding one, so both have to nest.
 */
#include "app/db/repositories/customers.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "app/db/repositories/invoices.h"
#include "app/db/repositories/store_helpers.h"
#include "app/utils/ids.h"

namespace app::customers_repo {

namespace {

// The id, updated_at and dirty are left out on purpose: the id finds the row, and update_customer
// writes the other two itself.
constexpr std::array<std::string_view, 6> kEditableColumns = {
    "customer_code", "name", "mobile", "email", "company", "address"};

// Compares exactly, case included, so "Name" is refused although SQLite would take it for the same
// column.
bool is_editable_column(const std::string& name) {
  return std::find(kEditableColumns.begin(), kEditableColumns.end(), name) !=
         kEditableColumns.end();
}

// The customers whose name, code or mobile holds `search` (all of them for an empty search),
// read by `select` (which names the customers table `c` and ends where the filter goes) and
// finished by `tail`. One filter for both lists, so they always show the same customers.
std::vector<Row> query_matching(std::string_view select, const std::string& search,
                                std::string_view tail) {
  database::ReadSnapshot snapshot;
  std::string sql(select);
  // Without a filter the statement has no placeholders, so it runs with no parameters.
  if (search.empty()) return snapshot.db().query(sql.append(tail));
  const std::string pattern = "%" + search + "%";
  // The same pattern is bound once for each of the three placeholders: "ali" becomes "%ali%" three
  // times. A NULL mobile makes only its own LIKE NULL, so a match on name or code still keeps the
  // row. The space at the end separates the filter from `tail`.
  sql += "WHERE c.name LIKE ? OR c.customer_code LIKE ? OR c.mobile LIKE ? ";
  return snapshot.db().query(sql.append(tail), {pattern, pattern, pattern});
}

}  // namespace

std::vector<Row> list_customers(const std::string& search) {
  return query_matching("SELECT * FROM customers c ", search, "ORDER BY c.name");
}

// The LEFT JOIN keeps customers without bills. Counting i.customer_id gives them 0, where COUNT(*)
// would count the joined row of NULLs as 1, and COALESCE turns their NULL sum into 0. The filter
// lands between the join and GROUP BY, so it drops customers before they are grouped.
std::vector<ListedCustomer> list_customers_with_totals(const std::string& search) {
  // One grouped query: each listed customer's bills are counted and summed through the
  // (customer_id, due_amount) index, so a narrow search reads only the matching customers' bills.
  const std::vector<Row> rows = query_matching(
      "SELECT c.id, c.customer_code, c.name, c.mobile, c.company, COUNT(i.customer_id) AS n, "
      "COALESCE(SUM(i.due_amount), 0) AS due FROM customers c "
      "LEFT JOIN invoices i ON i.customer_id = c.id ",
      search, "GROUP BY c.id ORDER BY c.name");
  std::vector<ListedCustomer> out;
  out.reserve(rows.size());
  for (const Row& row : rows) {
    // Columns are read by position, so at(0) to at(6) must follow the order of the SELECT list
    // above. A NULL id or name becomes an empty string; code, mobile and company stay nullopt.
    out.push_back({row.at(0).text().value_or(""), row.at(1).text(), row.at(2).text().value_or(""), row.at(3).text(),
                   row.at(4).text(), row.at(5).as_int(), row.at(6).as_real()});
  }
  return out;
}

std::optional<Row> get_by_id(const std::string& customer_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query_one("SELECT * FROM customers WHERE id = ?", {customer_id});
}

bool code_exists(const std::string& customer_code) {
  database::ReadSnapshot snapshot;
  return snapshot.db()
      .query_one("SELECT 1 FROM customers WHERE customer_code = ?", {customer_code})
      .has_value();
}

std::string next_customer_code() {
  database::ReadSnapshot snapshot;
  // COUNT without GROUP BY gives one row even for an empty table, so the result is dereferenced
  // untested. With CUS-001 to CUS-003 stored and the first deleted, the count is 2, CUS-003 is
  // taken and CUS-004 is suggested.
  const auto row = snapshot.db().query_one("SELECT COUNT(*) AS n FROM customers");
  // After deletions COUNT + 1 can be a code in use; step up to the first free one.
  return repositories::detail::numbered_suggestion("CUS-", (*row)["n"].as_int(), &code_exists);
}

using repositories::detail::safe_text;

std::string create_customer(const NewCustomer& customer) {
  const std::string id = ids::new_id();
  database::Transaction tx;
  // The values follow the column list one by one; dirty is the literal 1, so the new row shows up
  // in list_dirty.
  tx.db().execute(
      "INSERT INTO customers (id, customer_code, name, mobile, email, company, address, "
      "updated_at, dirty) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)",
      {id, safe_text(customer.customer_code), safe_text(customer.name), safe_text(customer.mobile),
       safe_text(customer.email), safe_text(customer.company), safe_text(customer.address),
       ids::now_iso()});
  tx.commit();
  return id;
}

void update_customer(const std::string& customer_id, const FieldUpdates& fields) {
  // Without this return an empty list would give "SET , updated_at = ?", which is not valid SQL.
  if (fields.empty()) return;
  std::string assignments;
  database::Params params;
  for (const auto& [column, value] : fields) {
    // Column names become part of the statement text, so only known columns pass.
    if (!is_editable_column(column)) {
      throw std::invalid_argument("update_customer: unknown column " + column);
    }
    // Text and parameters grow in step: name and mobile give "name = ?, mobile = ?", and the
    // parameters end up as name, mobile, updated_at, id.
    if (!assignments.empty()) assignments += ", ";
    assignments += column + " = ?";
    params.push_back(repositories::detail::safe_value(value));
  }
  database::Transaction tx;
  const auto current = tx.db().query_one("SELECT updated_at FROM customers WHERE id = ?",
                                         {customer_id});
  // mark_synced recognises a pushed row by its updated_at, so an edit made during a push needs a
  // stamp that differs from the one sent; the stored stamp is therefore read in this transaction
  // and passed along. For an unknown id it is nullopt and the UPDATE matches no row.
  params.emplace_back(
      repositories::detail::fresh_timestamp(current ? (*current)["updated_at"].text() : std::nullopt));
  params.emplace_back(customer_id);
  tx.db().execute("UPDATE customers SET " + assignments + ", updated_at = ?, dirty = 1 WHERE id = ?",
                  params);
  tx.commit();
}

void delete_customer(const std::string& customer_id) {
  database::Transaction tx;
  std::vector<std::string> invoice_ids;
  for (const Row& row : tx.db().query("SELECT id FROM invoices WHERE customer_id = ?", {customer_id})) {
    invoice_ids.push_back(row["id"].text().value_or(std::string()));
  }
  // Bills go through their own store, inside this transaction and before the customer row, so a
  // failure part way leaves the customer uncommitted too.
  for (const auto& invoice_id : invoice_ids) invoices_repo::delete_invoice(invoice_id);
  tx.db().execute("DELETE FROM customers WHERE id = ?", {customer_id});
  tx.commit();
}

std::vector<Row> list_dirty() {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM customers WHERE dirty = 1");
}

void mark_synced(const std::vector<PushedRow>& pushed) {
  repositories::detail::mark_pushed_rows("customers", pushed);
}

void mark_for_push(const std::string& customer_id) {
  repositories::detail::mark_pending("customers", customer_id);
}

std::set<std::string> list_all_not_dirty_ids() {
  database::ReadSnapshot snapshot;
  return repositories::detail::id_set(snapshot.db().query("SELECT id FROM customers WHERE dirty = 0"));
}

void upsert_from_server(const nlohmann::ordered_json& row) {
  const repositories::detail::PulledRecord record(row, "customer");
  const std::string id = record.text("id");
  // The record is read in full before the transaction opens, in the order of the INSERT's
  // placeholders. updated_at is the service's own stamp, not the local time.
  const database::Params params = {id,
                                   record.text("customerCode"),
                                   record.text("name"),
                                   record.optional_text("mobile"),
                                   record.optional_text("email"),
                                   record.optional_text("company"),
                                   record.optional_text("address"),
                                   record.text("updatedAt")};
  database::Transaction tx;
  const auto local = tx.db().query_one("SELECT dirty FROM customers WHERE id = ?", {id});
  // A missing row, or one whose dirty is NULL, counts as having no local changes and takes the
  // pulled values.
  if (local && (*local)["dirty"].integer().value_or(0) != 0) {
    tx.commit();  // unpushed local changes win
    return;
  }
  // The upsert changes an existing row in place, whereas INSERT OR REPLACE would delete it and
  // insert a new one under the same id.
  tx.db().execute(
      "INSERT INTO customers (id, customer_code, name, mobile, email, company, address, "
      "updated_at, dirty) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT(id) DO UPDATE SET customer_code = excluded.customer_code, "
      "name = excluded.name, mobile = excluded.mobile, email = excluded.email, "
      "company = excluded.company, address = excluded.address, "
      "updated_at = excluded.updated_at, dirty = 0",
      params);
  tx.commit();
}

}  // namespace app::customers_repo
