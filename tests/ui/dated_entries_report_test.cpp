// Bills, payments and expenses entered through their forms with every accepted way of writing a
// date land in their month's report and in the ledger's date order, and the months' incomes add
// up to the Dashboard's Total Received.

#include <algorithm>
#include <map>

#include "app/db/repositories/stats.h"
#include "app/ui/dashboard_screen.h"
#include "app/ui/expenses_screen.h"
#include "app/ui/reports_screen.h"
#include "app/utils/currency.h"
#include "customers_fixture.h"
#include "support/fake_print_spooler.h"

namespace {

using namespace customers_ui;
using app::ui::CustomerDetailScreen;
using testing_support::invoke;

class DatedEntries : public CustomersUiTest {
 protected:
  // Saves a one-item bill through the bill form.
  static void enter_bill(CustomerDetailScreen& d, const std::string& no, const std::string& date,
                         const std::string& amount, const std::string& paid) {
    d.inv_no_var.set(no);
    d.inv_date_var.set(date);
    d._item_rows[0]->particular_var.set("C&F service");
    d._item_rows[0]->amount_var.set(amount);
    d.inv_paid_var.set(paid);
    invoke(d.save_button);
  }
  // Saves a payment through the payment form against the bill the picker offers first.
  static void enter_payment(CustomerDetailScreen& d, const std::string& date, const std::string& amount) {
    d.pay_date_var.set(date);
    d.pay_amount_var.set(amount);
    invoke(d.save_payment_button);
  }

  // The report of that month: its income rows' dates, expense rows' dates and total income.
  struct Month {
    std::vector<std::string> income_dates, expense_dates;
    double income = 0;
  };
  static Month report(app::ui::ReportsScreen& screen, const std::string& year, const std::string& month) {
    screen.year_var().set(year);
    screen.month_var().set(month);
    invoke(*testing_support::find_by_text("Generate Report", screen.content()));
    Month out;
    const auto& r = *screen.last_report();
    for (const auto& row : r.income_rows) out.income_dates.push_back(row.text("date").value_or(""));
    for (const auto& row : r.expense_rows) out.expense_dates.push_back(row.text("date").value_or(""));
    out.income = r.total_income;
    return out;
  }

  testing_support::ScopedPrintSpooler spooler_{std::make_shared<testing_support::FakePrintSpooler>()};
};

TEST_F(DatedEntries, EveryAcceptedFormReachesItsMonthAndTheLedgerOrder) {
  const std::string customer = add_customer("CUS-001", "রহিম ট্রেডার্স");
  auto d = open_file_of(customer);
  // ২০২৬-১১-০৫ is 2026-11-05 in Bengali digits.
  enter_bill(*d, "INV-101", "18/12/2026", "100000", "5000");
  enter_bill(*d, "INV-102", "\u09e8\u09e6\u09e8\u09ec-\u09e7\u09e7-\u09e6\u09eb", "20000", "1000");
  enter_bill(*d, "INV-103", "7.1.2027", "3000", "0");
  enter_payment(*d, "19-12-2026", "2000");
  enter_payment(*d, "2026-12-1", "700");
  enter_payment(*d, "3.1.2027", "500");
  enter_payment(*d, "\u09e8\u09ec/\u09e7\u09e7/\u09e8\u09e6\u09e8\u09ec", "250");  // ২৬/১১/২০২৬
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  app::ui::ExpensesScreen expenses(tk::root());
  const std::pair<const char*, const char*> spent[] = {
      {"18/12/2026", "300"}, {"19-12-2026", "200"}, {"20.12.2026", "100"}, {"2026-11-30", "50"}, {"1/1/2027", "25"}};
  for (const auto& [date, amount] : spent) {
    expenses.date_var().set(date);
    expenses.category_var().set("Other");
    expenses.amount_var().set(amount);
    invoke(*testing_support::find_by_text("Save Expense", expenses.content()));
  }
  EXPECT_TRUE(boxes().empty()) << boxes().front();

  // The ledger: every date stored as YYYY-MM-DD and listed oldest first.
  d->_refresh();
  std::vector<std::string> ledger_dates;
  for (const auto& row : table_rows(d->ledger_tree)) ledger_dates.push_back(row.at(0));
  EXPECT_EQ(ledger_dates, (std::vector<std::string>{"2026-11-05", "2026-11-05", "2026-11-26", "2026-12-01",
                                                    "2026-12-18", "2026-12-18", "2026-12-19", "2027-01-03",
                                                    "2027-01-07"}));

  app::ui::ReportsScreen reports(tk::root());
  const Month november = report(reports, "2026", "November");
  const Month december = report(reports, "\u09e8\u09e6\u09e8\u09ec", "December");
  const Month january = report(reports, "2027", "January");
  EXPECT_EQ(november.income_dates, (std::vector<std::string>{"2026-11-05", "2026-11-26"}));
  EXPECT_EQ(november.expense_dates, (std::vector<std::string>{"2026-11-30"}));
  EXPECT_EQ(november.income, 1250);
  EXPECT_EQ(december.income_dates, (std::vector<std::string>{"2026-12-01", "2026-12-18", "2026-12-19"}));
  EXPECT_EQ(december.expense_dates, (std::vector<std::string>{"2026-12-18", "2026-12-19", "2026-12-20"}));
  EXPECT_EQ(december.income, 7700);
  EXPECT_EQ(january.income_dates, (std::vector<std::string>{"2027-01-03"}));
  EXPECT_EQ(january.expense_dates, (std::vector<std::string>{"2027-01-01"}));
  EXPECT_EQ(january.income, 500);

  // The Dashboard's Total Received is what the months' reports found, no more.
  app::ui::DashboardScreen dashboard(tk::root(), [] {
    const auto s = app::stats::overview();
    return app::ui::DashboardTotals{s.customers, s.invoices, s.paid, s.due, s.expenses, s.net};
  });
  const tk::Widget caption = *testing_support::find_by_text("Total Received", dashboard.content());
  const tk::Widget value = tk::Widget(caption.path().substr(0, caption.path().rfind('.'))).children().at(1);
  EXPECT_EQ(value.cget("-text").str(),
            app::currency::format_bdt(november.income + december.income + january.income));
}

}  // namespace
