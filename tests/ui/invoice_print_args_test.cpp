// The print request gathered from a stored bill, against a real database file.

#include "app/ui/invoice_print_args.h"

#include <gtest/gtest.h>

#include "app/custom_layout.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/invoices.h"
#include "app/printing/settings.h"
#include "support/temp_dir.h"

namespace {

namespace database = app::database;
namespace invoices_repo = app::invoices_repo;
using app::ui::invoice_print_args;

// Spelled as UTF-8 bytes, and later compared byte for byte with what comes back from the database.
const std::string kBengaliName = "\xe0\xa6\xb0\xe0\xa6\xb9\xe0\xa6\xbf\xe0\xa6\xae \xe0\xa6\x9f\xe0\xa7\x8d\xe0\xa6\xb0\xe0\xa7\x87\xe0\xa6\xa1\xe0\xa6\xbe\xe0\xa6\xb0\xe0\xa7\x8d\xe0\xa6\xb8";

// The members are built before SetUp runs, so the temporary data folder stands before the first
// customer is written. It is declared first and therefore destroyed last.
class InvoicePrintArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The padded address and the absent company are deliberate: the first test expects the spaces
    // to survive and the company to stay empty.
    customer_id = app::customers_repo::create_customer(
        {.customer_code = "CUS-001", .name = kBengaliName, .mobile = "01711000000", .email = std::nullopt,
         .company = std::nullopt, .address = "  Agrabad, Chattogram  "});
  }
  // Reads the row again at each call, so it shows what the database holds now. The result is
  // dereferenced unchecked: the id must exist.
  database::Row customer() const { return *app::customers_repo::get_by_id(customer_id); }
  database::Row bill(const std::string& id) const { return *invoices_repo::get_by_id(id); }
  // A bill as a pull stores it: no item rows.
  std::string pulled_bill(const std::optional<std::string>& service, double amount) const {
    // The counter is raised first, so a test's first bill is "pulled-1" with the number
    // "WEB-pulled-1", and several bills in one test keep distinct ids.
    const std::string id = "pulled-" + std::to_string(++pulled_);
    // Plain SQL steps around create_invoice, which would also store items. Nothing is paid, so the
    // amount is bound twice, the second time as the due amount.
    database::get_connection().execute(
        "INSERT INTO invoices (id, customer_id, invoice_no, date, service, amount, paid_amount, due_amount, dirty) "
        "VALUES (?, ?, ?, '2026-01-05', ?, ?, 0, ?, 0)",
        {id, customer_id, "WEB-" + id, service, amount, amount});
    return id;
  }

  testing_support::TempDataDir data;
  std::string customer_id;
  // Mutable because pulled_bill is const yet must count. Each test gets a fresh fixture, so the
  // count starts again at 0.
  mutable int pulled_ = 0;
};

