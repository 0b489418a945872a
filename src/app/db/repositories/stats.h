#pragma once
// All-time totals for the dashboard. Reads only.

#include <cstdint>

namespace app::stats {

struct OverviewStats {
  std::int64_t customers = 0;  // rows of customers
  std::int64_t invoices = 0;   // rows of invoices
  double paid = 0.0;           // sum of the bills' paid_amount
  double due = 0.0;            // sum of the bills' due_amount (negative ones included)
  double expenses = 0.0;       // sum of the expenses' amount
  double net = 0.0;            // paid - expenses
};

// Three queries read under one hold of the connection lock; nothing is rounded.
OverviewStats overview();

}  // namespace app::stats
