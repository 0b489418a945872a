// What the stores take from the program's forms: amounts to whole paisa, as their figures are
// shown, so a bill's paid amount is always the sum of its payments; texts as valid UTF-8
// without control characters, however they arrived. Pulled records stay exactly as sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/expense_categories.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/payments.h"
#include "app/db/repositories/services.h"
#include "app/utils/currency.h"
#include "store_fixture.h"

namespace stores_test {
namespace {

namespace customers = app::customers_repo;
namespace invoices = app::invoices_repo;
namespace payments = app::payments_repo;
using app::currency::format_bdt;
using namespace std::string_literals;

class SafeInput : public StoreTest {
 protected:
  std::string customer_ = customers::create_customer({"CUS-001", "করিম ট্রেডার্স"});

  std::string bill(std::vector<invoices::LineItem> items, double paid_now = 0.0) {
    return invoices::create_invoice({.customer_id = customer_,
                                     .invoice_no = "INV-001",
                                     .date = "2024-05-10",
                                     .items = std::move(items),
                                     .paid_now = paid_now});
  }

  static double single_real(const std::string& sql) { return *db().query_one(sql)->real("v"); }
};

// 0.005 lies just above the half and 1.115 just below it (1.11499999999999999112): they are
// shown as ৳0.01 and ৳1.11, and that is what is kept.
TEST_F(SafeInput, PaymentsAreWholePaisaAndTheBillsPaidAmountIsTheirSum) {
  const std::string id = bill({{"Freight", 10}});
  for (const double typed : {0.005, 0.005, 1.115}) invoices::record_payment(id, "2024-05-11", typed);

  std::vector<double> stored;
  double sum = 0;
  for (const auto& p : payments::list_for_invoice(id)) {
    stored.push_back(*p.real("amount"));
    sum += *p.real("amount");
  }
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<double>{0.01, 0.01, 1.11}));
  const auto row = *invoices::get_by_id(id);
  EXPECT_EQ(row.real("paid_amount"), 1.13);
  EXPECT_EQ(row.real("due_amount"), 8.87);
  // Every figure the ledger shows adds up.
  EXPECT_EQ(format_bdt(sum), format_bdt(*row.real("paid_amount")));

  // Paying off the rest to the last paisa leaves nothing due, and a payment of a paisa more
  // (0.005 above the due balance, shown as ৳8.88) is refused.
  EXPECT_THROW(invoices::record_payment(id, "2024-05-12", 8.875), app::repositories::BusinessRuleError);
  invoices::record_payment(id, "2024-05-12", 8.874);
  EXPECT_EQ(invoices::get_by_id(id)->real("due_amount"), 0.0);
  EXPECT_EQ(format_bdt(single_real("SELECT SUM(amount) AS v FROM payments")), "৳10.00");
}

TEST_F(SafeInput, EveryAmountTakenInIsWholePaisa) {
  const std::string id = bill({{"a", 0.005}, {"b", 1.115}, {"c", 2.675}}, 0.005);
  const auto items = app::invoice_items_repo::list_for_invoice(id);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].real("amount"), 0.01);
  EXPECT_EQ(items[1].real("amount"), 1.11);
  EXPECT_EQ(items[2].real("amount"), 2.67);
  const auto row = *invoices::get_by_id(id);
  EXPECT_EQ(row.real("amount"), 3.79);  // the sum of the stored items
  EXPECT_EQ(row.real("paid_amount"), 0.01);
  EXPECT_EQ(row.real("due_amount"), 3.78);
  ASSERT_EQ(payments::list_for_invoice(id).size(), 1u);
  EXPECT_EQ(payments::list_for_invoice(id)[0].real("amount"), 0.01);  // the advance

  app::invoice_items_repo::replace_for_invoice(id, {{"x", 499.995}, {"y", 0.125}});
  EXPECT_EQ(app::invoice_items_repo::list_for_invoice(id)[0].real("amount"), 500.0);  // above the half
  EXPECT_EQ(app::invoice_items_repo::list_for_invoice(id)[1].real("amount"), 0.12);  // a half: even

  app::expenses_repo::create_expense("2024-05-10", "Rent", 0.005);
  EXPECT_EQ(single_real("SELECT amount AS v FROM expenses"), 0.01);

  app::services_repo::create_service("Tiny", -0.004);
  app::services_repo::create_service("Air", 1.115);
  const auto services = app::services_repo::list_active();
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services[0].real("default_price"), 1.11);
  EXPECT_EQ(services[1].real("default_price"), 0.0);
}