TEST_F(InvoicePrintArgsTest, BillCustomerItemsPaymentsAndProfilePassAsStored) {
  // The items add up to 1234.5 + 300 = 1534.5. The 500 paid now becomes a payment row of its own,
  // found again at the end of the payment list.
  const std::string id = invoices_repo::create_invoice(
      {.customer_id = customer_id, .invoice_no = "INV-007", .date = "2026-02-01",
       .items = {{"Customs duty ", 1234.5}, {"\xe0\xa6\xac\xe0\xa6\xa8\xe0\xa7\x8d\xe0\xa6\xa6\xe0\xa6\xb0 charges", 300}},
       .awb = "157-12345675", .awb_date = std::nullopt, .total_package = "12", .gross_weight = "300 KG",
       .shipment_mode = "SEA", .paid_now = 500, .note = "Line one\nLine two"});
  // The later payment is recorded first, so the expected order can't come from simple insertion
  // order alone.
  invoices_repo::record_payment(id, "2026-03-10", 200, "bKash", "second");
  invoices_repo::record_payment(id, "2026-02-15", 100, "bank");
  database::set_config("shop_address", "House 1\nRoad 2");
  database::set_config("shop_phone", "");                // stored but empty: absent
  database::set_config("shop_email", std::nullopt);      // stored NULL: absent
  // Line breaks and the "---" line must arrive untouched, as the expected value below repeats them
  // exactly.
  database::set_config("shop_bank_details", "Bank A\n---\nBank B");
  database::set_config("shop_signatory_name", "Karim");
  app::printing::set_configured_theme_color("#1a2b3c");
  app::printing::set_configured_contact_placement("footer");
  app::printing::set_configured_logo_path("/nowhere/logo.png");  // missing file: absent

  const auto args = invoice_print_args(bill(id), customer());

  // No shop_name was stored in this test, so the built-in name is expected.
  EXPECT_EQ(*args.shop_name, "Halvory Tarnlow");
  EXPECT_EQ(*args.invoice_no, "INV-007");
  EXPECT_EQ(*args.date, "2026-02-01");
  EXPECT_EQ(*args.customer_name, kBengaliName);
  // Dereferenced once, this is still an optional: the field is passed on but holds no value. The
  // AWB date below is compared without dereferencing, as it is absent itself.
  EXPECT_EQ(*args.customer_company, std::nullopt);
  EXPECT_EQ(*args.customer_address, "  Agrabad, Chattogram  ");
  EXPECT_EQ(*args.customer_mobile, "01711000000");
  EXPECT_EQ(*args.awb, "157-12345675");
  EXPECT_EQ(args.awb_date, std::nullopt);
  ASSERT_EQ(args.items->size(), 2u);
  EXPECT_EQ((*args.items)[0].particular, "Customs duty ");
  EXPECT_EQ((*args.items)[0].amount, 1234.5);
  EXPECT_EQ((*args.items)[1].amount, 300);
  EXPECT_EQ(*args.total_package, "12");
  EXPECT_EQ(*args.gross_weight, "300 KG");
  EXPECT_EQ(*args.shipment_mode, "SEA");
  EXPECT_EQ(*args.amount, 1534.5);
  // 500 at creation + 200 + 100 = 800, which leaves 1534.5 - 800 = 734.5 due.
  EXPECT_EQ(*args.paid_amount, 800);
  EXPECT_EQ(*args.due_amount, 734.5);
  EXPECT_EQ(*args.note, "Line one\nLine two");

  ASSERT_TRUE(args.payments.has_value());
  ASSERT_EQ(args.payments->size(), 3u);  // newest date first
  EXPECT_EQ((*args.payments)[0].date, "2026-03-10");
  EXPECT_EQ((*args.payments)[0].amount, 200);
  EXPECT_EQ((*args.payments)[0].method, "bKash");
  EXPECT_EQ((*args.payments)[0].note, "second");
  EXPECT_EQ((*args.payments)[1].date, "2026-02-15");
  EXPECT_EQ((*args.payments)[1].note, std::nullopt);
  // The advance carries the bill's own date, the method "cash" and the repository's fixed note,
  // though the test gave none of these for it.
  EXPECT_EQ((*args.payments)[2].date, "2026-02-01");
  EXPECT_EQ((*args.payments)[2].method, "cash");
  EXPECT_EQ((*args.payments)[2].note, invoices_repo::ADVANCE_PAYMENT_NOTE);

  EXPECT_EQ(args.printer_name, std::nullopt);
  EXPECT_EQ(args.company_address, "House 1\nRoad 2");
  EXPECT_EQ(args.company_phone, std::nullopt);
  EXPECT_EQ(args.company_email, std::nullopt);
  EXPECT_EQ(args.company_website, std::nullopt);
  EXPECT_EQ(args.bank_details, "Bank A\n---\nBank B");
  EXPECT_EQ(args.logo_path, std::nullopt);
  EXPECT_EQ(args.signature_path, std::nullopt);
  EXPECT_EQ(args.signatory_name, "Karim");
  EXPECT_EQ(args.signatory_designation, std::nullopt);
  EXPECT_EQ(args.theme_color, "#1a2b3c");
  EXPECT_EQ(args.contact_placement, "footer");
  EXPECT_EQ(args.custom_layout, app::custom_layout::get_custom_layout());
}

// An empty shop name counts as a choice and prints as empty, unlike the empty phone in the test
// above, which counts as absent.
TEST_F(InvoicePrintArgsTest, CompanyNameFallsBackOnlyWhenUnsetOrNull) {
  const std::string id = pulled_bill("Clearing", 10);
  struct Case {
    const char* what;
    bool store;
    std::optional<std::string> value;
    std::string printed;
  };
  const Case cases[] = {
      {"missing", false, std::nullopt, "Halvory Tarnlow"},
      {"NULL", true, std::nullopt, "Halvory Tarnlow"},
      {"empty", true, "", ""},
      {"set", true, "\xe0\xa6\xb8\xe0\xa6\xbe\xe0\xa6\xa5\xe0\xa7\x80 Agency", "\xe0\xa6\xb8\xe0\xa6\xbe\xe0\xa6\xa5\xe0\xa7\x80 Agency"},
  };
  for (const Case& c : cases) {
    // Clears the row so that no case sees the name stored by the one before it, and "missing"
    // means no row at all rather than a NULL one.
    database::get_connection().execute("DELETE FROM app_config WHERE key = 'shop_name'");
    if (c.store) database::set_config("shop_name", c.value);
    EXPECT_EQ(*invoice_print_args(bill(id), customer()).shop_name, c.printed) << c.what;
  }
}

// A bill with no item rows still gets one line to print, made from its service text. An empty or
// NULL service becomes "Service", and the amount is the bill's own.
TEST_F(InvoicePrintArgsTest, BillWithoutItemsPrintsOneLineOfItsServiceAndAmount) {
  struct Case {
    std::optional<std::string> service;
    std::string particular;
  };
  for (const Case& c : {Case{"Air freight clearing", "Air freight clearing"}, Case{"", "Service"},
                        Case{std::nullopt, "Service"}}) {
    const auto args = invoice_print_args(bill(pulled_bill(c.service, 4250.75)), customer());
    ASSERT_EQ(args.items->size(), 1u);
    EXPECT_EQ((*args.items)[0].particular, c.particular);
    EXPECT_EQ((*args.items)[0].amount, 4250.75);
    // With no payment rows the list is present but empty, not absent.
    EXPECT_TRUE(args.payments->empty());
  }
}

}  // namespace
