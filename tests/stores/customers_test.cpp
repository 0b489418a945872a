/*
 * Takes customers through creation, search, code suggestion, editing, deletion with their bills,
 * and exchange with the server. What ties the last part together is the pair dirty and updated_at:
 * a local edit sets both, a pulled record is written only over a row that is not dirty, and
 * mark_synced clears the flag only while updated_at is still the value that was pushed. Bills are
 * made through the invoice repository, so totals and deletion are checked on real invoices, items
 * and payments. Table counts are absolute and need an empty store at the start of each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/invoices.h"
#include "store_fixture.h"

namespace {

using nlohmann::ordered_json;
namespace customers = app::customers_repo;
namespace invoices = app::invoices_repo;
using stores_test::StoreTest;

// Keeps the order of the rows, so comparisons also check sorting. A row with a NULL name must not
// be passed in.
std::vector<std::string> names_of(const std::vector<app::database::Row>& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(*row.text("name"));
  return names;
}

using CustomerStore = StoreTest;

TEST_F(CustomerStore, EmptyTable) {
  EXPECT_TRUE(customers::list_customers().empty());
  EXPECT_EQ(customers::next_customer_code(), "CUS-001");
  EXPECT_TRUE(customers::list_all_not_dirty_ids().empty());
  EXPECT_FALSE(customers::get_by_id("nope").has_value());
  EXPECT_FALSE(customers::code_exists("CUS-001"));
}

TEST_F(CustomerStore, SearchKeepsLikeSemantics) {
  // Created out of name order, so that sorted results cannot come from the order of insertion.
  customers::create_customer({.customer_code = "CUS-002", .name = "Beta"});
  customers::create_customer({.customer_code = "CUS-001", .name = "Alpha", .mobile = "01711000000"});
  customers::create_customer({.customer_code = "X", .name = "Gamma 100%"});

  // The text is matched inside name, code and mobile: "0171" finds Alpha by its number, "cus"
  // finds two rows by their codes, and the single space finds the one name that holds a space.
  struct Case {
    std::string search;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"Alpha", "Beta", "Gamma 100%"}},
      {"0171", {"Alpha"}},
      {"cus", {"Alpha", "Beta"}},  // ASCII case ignored, ordered by name
      {"_", {"Alpha", "Beta", "Gamma 100%"}},  // wildcard, not escaped
      {"%", {"Alpha", "Beta", "Gamma 100%"}},
      {" ", {"Gamma 100%"}},  // not trimmed
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_of(customers::list_customers(c.search)), c.expected) << "search '" << c.search << "'";
  }
}

TEST_F(CustomerStore, CreateStoresNullsAndPendingFlag) {
  const std::string id = customers::create_customer({.customer_code = "CUS-001", .name = "Alpha"});
  const auto row = customers::get_by_id(id);
  ASSERT_TRUE(row);
  // Members left out of the new customer are stored as NULL, not as empty text.
  for (const char* column : {"mobile", "email", "company", "address"}) {
    EXPECT_TRUE((*row)[column].is_null()) << column;
  }
  EXPECT_EQ(row->integer("dirty"), 1);
  // The time is the current one, so only the start of the year can be compared.
  EXPECT_EQ(row->text("updated_at")->substr(0, 2), "20");
  EXPECT_TRUE(customers::code_exists("CUS-001"));
}

TEST_F(CustomerStore, CodeSuggestionCountsRowsAndSkipsTakenCodes) {
  std::vector<std::string> ids;
  for (const char* code : {"CUS-001", "CUS-002", "CUS-003", "CUS-004"}) {
    ids.push_back(customers::create_customer({.customer_code = code, .name = code}));
  }
  customers::delete_customer(ids[1]);
  // Three customers: COUNT + 1 = CUS-004 is taken, so is nothing above it.
  EXPECT_EQ(customers::next_customer_code(), "CUS-005");
  customers::create_customer({.customer_code = "CUS-005", .name = "x"});
  customers::create_customer({.customer_code = "CUS-006", .name = "y"});
  // Five customers now: the count suggests CUS-006, which is taken, so the next one up is given.
  EXPECT_EQ(customers::next_customer_code(), "CUS-007");
  customers::delete_customer(ids[0]);
  customers::delete_customer(ids[2]);
  // Three customers again; CUS-004 is still taken, CUS-005 and CUS-006 too.
  EXPECT_EQ(customers::next_customer_code(), "CUS-007");
  customers::delete_customer(ids[3]);
  // Two customers are left, CUS-005 and CUS-006. Count + 1 gives 3, and CUS-003 is free because
  // its owner was deleted: codes can come back into use.
  EXPECT_EQ(customers::next_customer_code(), "CUS-003");

  // Padding to three digits, no upper limit.
  for (int i = 0; i < 97; ++i) customers::create_customer({.customer_code = "c", .name = "n"});
  // 2 + 97 = 99 customers, so the suggestion is 100. The repeated code "c" shows that codes need
  // not be unique.
  EXPECT_EQ(customers::next_customer_code(), "CUS-100");
  for (int i = 0; i < 900; ++i) customers::create_customer({.customer_code = "c", .name = "n"});
  // 99 + 900 = 999 customers, and the number simply grows to four digits.
  EXPECT_EQ(customers::next_customer_code(), "CUS-1000");
}

TEST_F(CustomerStore, ListWithTotalsGroupsTheBillsOfEachCustomer) {
  const std::string a = customers::create_customer({.customer_code = "A1", .name = "Anwar", .mobile = "0171"});
  const std::string b = customers::create_customer({.customer_code = "B1", .name = "Bashir"});
  customers::create_customer({.customer_code = "C1", .name = "Chowdhury", .company = "0171 Traders"});
  invoices::create_invoice({.customer_id = a, .invoice_no = "1", .date = "2025-01-01", .items = {{"x", 100}}, .paid_now = 40});
  invoices::create_invoice({.customer_id = a, .invoice_no = "2", .date = "2025-01-02", .items = {{"x", 10.5}}});
  invoices::create_invoice({.customer_id = b, .invoice_no = "3", .date = "2025-01-03", .items = {{"x", 5}}, .paid_now = 5});

  struct Case {
    std::string search;
    std::vector<std::string> names;
  };
  // "0171" also stands in Chowdhury's company, yet only Anwar is found, because the company is not
  // searched. In "_1" the underscore matches any character, so the codes A1, B1 and C1 all fit.
  const Case cases[] = {{"", {"Anwar", "Bashir", "Chowdhury"}}, {"0171", {"Anwar"}}, {"_1", {"Anwar", "Bashir", "Chowdhury"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const auto listed = customers::list_customers_with_totals(c.search);
    std::vector<std::string> names;
    for (const auto& row : listed) names.push_back(row.name);
    EXPECT_EQ(names, c.names);
    // Both listings must give the same customers in the same order for the same search.
    EXPECT_EQ(names, names_of(customers::list_customers(c.search)));
    // The grouped figures agree with the per-customer totals query.
    for (const auto& row : listed) {
      const auto totals = invoices::totals_for_customer(row.id);
      EXPECT_EQ(row.invoice_count, totals.count);
      EXPECT_DOUBLE_EQ(row.due, totals.due);
      const auto stored = customers::get_by_id(row.id);
      EXPECT_EQ(row.customer_code, stored->text("customer_code"));
      EXPECT_EQ(row.mobile, stored->text("mobile"));
      EXPECT_EQ(row.company, stored->text("company"));
    }
  }
  const auto all = customers::list_customers_with_totals();
  EXPECT_EQ(all[0].invoice_count, 2);
  // 100 - 40 = 60 from the first bill, plus 10.5 from the second, on which nothing was paid.
  EXPECT_DOUBLE_EQ(all[0].due, 70.5);
  EXPECT_EQ(all[1].invoice_count, 1);
  EXPECT_DOUBLE_EQ(all[1].due, 0);
  // A customer without bills stays in the list with zeros; an inner join on the invoices would
  // drop the row.
  EXPECT_EQ(all[2].invoice_count, 0);
  EXPECT_DOUBLE_EQ(all[2].due, 0);
}

TEST_F(CustomerStore, UpdateSetsFieldsAndPendingFlag) {
  const std::string id = customers::create_customer({.customer_code = "C", .name = "Old"});
  // Makes the row clean and gives it a time no real edit would write, so that any later write
  // shows.
  db().execute("UPDATE customers SET dirty = 0, updated_at = 'then' WHERE id = ?", {id});

  // An empty set of changes must write nothing, or the row would become pending and be pushed
  // without a difference.
  customers::update_customer(id, {});
  EXPECT_EQ(customers::get_by_id(id)->text("updated_at"), "then");
  EXPECT_EQ(customers::get_by_id(id)->integer("dirty"), 0);

  // A null value clears the column, whereas a column not named keeps its value.
  customers::update_customer(id, {{"name", "New"}, {"mobile", nullptr}});
  const auto row = customers::get_by_id(id);
  EXPECT_EQ(row->text("name"), "New");
  EXPECT_NE(row->text("updated_at"), "then");
  EXPECT_EQ(row->integer("dirty"), 1);

  // Column names are part of the statement text: only known columns are taken.
  EXPECT_THROW(customers::update_customer(id, {{"name = 'x', dirty", 0}}), std::invalid_argument);
  // The key above would have read as an assignment to name followed by one to dirty. The unchanged
  // name shows that no such statement ran.
  EXPECT_EQ(customers::get_by_id(id)->text("name"), "New");
}

TEST_F(CustomerStore, DeleteRemovesBillsItemsAndPaymentsThenCustomer) {
  const std::string id = customers::create_customer({.customer_code = "C", .name = "A"});
  const std::string other = customers::create_customer({.customer_code = "D", .name = "B"});
  // Each bill brings one item and one payment, so after the deletion exactly the other customer's
  // one of each must remain.
  for (const char* no : {"INV-001", "INV-002"}) {
    invoices::create_invoice(
        {.customer_id = id, .invoice_no = no, .date = "2025-01-01", .items = {{"x", 10}}, .paid_now = 5});
  }
  invoices::create_invoice(
      {.customer_id = other, .invoice_no = "INV-003", .date = "2025-01-01", .items = {{"y", 1}}, .paid_now = 1});

  customers::delete_customer(id);
  EXPECT_FALSE(customers::get_by_id(id));
  EXPECT_EQ(count("invoices"), 1);
  EXPECT_EQ(count("invoice_items"), 1);
  EXPECT_EQ(count("payments"), 1);

  customers::delete_customer("no such id");  // no error
  customers::delete_customer(other);
  // Counts cannot be negative, so a sum of 0 means that all four tables are empty.
  EXPECT_EQ(count("customers") + count("invoices") + count("invoice_items") + count("payments"), 0);
}

TEST_F(CustomerStore, DeleteSucceedsAfterABillMovedToAnotherCustomer) {
  // A bill paid here, then moved to another customer on the web: its payment keeps naming
  // the first customer, whose removal must still go through and keep that payment.
  const std::string first = customers::create_customer({.customer_code = "A", .name = "A"});
  const std::string second = customers::create_customer({.customer_code = "B", .name = "B"});
  const std::string bill = invoices::create_invoice(
      {.customer_id = first, .invoice_no = "1", .date = "2025-01-01", .items = {{"x", 10}}, .paid_now = 4});
  // Clears the bill's pending flag as a finished push would, so that unpushed changes do not hold
  // back the pulled record that moves it.
  invoices::mark_synced({app::repositories::pushed_row(*invoices::get_by_id(bill))});
  invoices::upsert_from_server({{"id", bill}, {"customerId", second}, {"invoiceNo", "1"},
                                {"date", "2025-01-01"}, {"amount", 10}, {"paidAmount", 4},
                                {"dueAmount", 6}, {"updatedAt", "t"}});

  customers::delete_customer(first);
  EXPECT_FALSE(customers::get_by_id(first));
  EXPECT_TRUE(invoices::get_by_id(bill));
  // The payment belongs to a bill that now has another owner, so it must outlive the customer it
  // still names.
  EXPECT_EQ(count("payments"), 1);
}

TEST_F(CustomerStore, FailedDeleteLeavesEverything) {
  const std::string id = customers::create_customer({.customer_code = "C", .name = "A"});
  invoices::create_invoice({.customer_id = id, .invoice_no = "1", .date = "d", .items = {{"x", 10}}});
  invoices::create_invoice({.customer_id = id, .invoice_no = "2", .date = "d", .items = {{"x", 10}}});
  // Refuses only the deletion of the customer row itself. The bills and items counted below must
  // still be there, so whatever was already deleted has to be rolled back with it.
  db().execute(
      "CREATE TRIGGER no_customer_delete BEFORE DELETE ON customers "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(customers::delete_customer(id), app::database::DatabaseError);
  EXPECT_EQ(count("invoices"), 2);
  EXPECT_EQ(count("invoice_items"), 2);
  EXPECT_TRUE(customers::get_by_id(id));
}

// A record as the server sends it, with mobile, company and address left out, so that tests using
// it also see what absent members do. The fixed updatedAt can be compared exactly.
ordered_json pulled(const std::string& id) {
  return ordered_json{{"id", id},
                      {"customerCode", "W-1"},
                      {"name", "From web"},
                      {"email", "w@example.com"},
                      {"updatedAt", "2025-02-01T00:00:00.000Z"}};
}

TEST_F(CustomerStore, UpsertFromServer) {
  // New id: inserted as agreed; absent optional members are NULL.
  customers::upsert_from_server(pulled("web-1"));
  auto row = customers::get_by_id("web-1");
  ASSERT_TRUE(row);
  // A pulled row equals what the server holds; marked dirty, it would be pushed straight back.
  EXPECT_EQ(row->integer("dirty"), 0);
  EXPECT_EQ(row->text("updated_at"), "2025-02-01T00:00:00.000Z");
  EXPECT_TRUE((*row)["mobile"].is_null());

  // A clean local row takes every value; a missing mobile clears the stored one.
  const std::string clean = customers::create_customer(
      {.customer_code = "C", .name = "Local", .mobile = "0171", .company = "Co"});
  // Stands for a finished push: the id and updated_at just read still match the row, so its flag
  // is cleared and the pulled record may replace it.
  customers::mark_synced({app::repositories::pushed_row(*customers::get_by_id(clean))});
  customers::upsert_from_server(pulled(clean));
  row = customers::get_by_id(clean);
  EXPECT_EQ(row->text("name"), "From web");
  EXPECT_EQ(row->text("customer_code"), "W-1");
  EXPECT_TRUE((*row)["mobile"].is_null());
  EXPECT_TRUE((*row)["company"].is_null());
  EXPECT_EQ(row->text("email"), "w@example.com");

  // A row with unpushed changes wins.
  const std::string dirty = customers::create_customer({.customer_code = "C2", .name = "Mine"});
  customers::upsert_from_server(pulled(dirty));
  EXPECT_EQ(customers::get_by_id(dirty)->text("name"), "Mine");
  EXPECT_EQ(customers::list_dirty().size(), 1u);
  // The row with the local change is left out of this set although the server sent a record for
  // it.
  EXPECT_EQ(customers::list_all_not_dirty_ids(), (std::set<std::string>{"web-1", clean}));
}

// A desk edit made while a pull's transaction is open (longer than SQLite's busy timeout)
// waits for it, then succeeds and stays pending; a pulled row checked after a desk edit
// committed keeps the edit.
TEST_F(CustomerStore, ADeskEditDuringAPullWaitsAndWins) {
  customers::upsert_from_server(pulled("web-1"));
  // Dirty from its creation, so the pull below must leave its name alone.
  const std::string edited_before = customers::create_customer({.customer_code = "D", .name = "Desk first"});
  // Tells the main thread that the pull has written inside its transaction and so holds SQLite's
  // write lock. Without this the edit might run first and meet no lock at all.
  std::promise<void> applying;
  std::thread pull([&] {
    app::database::Transaction tx;
    customers::upsert_from_server(pulled("web-1"));
    applying.set_value();
    // Outlasts the busy timeout by half a second: an edit that relied on that timeout alone would
    // give up with an error before the commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(app::database::BUSY_TIMEOUT_MS + 500));
    customers::upsert_from_server(pulled(edited_before));
    tx.commit();
  });
  applying.get_future().wait();
  // Blocks until the pull commits, then changes the row the pull has just written. Catching a
  // failure here matters, because an exception that skipped the join would end the whole program.
  EXPECT_NO_THROW(customers::update_customer("web-1", {{"name", "Desk edit"}}));
  // The reads below need the pull to be finished, above all for the row it handles after the
  // pause.
  pull.join();
  const auto row = customers::get_by_id("web-1");
  EXPECT_EQ(row->text("name"), "Desk edit");
  EXPECT_EQ(row->integer("dirty"), 1);
  EXPECT_EQ(customers::get_by_id(edited_before)->text("name"), "Desk first");
}

TEST_F(CustomerStore, MalformedPulledRecordWritesNothing) {
  // Required members have to be present and text, optional ones may also be null. A missing member
  // and one set to null are separate cases with separate messages, hence the remove flag.
  struct Case {
    const char* key;
    ordered_json value;  // null json with remove=true means: drop the member
    bool remove;
    const char* message_part;
  } cases[] = {
      {"id", nullptr, true, "\"id\" is missing"},
      {"customerCode", nullptr, true, "\"customerCode\" is missing"},
      {"name", 5, false, "\"name\" must be text"},
      {"updatedAt", nullptr, false, "\"updatedAt\" must be text"},
      {"mobile", 1711, false, "\"mobile\" must be text or null"},
      {"address", ordered_json::array(), false, "\"address\" must be text or null"},
  };
  for (const auto& c : cases) {
    // Starts from a valid record and spoils one member, so the error can only come from that
    // member.
    ordered_json record = pulled("web-1");
    if (c.remove) {
      record.erase(c.key);
    } else {
      record[c.key] = c.value;
    }
    try {
      customers::upsert_from_server(record);
      ADD_FAILURE() << c.key << " accepted";
    } catch (const app::repositories::InvalidRecordError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
  // Valid JSON that is not an object is refused with the same exception as a bad member.
  EXPECT_THROW(customers::upsert_from_server(ordered_json::array()), app::repositories::InvalidRecordError);
  EXPECT_EQ(count("customers"), 0);
}

TEST_F(CustomerStore, MarkSyncedKeepsRowsChangedSinceListing) {
  const std::string a = customers::create_customer({.customer_code = "A", .name = "A"});
  const std::string b = customers::create_customer({.customer_code = "B", .name = "B"});
  std::vector<app::repositories::PushedRow> pushed;
  for (const auto& row : customers::list_dirty()) pushed.push_back(app::repositories::pushed_row(row));
  // An id without a row, as after a deletion during the push, must be passed over without an
  // error.
  pushed.push_back({"no such id", std::string("x")});

  // The edit writes a new updated_at, so the value in the pushed list no longer matches and the
  // row stays pending for the next push. The test needs this time to differ from that of the
  // creation.
  customers::update_customer(b, {{"mobile", "0199"}});  // changed while the push ran
  customers::mark_synced(pushed);
  // An empty list is allowed and changes nothing.
  customers::mark_synced({});

  EXPECT_EQ(customers::get_by_id(a)->integer("dirty"), 0);
  EXPECT_EQ(customers::get_by_id(b)->integer("dirty"), 1);
  EXPECT_EQ(customers::list_all_not_dirty_ids(), std::set<std::string>{a});
}

}  // namespace

namespace {

TEST_F(CustomerStore, MarkSyncedTakesListsLongerThanOneStatement) {
  // One transaction around the 1500 inserts avoids a commit for each of them.
  db().execute("BEGIN");
  // Odd rows get the time "t", even ones NULL. In SQL, NULL = NULL is not true, so a plain
  // comparison with the pushed time would leave 750 rows dirty.
  for (int i = 0; i < 1500; ++i) {
    db().execute("INSERT INTO customers (id, name, updated_at, dirty) VALUES (?, 'n', ?, 1)",
                 {"c" + std::to_string(i), i % 2 ? app::database::Value("t") : app::database::Value()});
  }
  db().execute("COMMIT");
  std::vector<app::repositories::PushedRow> pushed;
  for (const auto& row : customers::list_dirty()) pushed.push_back(app::repositories::pushed_row(row));
  // SQLite limits the number of values bound to one statement, so a list this long has to be
  // split, and the parts together must cover every row.
  customers::mark_synced(pushed);
  EXPECT_EQ(count("customers", "dirty = 1"), 0);  // NULL updated_at matches too
}

}  // namespace
