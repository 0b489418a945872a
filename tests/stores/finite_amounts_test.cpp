// Every writing store refuses an amount that is not a finite number: such a value could never be
// sent to the web service, and one stored row used to stop every later sync.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/db/repositories/customers.h"
#include "app/db/repositories/errors.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "app/db/repositories/services.h"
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
      {"items overflowing together",
       [&] { invoices::create_invoice(bill({{"Duty", 1e308}, {"Port", 1e308}})); }},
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

  // -1e308 is finite and passes the due check, but a second one would make the paid total
  // -inf: the store stops there instead of storing it.
  invoices::record_payment(open_bill, "2024-05-11", -1e308);
  EXPECT_THROW(invoices::record_payment(open_bill, "2024-05-12", -1e308),
               app::repositories::BusinessRuleError);
  const auto row = invoices::get_by_id(open_bill);
  EXPECT_TRUE(std::isfinite((*row)["paid_amount"].as_real()));
  EXPECT_TRUE(std::isfinite((*row)["due_amount"].as_real()));
}

}  // namespace
}  // namespace stores_test
