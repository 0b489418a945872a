/*
 * Reads a bill's lines back in position order and rewrites them as a complete set, cleaning the
 * new lines first and then swapping them in within one transaction.
 */
#include "app/db/repositories/invoice_items.h"

#include "app/db/repositories/store_helpers.h"
#include "app/utils/ids.h"

namespace app::invoice_items_repo {

std::vector<Row> list_for_invoice(const std::string& invoice_id) {
  database::ReadSnapshot snapshot;
  return snapshot.db().query("SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY position",
                         {invoice_id});
}

void replace_for_invoice(const std::string& invoice_id, const std::vector<LineItem>& items) {
  // Every line is converted before the transaction opens, so a refused amount throws while the old
  // rows are still untouched.
  std::vector<LineItem> stored;
  for (const LineItem& item : items) {
    stored.push_back({repositories::detail::safe_text(item.particular),
                      repositories::detail::storable_paisa(item.amount)});
  }
  database::Transaction tx;
  tx.db().execute("DELETE FROM invoice_items WHERE invoice_id = ?", {invoice_id});
  // Positions follow the list order, which list_for_invoice sorts by.
  long long position = 0;
  for (const LineItem& item : stored) {
    tx.db().execute(
        "INSERT INTO invoice_items (id, invoice_id, position, particular, amount) "
        "VALUES (?, ?, ?, ?, ?)",
        {ids::new_id(), invoice_id, position, item.particular, item.amount});
    ++position;
  }
  tx.commit();
}

}  // namespace app::invoice_items_repo
