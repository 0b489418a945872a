/*
 * Gathers the totals with aggregate queries on one ReadSnapshot, then derives net from two of the
 * sums.
 */
#include "app/db/repositories/stats.h"

#include "app/db/database.h"

namespace app::stats {

OverviewStats overview() {
  database::ReadSnapshot snapshot;
  auto& db = snapshot.db();
  OverviewStats stats;
  // COUNT without GROUP BY gives one row even for an empty table, so the result is dereferenced
  // unchecked.
  stats.customers = (*db.query_one("SELECT COUNT(*) AS n FROM customers"))["n"].as_int();
  // SUM over no rows is NULL; COALESCE makes it 0.
  const auto bills = db.query_one(
      "SELECT COUNT(*) AS n, COALESCE(SUM(paid_amount),0) AS paid, "
      "COALESCE(SUM(due_amount),0) AS due FROM invoices");
  stats.invoices = (*bills)["n"].as_int();
  stats.paid = (*bills)["paid"].as_real();
  stats.due = (*bills)["due"].as_real();
  stats.expenses =
      (*db.query_one("SELECT COALESCE(SUM(amount),0) AS total FROM expenses"))["total"].as_real();
  stats.net = stats.paid - stats.expenses;
  return stats;
}

}  // namespace app::stats