TEST_F(SafeInput, PulledAmountsAndTextsStayAsSent) {
  invoices::upsert_from_server({{"id", "web-1"},
                                {"customerId", customer_},
                                {"invoiceNo", "W-1"},
                                {"date", "2024-05-01"},
                                {"amount", 1.115},
                                {"paidAmount", 0.005},
                                {"dueAmount", 1.11},
                                {"note", "a\tb\x01"},
                                {"updatedAt", "2024-05-01T10:00:00"}});
  const auto row = *invoices::get_by_id("web-1");
  EXPECT_EQ(row.real("amount"), 1.115);
  EXPECT_EQ(row.real("paid_amount"), 0.005);
  EXPECT_EQ(row.text("note"), "a\tb\x01");
  app::expenses_repo::upsert_from_server(
      {{"id", "web-e"}, {"date", "2024-05-02"}, {"category", "Rent"}, {"amount", 0.005}});
  EXPECT_EQ(count("expenses", "id = 'web-e' AND amount = 0.005"), 1);
}

// Text that reached a store by some other way than a form's reader: a NUL, other control
// characters, a lone surrogate as Tcl leaves it (ED A0 80) and bytes that are no UTF-8.
TEST_F(SafeInput, TextsAreStoredAsValidUtf8WithoutControlCharacters) {
  const std::string nul = "NUL\0inside"s;
  const std::string lone = "A\xED\xA0\x80Z";
  const std::string id = customers::create_customer(
      {.customer_code = "C\x7F-9", .name = nul, .mobile = "017\u0085", .email = std::nullopt,
       .company = lone, .address = "Dhaka\r\nBangladesh\t1207"});
  auto row = *customers::get_by_id(id);
  EXPECT_EQ(row.text("customer_code"), "C-9");
  EXPECT_EQ(row.text("name"), "NULinside");
  EXPECT_EQ(row.text("mobile"), "017 ");  // NEL breaks a line: one blank
  EXPECT_TRUE(row["email"].is_null());
  EXPECT_EQ(row.text("company"), "A\uFFFD\uFFFD\uFFFDZ");
  EXPECT_EQ(row.text("address"), "Dhaka Bangladesh 1207");
  customers::update_customer(id, {{"name", "\xFFnew\0"s}});
  EXPECT_EQ(customers::get_by_id(id)->text("name"), "\uFFFDnew");

  invoices::NewInvoice invoice;
  invoice.customer_id = id;
  invoice.invoice_no = "INV\0-1"s;
  invoice.date = "2024-05-10";
  invoice.items = {{"Air\tfreight\0"s, 10}};
  invoice.awb = "AWB\x1B[31m";
  invoice.note = "first line\r\n\tsecond\x07 line\rthird";
  const std::string bill_id = invoices::create_invoice(invoice);
  const auto bill_row = *invoices::get_by_id(bill_id);
  EXPECT_EQ(bill_row.text("invoice_no"), "INV-1");
  EXPECT_EQ(bill_row.text("awb"), "AWB[31m");
  EXPECT_EQ(bill_row.text("service"), "Air freight");
  EXPECT_EQ(bill_row.text("note"), "first line\n\tsecond line\nthird");  // a note keeps its lines
  EXPECT_EQ(app::invoice_items_repo::list_for_invoice(bill_id)[0].text("particular"), "Air freight");

  const std::string payment = invoices::record_payment(bill_id, "2024-05-11\0"s, 1, "bK\0ash"s, "a\nb"s);
  const auto paid = *payments::get_by_id(payment);
  EXPECT_EQ(paid.text("date"), "2024-05-11");
  EXPECT_EQ(paid.text("method"), "bKash");
  EXPECT_EQ(paid.text("note"), "a b");

  app::expenses_repo::create_expense("2024-05-10\0"s, "Rent\0"s, 5, "\xC0\x80x"s);
  const auto expense = *db().query_one("SELECT * FROM expenses");
  EXPECT_EQ(expense.text("date"), "2024-05-10");
  EXPECT_EQ(expense.text("category"), "Rent");
  EXPECT_EQ(expense.text("note"), "\uFFFD\uFFFDx");  // C0 80 is no UTF-8

  app::services_repo::create_service("Sea\0 freight"s, std::nullopt);
  EXPECT_EQ(app::services_repo::list_active("Sea")[0].text("name"), "Sea freight");
  app::expense_categories_repo::add_category(" \0Fuel\0 "s);
  EXPECT_EQ(count("expense_categories", "name = 'Fuel'"), 1);
}

}  // namespace
}  // namespace stores_test
