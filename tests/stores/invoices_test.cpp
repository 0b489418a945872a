/*
 * Drives the invoice, item and payment stores through their public calls and checks the rows they
 * leave in the test database. Tests start from one customer made in SetUp, create bills with
 * bill() or create_invoice, then read them back through the stores or with row counts. The thread
 * between them is the dirty flag: creating or paying a bill sets it, mark_synced clears it for
 * rows unchanged since they were pushed, and upsert_from_server overwrites a bill only while it is
 * clear. Amounts are compared exactly, so the stores must round to whole paisa before they write.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/utils/text.h"
#include "store_fixture.h"

namespace {

using nlohmann::ordered_json;
namespace customers = app::customers_repo;
namespace invoices = app::invoices_repo;
namespace items_repo = app::invoice_items_repo;
namespace payments = app::payments_repo;
using app::repositories::BusinessRuleError;
using invoices::LineItem;

class BillStore : public stores_test::StoreTest {
 protected:
  // A bill refers to its customer by the id the store returns, so the customer has to exist before
  // bill() is called.
  void SetUp() override {
    customer_ = customers::create_customer({.customer_code = "CUS-001", .name = "Alpha"});
  }

  // Makes a bill through the real store with a fresh number and a fixed date. The numbers are not
  // padded: the first is INV-1, which is a different number from the INV-001 that the suggestion
  // starts with. The date is repeated in the advance payment check, so change both together.
  std::string bill(std::vector<LineItem> items, double paid_now = 0.0) {
    return invoices::create_invoice({.customer_id = customer_,
                                     .invoice_no = "INV-" + std::to_string(++made_),
                                     .date = "2025-03-04",
                                     .items = std::move(items),
                                     .paid_now = paid_now});
  }

  std::string customer_;
  // The test framework builds a new fixture for each test, so numbering restarts at INV-1 every
  // time.
  int made_ = 0;
};

// Shows how total, paid and due follow from the items and the money paid at once. In doubles 0.1 +
// 0.2 is slightly more than 0.3, so the first case passes only if the total is rounded.
TEST_F(BillStore, AmountsAtCreation) {
  struct Case {
    std::vector<LineItem> items;
    double paid_now;
    double amount, paid, due;
    std::optional<double> advance;  // the 'cash' payment written, if any
  } cases[] = {
      {{{"a", 0.1}, {"b", 0.2}}, 0, 0.3, 0, 0.3, std::nullopt},
      {{{"a", 1500.0}, {"b", 499.995}}, 0, 2000, 0, 2000, std::nullopt},  // 499.995 is ৳500.00
      {{{"a", 100}}, 150, 100, 100, 0, 100},        // paid capped at the total
      {{{"a", 100}}, -5, 100, 0, 100, std::nullopt}, // negative paid is 0
      {{{"a", 100}}, 33.333, 100, 33.33, 66.67, 33.33},  // paid to whole paisa
      {{}, 50, 0, 0, 0, std::nullopt},               // no items
      {{{"a", -10}}, 5, -10, 0, -10, std::nullopt},  // negative total: paid 0
  };
  for (const auto& c : cases) {
    const std::string id = bill(c.items, c.paid_now);
    const auto row = invoices::get_by_id(id);
    ASSERT_TRUE(row);
    // The bill number identifies the failing case: INV-3 is the third row of the table.
    SCOPED_TRACE(*row->text("invoice_no"));
    EXPECT_EQ(row->real("amount"), c.amount);
    EXPECT_EQ(row->real("paid_amount"), c.paid);
    EXPECT_EQ(row->real("due_amount"), c.due);
    EXPECT_EQ(row->integer("dirty"), 1);
    const auto paid_rows = payments::list_for_invoice(id);
    // The payment row carries the amount after capping and rounding, so 150 paid on a bill of 100
    // is recorded as 100. When that leaves nothing, as with 50 paid on a bill without items, no
    // row may be written.
    if (c.advance) {
      ASSERT_EQ(paid_rows.size(), 1u);
      EXPECT_EQ(paid_rows[0].real("amount"), *c.advance);
      EXPECT_EQ(paid_rows[0].text("method"), "cash");
      EXPECT_EQ(paid_rows[0].text("note"), "Advance payment at invoice creation");
      EXPECT_EQ(paid_rows[0].text("date"), "2025-03-04");
      EXPECT_EQ(paid_rows[0].text("customer_id"), customer_);
      // The flags run opposite ways: a new payment starts with synced at 0, a new bill with dirty
      // at 1.
      EXPECT_EQ(paid_rows[0].integer("synced"), 0);
    } else {
      EXPECT_TRUE(paid_rows.empty());
    }
    EXPECT_EQ(items_repo::list_for_invoice(id).size(), c.items.size());
  }
}

TEST_F(BillStore, ServiceAndQuantitySummaries) {
  // 300 code points of the joined particulars, Bengali counted by code point.
  const std::string bengali = "\u0995\u09BE\u09B8\u09CD\u099F\u09AE\u09B8";  // 7 code points
  std::vector<LineItem> long_items;
  // Joined with ", " the fifty names come to 50 * 7 + 49 * 2 = 448 code points, well past the
  // limit.
  for (int i = 0; i < 50; ++i) long_items.push_back({bengali, 1});
  const auto cut = invoices::get_by_id(bill(long_items))->text("service");
  ASSERT_TRUE(cut);
  EXPECT_EQ(app::text::length(*cut), 300u);
  EXPECT_EQ(app::text::decode(*cut).back(), U'\u09B8');  // 33 * 9 = 297, then 3 more
  // size() counts bytes, and each of these letters takes three in UTF-8, so the prefix is 21 bytes
  // plus 2 for the separator.
  EXPECT_EQ(cut->substr(0, bengali.size() + 2), bengali + ", ");

  // An empty particular keeps its place in the join, but a summary that ends up empty is stored as
  // null.
  EXPECT_EQ(invoices::get_by_id(bill({{"", 1}, {"x", 1}}))->text("service"), ", x");
  EXPECT_EQ(invoices::get_by_id(bill({{"", 1}}))->text("service"), std::nullopt);

  // A bare number gains its unit, while "10 CTN" must not become "10 CTN CTN". Blank or absent
  // parts drop out together with the slash, and null is stored when neither is left.
  struct Case {
    std::optional<std::string> package, weight, expected;
  } cases[] = {
      {"10", "250", "10 CTN / 250 KG"},
      {std::nullopt, "250", "250 KG"},
      {"10 CTN", std::nullopt, "10 CTN"},
      {"  ", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // All five cases reuse the number Q and a date that is no date. Creation accepts both, so a
    // uniqueness or date check added to the store would break this loop.
    const std::string id = invoices::create_invoice({.customer_id = customer_,
                                                     .invoice_no = "Q",
                                                     .date = "d",
                                                     .items = {{"x", 1}},
                                                     .total_package = c.package,
                                                     .gross_weight = c.weight,
                                                     .shipment_mode = "AIR"});
    const auto row = invoices::get_by_id(id);
    EXPECT_EQ(row->text("qty_weight"), c.expected);
    EXPECT_EQ(row->text("total_package"), c.package);  // stored as typed
    EXPECT_EQ(row->text("shipment_mode"), "AIR");
  }
}

TEST_F(BillStore, ItemsStoredInWholePaisaAndReplacedAsAWhole) {
  const std::string id = bill({{" Freight ", 499.995}, {"b", 2}, {"c", 3}});
  const std::string other = bill({{"keep", 1}});
  auto rows = items_repo::list_for_invoice(id);
  ASSERT_EQ(rows.size(), 3u);
  // The particular is stored with its outer spaces; the store does not trim it.
  EXPECT_EQ(rows[0].text("particular"), " Freight ");
  EXPECT_EQ(rows[0].real("amount"), 500.0);  // 499.995 lies just above the half: ৳500.00
  // Positions run from 0 in the order the items were given, and the list comes back in that order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i].integer("position"), i);

  items_repo::replace_for_invoice(id, {{"x", 1}, {"y", 2}});
  const auto replaced = items_repo::list_for_invoice(id);
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[1].text("particular"), "y");
  EXPECT_EQ(replaced[1].integer("position"), 1);
  // Replacing writes new rows with new ids, so an item id must not be kept across a replacement.
  EXPECT_NE(replaced[0].text("id"), rows[0].text("id"));

  items_repo::replace_for_invoice(id, {});
  EXPECT_TRUE(items_repo::list_for_invoice(id).empty());
  // Clearing one bill's items must leave those of the other bill alone.
  EXPECT_EQ(items_repo::list_for_invoice(other).size(), 1u);
}

TEST_F(BillStore, FailureInsideCreateLeavesNothing) {
  // Makes the database refuse payment rows, so creation fails after it has been given a valid bill
  // and items.
  db().execute(
      "CREATE TRIGGER no_payments BEFORE INSERT ON payments "
      "BEGIN SELECT RAISE(ABORT, 'payments refused'); END");
  // The advance of 20 is what reaches the trigger. Bill, items and payment have to share one
  // transaction, or the bill would remain without its payment.
  EXPECT_THROW(bill({{"a", 100}, {"b", 50}}, 20), app::database::DatabaseError);
  EXPECT_EQ(count("invoices"), 0);
  EXPECT_EQ(count("invoice_items"), 0);
  // The connection is usable afterwards and nothing is left pending on it.
  bill({{"a", 100}});
  // The trigger is still in place; this bill succeeds because without an advance no payment row is
  // inserted.
  EXPECT_EQ(count("invoices"), 1);
}

TEST_F(BillStore, RecordPayment) {
  const std::string id = bill({{"a", 100}});
  try {
    // One paisa above the due balance is already too much.
    invoices::record_payment(id, "2025-03-05", 100.01);
    ADD_FAILURE() << "overpayment accepted";
  } catch (const BusinessRuleError& e) {
    EXPECT_STREQ(e.what(), "Payment amount exceeds the invoice's due balance");
  }
  try {
    invoices::record_payment("no such bill", "2025-03-05", 1);
    ADD_FAILURE() << "payment without a bill accepted";
  } catch (const BusinessRuleError& e) {
    EXPECT_STREQ(e.what(), "Invoice not found");
  }
  EXPECT_EQ(count("payments"), 0);

  // Creation left the flag at 1. Clearing it by hand lets the later check prove that the payment
  // itself sets it again.
  db().execute("UPDATE invoices SET dirty = 0 WHERE id = ?", {id});
  // 100.009 is a payment of ৳100.01, a paisa above the due balance.
  EXPECT_THROW(invoices::record_payment(id, "2025-03-05", 100.009), BusinessRuleError);
  // The amount is rounded before it is compared with the balance: 100.004 becomes 100.00 and just
  // fits, whereas 100.009 above became 100.01.
  const std::string payment = invoices::record_payment(id, "2025-03-05", 100.004, "bKash", std::nullopt);
  const auto row = invoices::get_by_id(id);
  EXPECT_EQ(row->real("paid_amount"), 100.0);
  EXPECT_EQ(row->real("due_amount"), 0.0);
  EXPECT_EQ(row->integer("dirty"), 1);
  const auto stored = payments::get_by_id(payment);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->real("amount"), 100.0);
  EXPECT_EQ(stored->text("method"), "bKash");
  EXPECT_TRUE((*stored)["note"].is_null());
  EXPECT_EQ(stored->text("customer_id"), customer_);
}

TEST_F(BillStore, PaymentRecomputesDueFromTheTotal) {
  const std::string id = bill({{"a", 100}});
  // The stored due is made to contradict the total on purpose. Paid becomes 10 + 0.1 + 0.2 = 10.3
  // and due 100 - 10.3 = 89.7; subtracting from the stored 500 would give 499.7.
  db().execute("UPDATE invoices SET paid_amount = 10, due_amount = 500 WHERE id = ?", {id});
  invoices::record_payment(id, "d", 0.1);
  invoices::record_payment(id, "d", 0.2);
  const auto row = invoices::get_by_id(id);
  EXPECT_EQ(row->real("paid_amount"), 10.3);
  EXPECT_EQ(row->real("due_amount"), 89.7);
}

TEST_F(BillStore, PaymentDuringPushKeepsTheBillPending) {
  const std::string paid_later = bill({{"a", 100}});
  const std::string untouched = bill({{"b", 100}});
  std::vector<app::repositories::PushedRow> pushed;
  // Records the state of each pending bill as it would be sent, before anything else changes.
  for (const auto& row : invoices::list_dirty()) pushed.push_back(app::repositories::pushed_row(row));
  ASSERT_EQ(pushed.size(), 2u);

  // The payment has to fall between the snapshot and mark_synced. If the flag were cleared by id
  // alone, the bill would count as sent and the payment would be lost to the next pull.
  invoices::record_payment(paid_later, "2025-03-05", 40);
  invoices::mark_synced(pushed);

  EXPECT_EQ(invoices::get_by_id(paid_later)->integer("dirty"), 1);
  EXPECT_EQ(invoices::get_by_id(untouched)->integer("dirty"), 0);
  EXPECT_EQ(invoices::list_all_not_dirty_ids(), std::set<std::string>{untouched});
  // The next pull does not overwrite the unsent payment.
  invoices::upsert_from_server({{"id", paid_later}, {"customerId", customer_}, {"invoiceNo", "W"},
                                {"date", "2025-03-04"}, {"amount", 100}, {"paidAmount", 0},
                                {"dueAmount", 100}, {"updatedAt", "t"}});
  EXPECT_EQ(invoices::get_by_id(paid_later)->real("paid_amount"), 40);
}

// A well-formed record that the tests below alter one key at a time. It leaves out awb, qtyWeight
// and note to show that they are optional.
ordered_json pulled_bill(const std::string& id, const std::string& customer) {
  return ordered_json{{"id", id},
                      {"customerId", customer},
                      {"invoiceNo", "WEB-9"},
                      {"date", "2024-05-01T10:00:00Z"},
                      {"service", "Clearing"},
                      {"amount", 500},
                      {"paidAmount", 100.5},
                      {"dueAmount", 1},  // stored as received, not recomputed
                      {"updatedAt", "2024-05-01T10:00:00.000Z"},
                      {"extra", "ignored"}};
}

TEST_F(BillStore, UpsertFromServer) {
  invoices::upsert_from_server(pulled_bill("web-1", customer_));
  auto row = invoices::get_by_id("web-1");
  ASSERT_TRUE(row);
  // The time of day is cut off, leaving the date alone.
  EXPECT_EQ(row->text("date"), "2024-05-01");
  EXPECT_EQ(row->real("amount"), 500);
  EXPECT_EQ(row->real("due_amount"), 1);
  // A pulled bill starts clean, otherwise the next push would send it straight back.
  EXPECT_EQ(row->integer("dirty"), 0);
  for (const char* column : {"awb", "qty_weight", "note", "awb_date", "total_package", "gross_weight",
                             "shipment_mode"}) {
    EXPECT_TRUE((*row)[column].is_null()) << column;
  }

  // A clean local bill takes the mapped columns and keeps its local-only ones.
  const std::string local = invoices::create_invoice({.customer_id = customer_,
                                                      .invoice_no = "INV-1",
                                                      .date = "2025-01-01",
                                                      .items = {{"x", 10}},
                                                      .awb = "AWB",
                                                      .awb_date = "2025-01-02",
                                                      .total_package = "3",
                                                      .gross_weight = "40",
                                                      .shipment_mode = "SEA",
                                                      .note = "n"});
  // The bill is dirty after creation and the pull would skip it, so it must be marked as synced
  // first.
  invoices::mark_synced({app::repositories::pushed_row(*invoices::get_by_id(local))});
  auto record = pulled_bill(local, customer_);
  // Shorter than a full date, this checks that cutting to the date part copes with short text and
  // keeps it whole.
  record["date"] = "2024";
  invoices::upsert_from_server(record);
  row = invoices::get_by_id(local);
  EXPECT_EQ(row->text("invoice_no"), "WEB-9");
  EXPECT_EQ(row->text("date"), "2024");
  // A mapped column whose key is absent from the record is set to null, not left at its local
  // value.
  EXPECT_TRUE((*row)["awb"].is_null());
  EXPECT_TRUE((*row)["note"].is_null());
  EXPECT_EQ(row->text("awb_date"), "2025-01-02");
  EXPECT_EQ(row->text("total_package"), "3");
  EXPECT_EQ(row->text("gross_weight"), "40");
  EXPECT_EQ(row->text("shipment_mode"), "SEA");
  // The pull changes the total from 10 to 500 but does not touch the local item rows.
  EXPECT_EQ(items_repo::list_for_invoice(local).size(), 1u);

  // A pending bill is left exactly as it was.
  const std::string pending = bill({{"x", 10}});
  const auto before = invoices::get_by_id(pending);
  invoices::upsert_from_server(pulled_bill(pending, customer_));
  const auto after = invoices::get_by_id(pending);
  for (std::size_t i = 0; i < before->size(); ++i) EXPECT_EQ(before->at(i), after->at(i));
}

TEST_F(BillStore, MalformedPulledBillWritesNothing) {
  // With remove set the key is erased and value is unused; otherwise value replaces it. A null
  // paidAmount therefore tests a JSON null, not a missing key.
  struct Case {
    const char* key;
    ordered_json value;
    bool remove;
  } cases[] = {
      {"customerId", nullptr, true}, {"invoiceNo", nullptr, true}, {"date", 20240501, false},
      {"amount", "500", false},      {"paidAmount", nullptr, false}, {"dueAmount", true, false},
      {"updatedAt", nullptr, true},  {"note", 3, false},            {"qtyWeight", ordered_json::object(), false},
  };
  for (const auto& c : cases) {
    auto record = pulled_bill("web-1", customer_);
    if (c.remove) {
      record.erase(c.key);
    } else {
      record[c.key] = c.value;
    }
    try {
      invoices::upsert_from_server(record);
      ADD_FAILURE() << c.key << " accepted";
    } catch (const app::repositories::InvalidRecordError& e) {
      // The message must name the key in quotes, which keeps "amount" from matching some longer
      // key.
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.key + "\""), std::string::npos)
          << e.what();
    }
  }
  // A non-finite amount built in code is refused too.
  auto record = pulled_bill("web-1", customer_);
  record["amount"] = std::numeric_limits<double>::infinity();
  EXPECT_THROW(invoices::upsert_from_server(record), app::repositories::InvalidRecordError);
  // Checked once at the end: a row written by any of the refused records would still be there.
  EXPECT_EQ(count("invoices"), 0);
}

TEST_F(BillStore, DeleteRemovesItemsAndPaymentsButNotAttachments) {
  // The advance and the later payment of 10 give this bill two payment rows to remove.
  const std::string id = bill({{"a", 100}, {"b", 1}}, 50);
  const std::string other = bill({{"c", 1}}, 1);
  invoices::record_payment(id, "d", 10);
  db().execute(
      "INSERT INTO invoice_attachments (id, invoice_id, filename, stored_path, uploaded_at) "
      "VALUES ('att', ?, 'f', '/nowhere/f', 't')",
      {id});
  invoices::delete_invoice(id);
  EXPECT_FALSE(invoices::get_by_id(id));
  EXPECT_TRUE(items_repo::list_for_invoice(id).empty());
  EXPECT_TRUE(payments::list_for_invoice(id).empty());
  // The attachment row must outlive its bill, so a cascading delete on that table would break
  // this.
  EXPECT_EQ(count("invoice_attachments"), 1);
  EXPECT_EQ(payments::list_for_invoice(other).size(), 1u);
  // Deleting an unknown id is silently accepted.
  invoices::delete_invoice("no such bill");
}

TEST_F(BillStore, SuggestionsLookupsAndTotals) {
  EXPECT_EQ(invoices::next_invoice_no_suggestion(), "INV-001");
  // A customer without bills gets zeros; an SQL sum over no rows is null and has to be turned into
  // 0.
  const auto empty = invoices::totals_for_customer(customer_);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.bill, 0);
  EXPECT_EQ(empty.paid, 0);
  EXPECT_EQ(empty.due, 0);

  bill({{"a", 100}}, 30);
  invoices::create_invoice({.customer_id = customer_, .invoice_no = "X", .date = "2025-04-01",
                            .items = {{"b", 50}}});
  const std::string other = customers::create_customer({.customer_code = "C2", .name = "B"});
  invoices::create_invoice({.customer_id = other, .invoice_no = "Y", .date = "2025-05-01",
                            .items = {{"b", 7}}});
  // The bill of 7 belongs to the other customer and stays out. Due is 70 + 50 = 120.
  const auto totals = invoices::totals_for_customer(customer_);
  EXPECT_EQ(totals.count, 2);
  EXPECT_EQ(totals.bill, 150);
  EXPECT_EQ(totals.paid, 30);
  EXPECT_EQ(totals.due, 120);

  const auto list = invoices::list_for_customer(customer_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text("date"), "2025-04-01");  // newest first
  EXPECT_TRUE(invoices::invoice_no_exists("X"));
  // The lookup is case-sensitive.
  EXPECT_FALSE(invoices::invoice_no_exists("x"));

  db().execute("BEGIN");
  // With the three bills above this makes 999 rows, so the suggestion is 1000: padding to three
  // digits is a minimum width, not a limit.
  for (int i = 0; i < 996; ++i) {
    db().execute("INSERT INTO invoices (id, customer_id) VALUES (?, ?)", {"bulk" + std::to_string(i), other});
  }
  db().execute("COMMIT");
  EXPECT_EQ(invoices::next_invoice_no_suggestion(), "INV-1000");
}

TEST_F(BillStore, NumberSuggestionSkipsTakenNumbers) {
  for (const char* no : {"INV-001", "INV-002", "INV-003"}) {
    invoices::create_invoice({.customer_id = customer_, .invoice_no = no, .date = "d", .items = {{"a", 1}}});
  }
  const auto bills = invoices::list_for_customer(customer_);
  for (const auto& row : bills) {
    // Removing the middle bill makes the count lag behind the highest number, so count plus one is
    // a number already in use.
    if (row.text("invoice_no") == "INV-002") invoices::delete_invoice(*row.text("id"));
  }
  // Two bills: INV-003 is taken, INV-004 is the first free number.
  EXPECT_EQ(invoices::next_invoice_no_suggestion(), "INV-004");
  EXPECT_FALSE(invoices::invoice_no_exists(invoices::next_invoice_no_suggestion()));
}

}  // namespace
