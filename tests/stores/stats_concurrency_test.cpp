/*
 * Checks the dashboard totals and the behaviour of the stores when two threads use them together.
 * The first test compares the totals on an empty database, with an expense alone, and with bills
 * whose figures were altered by SQL. The second runs a desk loop on the test's thread beside a
 * sync loop on a worker, joins them, and only then inspects the tables, so its checks see a
 * database nobody is writing to.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/db/repositories/stats.h"
#include "store_fixture.h"

namespace {

using nlohmann::ordered_json;
namespace customers = app::customers_repo;
namespace invoices = app::invoices_repo;
namespace payments = app::payments_repo;
namespace expenses = app::expenses_repo;
using stores_test::StoreTest;

using Dashboard = StoreTest;

TEST_F(Dashboard, OverviewTotals) {
  auto stats = app::stats::overview();
  EXPECT_EQ(stats.customers, 0);
  EXPECT_EQ(stats.invoices, 0);
  EXPECT_EQ(stats.paid, 0);
  EXPECT_EQ(stats.due, 0);
  EXPECT_EQ(stats.expenses, 0);
  EXPECT_EQ(stats.net, 0);

  expenses::create_expense("2025-01-01", "Other", 250);
  // Net is paid minus expenses and may go negative: 0 - 250.
  EXPECT_EQ(app::stats::overview().net, -250);

  const std::string c = customers::create_customer({.customer_code = "C", .name = "A"});
  const std::string b1 = invoices::create_invoice(
      {.customer_id = c, .invoice_no = "1", .date = "d", .items = {{"x", 100}}, .paid_now = 40});
  invoices::create_invoice({.customer_id = c, .invoice_no = "2", .date = "d", .items = {{"y", 50}}});
  invoices::record_payment(b1, "d", 60);
  // A bill paid a paisa beyond its amount, as one pulled from the web service can be.
  db().execute("UPDATE invoices SET paid_amount = 100.01, due_amount = -0.01 WHERE id = ?", {b1});
  db().execute("DELETE FROM payments");     // the totals come from the bills, not the payments

  stats = app::stats::overview();
  EXPECT_EQ(stats.customers, 1);
  EXPECT_EQ(stats.invoices, 2);
  // The first bill counts 100.01 and the second 0.
  EXPECT_DOUBLE_EQ(stats.paid, 100.01);
  // The overpaid bill's negative balance is added as it is, not cut to zero: -0.01 + 50 = 49.99.
  EXPECT_DOUBLE_EQ(stats.due, 49.99);
  EXPECT_EQ(stats.expenses, 250);
  EXPECT_DOUBLE_EQ(stats.net, 100.01 - 250);
}

// The desk and the sync worker use the stores at the same time on the one connection.
TEST_F(Dashboard, DeskAndSyncWorkerTogetherLeaveAConsistentDatabase) {
  constexpr int kRounds = 150;
  // An exception leaving a thread's function would end the whole process, so each side stores its
  // own here. The worker's is read only after the join.
  std::exception_ptr desk_error, worker_error;
  std::vector<std::string> desk_bills;

  std::thread worker([&] {
    try {
      for (int i = 0; i < kRounds; ++i) {
        const std::string n = std::to_string(i);
        // The customer goes in before the invoice that refers to it.
        customers::upsert_from_server({{"id", "web-c" + n}, {"customerCode", "W" + n}, {"name", "Web " + n},
                                       {"updatedAt", "2025-01-01T00:00:00Z"}});
        invoices::upsert_from_server({{"id", "web-i" + n}, {"customerId", "web-c" + n}, {"invoiceNo", "W" + n},
                                      {"date", "2025-01-01"}, {"amount", 10}, {"paidAmount", 0},
                                      {"dueAmount", 10}, {"updatedAt", "2025-01-01T00:00:00Z"}});
        // The dirty list can include desk bills as well as pulled ones. Each row is captured as it
        // was read, so that a bill the desk changes before the marking is not taken for agreed.
        std::vector<app::repositories::PushedRow> pushed;
        for (const auto& row : invoices::list_dirty()) pushed.push_back(app::repositories::pushed_row(row));
        invoices::mark_synced(pushed);
        payments::mark_synced({});
        (void)app::stats::overview();
      }
    } catch (...) {
      worker_error = std::current_exception();
    }
  });
  // Nothing may escape before the join: destroying a thread that is still joinable terminates the
  // program.
  try {
    for (int i = 0; i < kRounds; ++i) {
      const std::string n = std::to_string(i);
      const std::string c = customers::create_customer({.customer_code = "L" + n, .name = "Local " + n});
      // The lines make 100; the advance of 10 and the later payment of 5 leave 15 paid and 85 due,
      // which is checked for each desk bill at the end.
      const std::string b = invoices::create_invoice({.customer_id = c, .invoice_no = "L" + n, .date = "2025-02-01",
                                                      .items = {{"a", 60}, {"b", 40}}, .paid_now = 10});
      invoices::record_payment(b, "2025-02-02", 5);
      desk_bills.push_back(b);
      (void)invoices::totals_for_customer(c);
    }
  } catch (...) {
    desk_error = std::current_exception();
  }
  worker.join();
  if (desk_error) std::rethrow_exception(desk_error);
  if (worker_error) std::rethrow_exception(worker_error);

  EXPECT_EQ(db().query_one("PRAGMA integrity_check")->at(0).text(), "ok");
  EXPECT_EQ(db().query("PRAGMA foreign_key_check").size(), 0u);
  // Each side adds 150 customers and 150 bills. Items and payments also total 300, but from the
  // desk alone: two lines per bill, and an advance plus one payment.
  EXPECT_EQ(count("customers"), 2 * kRounds);
  EXPECT_EQ(count("invoices"), 2 * kRounds);
  EXPECT_EQ(count("invoice_items"), 2 * kRounds);
  EXPECT_EQ(count("payments"), 2 * kRounds);
  // Pulled bills must not be waiting to be pushed back.
  EXPECT_EQ(count("invoices", "id LIKE 'web-i%' AND dirty <> 0"), 0);
  for (const auto& b : desk_bills) {
    const auto row = invoices::get_by_id(b);
    EXPECT_EQ(row->real("paid_amount"), 15);
    EXPECT_EQ(row->real("due_amount"), 85);
  }
  // Every bill whose latest change was not marked is still pending; a last pass agrees all.
  std::vector<app::repositories::PushedRow> pushed;
  // The worker has ended, so no change can slip in between reading and marking.
  for (const auto& row : invoices::list_dirty()) pushed.push_back(app::repositories::pushed_row(row));
  invoices::mark_synced(pushed);
  EXPECT_EQ(count("invoices", "dirty <> 0"), 0);
}

}  // namespace
