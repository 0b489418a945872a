/*
 * Checks the payment and expense stores against a fresh database per test: list order and month
 * filters, search, sync marking, deletion, and records pulled from the server. Tests write through
 * the stores, or by plain SQL where a store call would not give the state wanted, then compare one
 * column of the returned rows with an ordered list. Payments need a customer and a bill, so their
 * fixture creates both first; expenses stand alone and use the shared fixture directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "store_fixture.h"

namespace {

using nlohmann::ordered_json;
namespace customers = app::customers_repo;
namespace invoices = app::invoices_repo;
namespace payments = app::payments_repo;
namespace expenses = app::expenses_repo;
using stores_test::StoreTest;

// Keeps row order, so one comparison checks both content and sorting. A null turns into "<null>"
// and shows up as a mismatch instead of being skipped.
std::vector<std::string> column(const std::vector<app::database::Row>& rows, const char* name) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.text(name).value_or("<null>"));
  return out;
}

// One customer with one bill of 1000. The store refuses a payment above the due balance, so the
// default of 10 leaves room for the handful of payments a test makes.
class PaymentStore : public StoreTest {
 protected:
  void SetUp() override {
    customer_ = customers::create_customer({.customer_code = "C", .name = "Alpha"});
    bill_ = invoices::create_invoice(
        {.customer_id = customer_, .invoice_no = "INV-7", .date = "2025-03-01", .items = {{"x", 1000}}});
  }
  std::string pay(const std::string& date, double amount = 10) {
    return invoices::record_payment(bill_, date, amount);
  }
  std::string customer_, bill_;
};

TEST_F(PaymentStore, ListsByCustomerBillAndMonth) {
  pay("2025-03-20");
  pay("2025-02-28");
  pay("2025-03-05");
  pay("2025-3-7");  // not zero-padded: in no month
  pay("2025-04-01");

  // Newest first, but compared as text: "2025-3-7" leads because '3' sorts after the '0' of
  // "2025-04-01".
  EXPECT_EQ(column(payments::list_for_invoice(bill_), "date"),
            (std::vector<std::string>{"2025-3-7", "2025-04-01", "2025-03-20", "2025-03-05", "2025-02-28"}));
  EXPECT_EQ(payments::list_for_customer(customer_).size(), 5u);

  // The month list runs oldest first, the reverse of the bill's list, and carries the customer's
  // name and the bill number along with the payment.
  const auto march = payments::list_for_month(2025, 3);
  EXPECT_EQ(column(march, "date"), (std::vector<std::string>{"2025-03-05", "2025-03-20"}));
  EXPECT_EQ(column(march, "customer_name"), (std::vector<std::string>{"Alpha", "Alpha"}));
  EXPECT_EQ(column(march, "invoice_no"), (std::vector<std::string>{"INV-7", "INV-7"}));
  // The helper passes no method, so this is the store's default.
  EXPECT_EQ(march[0].text("method"), "cash");
  // 0 and 13 are no months and 5 is a month without payments; both kinds give an empty list, not
  // an error.
  for (int month : {0, 13, 5}) EXPECT_TRUE(payments::list_for_month(2025, month).empty()) << month;

  // A payment whose bill row is gone stays in its customer's list only.
  db().execute("PRAGMA foreign_keys = OFF");
  // With foreign keys enforced this update would fail. It takes one of the two March payments out
  // of the month list, while the customer's list still counts five.
  db().execute("UPDATE payments SET invoice_id = 'gone' WHERE date = '2025-03-05'");
  db().execute("PRAGMA foreign_keys = ON");
  EXPECT_EQ(payments::list_for_month(2025, 3).size(), 1u);
  EXPECT_EQ(payments::list_for_customer(customer_).size(), 5u);
}

// Each date goes into both stores, so payments and expenses must agree on what belongs to a month.
// Year -5 looks for "-0005-03" and finds one of the three similar dates.
TEST_F(PaymentStore, MonthsOfNegativeAndLongYears) {
  // The year is padded to four digits after its sign; "-005-03" is not year -5.
  for (const char* date : {"-0005-03-10", "-005-03-11", "-00005-03-12", "12345-03-13", "2025-03-14"}) {
    pay(date);
    expenses::create_expense(date, "Other", 1);
  }
  // Pairs the payment dates with the expense dates, so a single comparison covers both stores.
  const auto dates_of = [](int year) {
    return std::pair(column(payments::list_for_month(year, 3), "date"),
                     column(expenses::list_for_month(year, 3), "date"));
  };
  const std::vector<std::string> minus_five{"-0005-03-10"};
  EXPECT_EQ(dates_of(-5), std::pair(minus_five, minus_five));
  const std::vector<std::string> long_year{"12345-03-13"};
  EXPECT_EQ(dates_of(12345), std::pair(long_year, long_year));
  const std::vector<std::string> none;
  // Year -50 is written "-0050", which none of the five dates starts with.
  EXPECT_EQ(dates_of(-50), std::pair(none, none));
}

TEST_F(PaymentStore, SyncBookkeeping) {
  EXPECT_TRUE(payments::list_all_synced_ids().empty());
  const std::string a = pay("2025-03-02");
  const std::string b = pay("2025-03-01");
  // Pending payments come oldest date first: b is dated a day before a, although a was recorded
  // first.
  EXPECT_EQ(column(payments::list_unsynced(), "id"), (std::vector<std::string>{b, a}));

  payments::mark_synced({});
  // A repeated id and an unknown one are tolerated; only the real payment ends up marked.
  payments::mark_synced({a, "no such id", a});
  EXPECT_EQ(payments::list_all_synced_ids(), std::set<std::string>{a});
  EXPECT_EQ(column(payments::list_unsynced(), "id"), std::vector<std::string>{b});

  // Deleting a payment removes just its row. The bill keeps the figures it had with both payments,
  // 20 paid and 980 due, though one payment of 10 is left.
  const auto before = invoices::get_by_id(bill_);
  payments::delete_payment(a);
  payments::delete_payment("no such id");
  EXPECT_FALSE(payments::get_by_id(a));
  EXPECT_EQ(payments::list_for_invoice(bill_).size(), 1u);
  EXPECT_EQ(invoices::get_by_id(bill_)->real("paid_amount"), before->real("paid_amount"));
  EXPECT_EQ(invoices::get_by_id(bill_)->real("due_amount"), before->real("due_amount"));
}

using ExpenseStore = StoreTest;

// One row more than the default limit of 500, so exactly one must fall off the end.
TEST_F(ExpenseStore, ListAllAppliesLimitInTheDatabase) {
  // A single transaction spares a commit for each of the 501 inserts.
  db().execute("BEGIN");
  for (int i = 0; i < 501; ++i) {
    char date[16];
    // Gives dates that rise with i when compared as text: i = 28 is "2024-02-01" and i = 500 is
    // "2024-18-25". Months above 12 do no harm here, since only the order counts.
    std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i / 28, 1 + i % 28);
    db().execute("INSERT INTO expenses (id, date, category, amount) VALUES (?, ?, 'Other', 1)",
                 {"e" + std::to_string(i), std::string(date)});
  }
  db().execute("COMMIT");
  const auto rows = expenses::list_all();
  // Stops the test here on a wrong size, because front() and back() need a row.
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows.front().text("id"), "e500");
  EXPECT_EQ(rows.back().text("id"), "e1");  // only the oldest is cut
  EXPECT_EQ(expenses::list_all(3).size(), 3u);
}

TEST_F(ExpenseStore, SearchAndMonth) {
  expenses::create_expense("2025-03-10", "Office Rent", 15000, std::string("March rent"));
  expenses::create_expense("2025-03-02", "Fuel/Transport", 300.5);
  expenses::create_expense("2025-12-31", "Salaries", 9000, std::string("100% paid"));
  expenses::create_expense("2025-12-01", "Other", 5);
  expenses::create_expense("2026-01-01", "Other", 5);

  // Expected dates are newest first. "rent" is in both the category and the note of one row, which
  // comes back once. A lone "%" acts as a wildcard and finds all five rows, whereas "100%" finds
  // only the note containing 100.
  struct Case {
    std::string search;
    std::vector<std::string> dates;
  } cases[] = {
      {"rent", {"2025-03-10"}},
      {"2025-03", {"2025-03-10", "2025-03-02"}},
      {"%", {"2026-01-01", "2025-12-31", "2025-12-01", "2025-03-10", "2025-03-02"}},
      {"100%", {"2025-12-31"}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(column(expenses::list_all(500, c.search), "date"), c.dates) << c.search;
  }
  // Oldest first, and the expense of 1 January 2026 stays out.
  EXPECT_EQ(column(expenses::list_for_month(2025, 12), "date"),
            (std::vector<std::string>{"2025-12-01", "2025-12-31"}));
  // Month 13 does not roll over into January 2026, where an expense exists.
  EXPECT_TRUE(expenses::list_for_month(2025, 13).empty());
  // The first row of March is the one of the 2nd, created without a note: it is stored as null,
  // and a new expense starts unsynced.
  const auto fuel = expenses::list_for_month(2025, 3).front();
  EXPECT_EQ(fuel.real("amount"), 300.5);
  EXPECT_TRUE(fuel["note"].is_null());
  EXPECT_EQ(fuel.integer("synced"), 0);
}

// Follows one pending and one already pushed expense through a pull from the server. Whether the
// local row may be overwritten depends on its synced mark.
TEST_F(ExpenseStore, PulledExpensesAndPushMarking) {
  const std::string local = expenses::create_expense("2025-01-01", "Other", 10);
  const std::string pushed = expenses::create_expense("2025-01-02", "Other", 20, std::string("old note"));
  expenses::mark_synced({});
  expenses::mark_synced({pushed});

  // Pending local row: untouched. Agreed row: replaced, a missing note clears it.
  const ordered_json update = {{"id", local}, {"date", "2025-02-01T09:00:00Z"}, {"category", "Web"}, {"amount", 99}};
  expenses::upsert_from_server(update);
  // Both rows are still in January, so the pending one did not take the February date.
  EXPECT_EQ(expenses::list_for_month(2025, 1).size(), 2u);
  auto again = update;
  again["id"] = pushed;
  expenses::upsert_from_server(again);
  const auto feb = expenses::list_for_month(2025, 2);
  ASSERT_EQ(feb.size(), 1u);
  EXPECT_EQ(feb[0].text("id"), pushed);
  // The server's time part is cut off: "2025-02-01T09:00:00Z" is kept as "2025-02-01".
  EXPECT_EQ(feb[0].text("date"), "2025-02-01");
  EXPECT_EQ(feb[0].text("category"), "Web");
  EXPECT_EQ(feb[0].real("amount"), 99);
  EXPECT_TRUE(feb[0]["note"].is_null());

  // A new id arrives agreed, with a category the pick list lacks.
  expenses::upsert_from_server({{"id", "web-e"}, {"date", "2025-05-05"}, {"category", "Not listed"},
                                {"amount", 1.5}, {"note", "n"}});
  EXPECT_EQ(column(expenses::list_unsynced(), "id"), std::vector<std::string>{local});
  EXPECT_EQ(expenses::list_all_synced_ids(), (std::set<std::string>{pushed, "web-e"}));

  // One defect each: no id, a numeric date, no category, an amount sent as text, a numeric note.
  for (const auto& bad : {ordered_json{{"date", "d"}, {"category", "c"}, {"amount", 1}},
                          ordered_json{{"id", "x"}, {"date", 20250101}, {"category", "c"}, {"amount", 1}},
                          ordered_json{{"id", "x"}, {"date", "d"}, {"amount", 1}},
                          ordered_json{{"id", "x"}, {"date", "d"}, {"category", "c"}, {"amount", "1"}},
                          ordered_json{{"id", "x"}, {"date", "d"}, {"category", "c"}, {"amount", 1}, {"note", 2}}}) {
    EXPECT_THROW(expenses::upsert_from_server(bad), app::repositories::InvalidRecordError) << bad.dump();
  }
  // Still the local, the pushed and the web row: a refused record leaves nothing behind.
  EXPECT_EQ(count("expenses"), 3);

  expenses::delete_expense(pushed);
  expenses::delete_expense("no such id");
  EXPECT_EQ(expenses::list_all_synced_ids(), std::set<std::string>{"web-e"});
}

}  // namespace
