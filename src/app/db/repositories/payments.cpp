/*
 * Looks up payments by id, customer, bill or month, and tracks which ones have been pushed through
 * the synced flag: list_unsynced supplies the rows to send and mark_synced flags them afterwards.
 * The deletes open their own transaction, which joins one already open in the caller.
 */
#include "app/db/repositories/payments.h"

#include "app/db/repositories/store_helpers.h"

namespace app::payments_repo {

std::optional<Row> get_by_id(const std::string& payment_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query_one("SELECT * FROM payments WHERE id = ?", {payment_id});
}

std::vector<Row> list_for_customer(const std::string& customer_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM payments WHERE customer_id = ? ORDER BY date DESC",
                         {customer_id});
}

std::vector<Row> list_for_invoice(const std::string& invoice_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM payments WHERE invoice_id = ? ORDER BY date DESC",
                         {invoice_id});
}

std::vector<Row> list_for_month(int year, int month) {
  database::ReadSnapshot snapshot;
  // March 2024 gives the pattern "2024-03%", which matches on the text of the date. Both joins are
  // inner joins, so a payment needs its customer and its bill to appear.
  return snapshot.db().query(
      "SELECT p.*, c.name AS customer_name, i.invoice_no AS invoice_no FROM payments p "
      "JOIN customers c ON c.id = p.customer_id "
      "JOIN invoices i ON i.id = p.invoice_id "
      "WHERE p.date LIKE ? ORDER BY p.date ASC",
      {repositories::detail::month_prefix(year, month) + "%"});
}

std::vector<Row> list_unsynced() {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM payments WHERE synced = 0 ORDER BY date ASC");
}

void mark_synced(const std::vector<std::string>& payment_ids) {
  repositories::detail::mark_synced_ids("payments", payment_ids);
}

std::set<std::string> list_all_synced_ids() {
  database::ReadSnapshot snapshot;
  return repositories::detail::id_set(snapshot.db().query("SELECT id FROM payments WHERE synced = 1"));
}

void delete_for_invoice(const std::string& invoice_id) {
  // When delete_invoice calls this, the payments come back if the rest of that deletion fails.
  database::Transaction tx;
  tx.db().execute("DELETE FROM payments WHERE invoice_id = ?", {invoice_id});
  tx.commit();
}

void delete_payment(const std::string& payment_id) {
  database::Transaction tx;
  tx.db().execute("DELETE FROM payments WHERE id = ?", {payment_id});
  tx.commit();
}

}  // namespace app::payments_repo
