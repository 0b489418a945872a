// Every writing store refuses an amount that is not a finite number (such a value could never be
// sent to the web service, and one stored row used to stop every later sync) or that lies beyond
// the one bound of all amounts (totals, words and printed pages broke on them).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoice_items.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/services.h"
#include "app/utils/money_bounds.h"
#include "store_fixture.h"

namespace stores_test {
namespace {

namespace invoices = app::invoices_repo;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

class FiniteAmountsTest : public StoreTest {
 protected:
  std::string customer_ = app::customers_repo::create_customer({"CUS-001", "করিম ট্রেডার্স"});

  invoices::NewInvoice bill(std::vector<invoices::LineItem> items, double paid_now = 0.0) {
    invoices::NewInvoice invoice;
    invoice.customer_id = customer_;
    invoice.invoice_no = "INV-001";
    invoice.date = "2024-05-10";
    invoice.items = std::move(items);
    invoice.paid_now = paid_now;
    return invoice;
  }
};

TEST_F(FiniteAmountsTest, EveryWritingStoreRefusesANonFiniteAmountAndWritesNothing) {
  const std::string open_bill = invoices::create_invoice(bill({{"Customs duty", 1000.0}}));
  const std::int64_t bills = count("invoices");
  const std::int64_t payments = count("payments");
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"bill item +inf", [&] { invoices::create_invoice(bill({{"Duty", kInf}})); }},
      {"bill item NaN", [&] { invoices::create_invoice(bill({{"Duty", kNaN}})); }},
      {"paid now NaN", [&] { invoices::create_invoice(bill({{"Duty", 10.0}}, kNaN)); }},
      {"payment -inf", [&] { invoices::record_payment(open_bill, "2024-05-11", -kInf); }},
      {"payment NaN", [&] { invoices::record_payment(open_bill, "2024-05-11", kNaN); }},
      {"expense +inf", [] { app::expenses_repo::create_expense("2024-05-11", "Rent", kInf, {}); }},
      {"service price NaN", [] { app::services_repo::create_service("Freight", kNaN); }},
  };
  for (const auto& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << c.what << " accepted";
    } catch (const app::repositories::BusinessRuleError& e) {
      EXPECT_STREQ(e.what(), app::repositories::AMOUNT_NOT_FINITE) << c.what;
    }
  }
  EXPECT_EQ(count("invoices"), bills);
  EXPECT_EQ(count("payments"), payments);
  EXPECT_EQ(count("expenses"), 0);
  EXPECT_EQ(count("services"), 0);
}

// One bound for every amount a store writes, either side of zero: the amount at the bound is
// stored, one poisha above it (and 1e20, 1e308, where totals, words and pages used to break) is
// refused with the message that names the bound, and nothing is written.
TEST_F(FiniteAmountsTest, EveryWritingStoreRefusesAnAmountBeyondTheBound) {
  const double bound = app::money::MAX_AMOUNT;
  const std::string big_bill = invoices::create_invoice(bill({{"Duty", bound}}));
  const std::string message = app::repositories::amount_too_large_message();
  EXPECT_EQ(message, "The amount must not be more than \u09F3999,999,999.99.");
  const struct {
    const char* what;
    std::function<void(double)> write;
  } stores[] = {
      {"bill item", [&](double a) { invoices::create_invoice(bill({{"Duty", a}})); }},
      {"paid now", [&](double a) { invoices::create_invoice(bill({{"Duty", 10.0}}, a)); }},
      {"bill item store",
       [&](double a) { app::invoice_items_repo::replace_for_invoice(big_bill, {{"Duty", a}}); }},
      {"payment", [&](double a) { invoices::record_payment(big_bill, "2024-05-11", -a); }},
      {"expense", [](double a) { app::expenses_repo::create_expense("2024-05-11", "Rent", a, {}); }},
      {"service price", [](double a) { app::services_repo::create_service("Freight", a); }},
  };
  for (const auto& store : stores) {
    for (const double amount : {bound + 0.01, -(bound + 0.01), 1e20, 1e308}) {
      const std::int64_t rows = count("invoices") + count("invoice_items") + count("payments") +
                                count("expenses") + count("services");
      try {
        store.write(amount);
        ADD_FAILURE() << store.what << " " << amount << " accepted";
      } catch (const app::repositories::BusinessRuleError& e) {
        EXPECT_EQ(e.what(), message) << store.what << " " << amount;
      }
      EXPECT_EQ(count("invoices") + count("invoice_items") + count("payments") +
                    count("expenses") + count("services"),
                rows)
          << store.what << " " << amount;
    }
    EXPECT_NO_THROW(store.write(bound)) << store.what;
  }
  // Items at the bound each that add up beyond it make a bill the store refuses too.
  EXPECT_THROW(invoices::create_invoice(bill({{"Duty", bound}, {"Port", 0.01}})),
               app::repositories::BusinessRuleError);

  // The stores keep their own rules below the bound: an overpaid advance is cut to the total,
  // and a payment that rounds to 0.00 is not theirs to refuse (the forms do).
  const auto clamped = invoices::get_by_id(invoices::create_invoice(bill({{"Duty", 100.0}}, 150.0)));
  EXPECT_EQ((*clamped)["paid_amount"].as_real(), 100.0);
}

// A pulled record keeps what the web service sent, even beyond the bound: refusing it would
// stop the pull or lose the record, and the screens and prints report what they cannot show.
TEST_F(FiniteAmountsTest, PulledAmountsBeyondTheBoundAreKept) {
  nlohmann::ordered_json record = {{"id", "web-1"},        {"customerId", customer_},
                                   {"invoiceNo", "W-1"},   {"date", "2024-05-01"},
                                   {"amount", 1e308},      {"paidAmount", 0},
                                   {"dueAmount", 1e308},   {"updatedAt", "2024-05-01T10:00:00"}};
  invoices::upsert_from_server(record);
  EXPECT_EQ((*invoices::get_by_id("web-1"))["amount"].as_real(), 1e308);
  app::expenses_repo::upsert_from_server(
      {{"id", "web-e"}, {"date", "2024-05-02"}, {"category", "Rent"}, {"amount", 1e20}});
  EXPECT_EQ(count("expenses", "id = 'web-e' AND amount = 1e20"), 1);
}
}  // namespace
}  // namespace stores_test
