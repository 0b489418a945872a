// The "Monthly Report" tab: year parsing, the snapshot on screen and the PDF it saves, over a
// fresh database, the fake spooler and a recording file opener.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "app/db/database.h"
#include "app/db/repositories/customers.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/invoices.h"
#include "app/platform/shell_open.h"
#include "app/printing/monthly_report.h"
#include "app/ui/reports_screen.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/utils/currency.h"
#include "screen_fixture.h"
#include "screen_tables.h"
#include "support/fake_print_spooler.h"
#include "support/gui.h"

namespace {

namespace fs = std::filesystem;
namespace tk = app::ui::tk;
namespace styles = app::ui::styles;
using app::ui::ReportsScreen;
using screen_testing::boxes;
using screen_testing::table_rows;
using testing_support::find_by_text;
using testing_support::run_command;
using testing_support::shell_quote;

using Rows = std::vector<std::vector<std::string>>;

// Records the paths and, at each, whether the print button was disabled and the cursor busy.
class WatchingOpener : public app::platform::ShellOpen {
 public:
  bool open(const fs::path& path) override {
    opened.push_back(path);
    if (button) busy.push_back(button->instate_disabled());
    if (during) during();
    return true;
  }
  struct Button {
    tk::Widget widget;
    bool instate_disabled() const {
      return widget("instate", "disabled").to_bool() && tk::root().cget("-cursor").str() == "watch";
    }
  };
  std::optional<Button> button;
  std::function<void()> during;  // run at each open, while the print is under way
  std::vector<fs::path> opened;
  std::vector<bool> busy;
};

class ReportsScreenTest : public screen_testing::ScreenTest<ReportsScreen> {
 protected:
  void SetUp() override {
    app::platform::set_shell_open_for_testing(opener);
    ScreenTest::SetUp();
    opener->button = WatchingOpener::Button{*find_by_text("Print / PDF", screen->content())};
  }
  void TearDown() override {
    ScreenTest::TearDown();
    app::platform::set_shell_open_for_testing(nullptr);
  }

  void generate(const std::string& year, const std::string& month) {
    screen->year_var().set(year);
    screen->month_var().set(month);
    press("Generate Report");
  }
  // Clicks the print button and waits for the outcome (the report is drawn on a worker).
  void print() {
    const tk::Widget button = *find_by_text("Print / PDF", screen->content());
    testing_support::invoke(button);
    EXPECT_TRUE(testing_support::pump_until([&] { return !tk::is_busy(button); }, std::chrono::seconds(30)));
  }

  // The three cards' amounts and colours, and both tables.
  std::vector<std::string> card_amounts() const {
    std::vector<std::string> out;
    for (const std::string& caption : {"Total Income", "Total Expenses", "Net (Income - Expenses)"}) {
      const tk::Widget label = *find_by_text(caption, screen->result_frame());
      const tk::Widget amount = tk::Widget(label.path().substr(0, label.path().rfind('.'))).children().at(1);
      out.push_back(amount.cget("-text").str() + " " + amount.cget("-foreground").str());
    }
    return out;
  }
  std::vector<tk::Widget> tables() const {
    std::vector<tk::Widget> out;
    for (const tk::Widget& w : testing_support::descendants(screen->result_frame())) {
      if (testing_support::widget_class(w) == "Treeview") out.push_back(w);
    }
    return out;
  }

  static std::string bill(const std::string& customer_name, const std::string& invoice_no, double amount) {
    const std::string customer = app::customers_repo::create_customer({"C-" + invoice_no, customer_name});
    return app::invoices_repo::create_invoice({customer, invoice_no, "2026-03-01", {{"Freight", amount}}});
  }

  testing_support::ScopedPrintSpooler spooler{std::make_shared<testing_support::FakePrintSpooler>()};
  std::shared_ptr<WatchingOpener> opener = std::make_shared<WatchingOpener>();
};

TEST_F(ReportsScreenTest, YearIsAnyIntegerTheStoresTakeAndARejectedYearKeepsTheReport) {
  print();
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"No report: Generate a report first."});
  EXPECT_FALSE(fs::exists(gui.data_dir() / "documents"));
  EXPECT_TRUE(screen->result_frame().children().empty());

  const struct {
    const char* typed;
    const char* label;  // nullptr: refused
  } cases[] = {
      {" 2026 ", "March 2026"}, {"+0042", "March 42"}, {"-5", "March -5"},   {"0", "March 0"},
      {"99999", "March 99999"}, {"2026a", nullptr},    {"20.26", nullptr},   {"", nullptr},
      {"99999999999", nullptr}, {"-99999999999", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    gui.clear_dialogs();
    const std::string before = screen->last_report() ? screen->last_report()->month_label : "";
    generate(c.typed, "March");
    if (c.label) {
      EXPECT_TRUE(boxes(gui).empty());
      ASSERT_TRUE(screen->last_report());
      EXPECT_EQ(screen->last_report()->month_label, c.label);
    } else {
      EXPECT_EQ(boxes(gui), std::vector<std::string>{"Invalid input: Enter a valid year."});
      EXPECT_EQ(screen->last_report()->month_label, before);
      EXPECT_EQ(tables().size(), 2u);
    }
  }
}

TEST_F(ReportsScreenTest, CardsAndTablesShowTheSnapshotWithTheNetSignedAsShown) {
  const std::string a = bill("রহিম ট্রেডার্স", "INV-001", 5000);
  const std::string b = bill("Karim & Sons", "INV-002", 5000);
  app::invoices_repo::record_payment(a, "2026-03-04", 1500.10, "cash");
  app::invoices_repo::record_payment(b, "2026-03-09", 2200.20, "bank");
  app::expenses_repo::create_expense("2026-03-05", "Office Rent", 3700.30);
  app::expenses_repo::create_expense("2026-04-02", "বিদ্যুৎ বিল", 1500, std::string("এপ্রিল মাসের বিল"));

  // Income 1,500.10 + 2,200.20 against 3,700.30 leaves -4.5e-13: shown as a green zero.
  generate("2026", "March");
  EXPECT_EQ(card_amounts(), (std::vector<std::string>{"৳3,700.30 " + std::string(styles::BRAND_GREEN),
                                                      "৳3,700.30 " + std::string(styles::RED_600),
                                                      "৳0.00 " + std::string(styles::BRAND_GREEN)}));
  ASSERT_EQ(tables().size(), 2u);
  EXPECT_EQ(table_rows(tables()[0]), (Rows{{"2026-03-04", "রহিম ট্রেডার্স", "INV-001", "cash", "৳1,500.10"},
                                           {"2026-03-09", "Karim & Sons", "INV-002", "bank", "৳2,200.20"}}));
  EXPECT_EQ(table_rows(tables()[1]), (Rows{{"2026-03-05", "Office Rent", "", "৳3,700.30"}}));
  // The cards share the width equally, though their captions differ in length: they differ
  // by no more than the 8 px of space left of the second and third.
  tk::call("wm", "geometry", ".", "1150x720");
  screen->frame().pack("-fill", "both", "-expand", 1);
  testing_support::pump();
  std::vector<int> widths;
  for (const tk::Widget& card : tk::Widget(screen->result_frame().children().at(0)).children()) {
    widths.push_back(tk::call("winfo", "width", card.path()).to_int());
  }
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_GT(widths[0], 300);
  EXPECT_LE(*std::max_element(widths.begin(), widths.end()) - *std::min_element(widths.begin(), widths.end()), 8)
      << widths[0] << " " << widths[1] << " " << widths[2];

  // Expenses above income: red, the minus after the taka sign. Generating again rebuilds.
  generate("2026", "April");
  EXPECT_EQ(card_amounts(), (std::vector<std::string>{"৳0.00 " + std::string(styles::BRAND_GREEN),
                                                      "৳1,500.00 " + std::string(styles::RED_600),
                                                      "৳-1,500.00 " + std::string(styles::RED_600)}));
  EXPECT_EQ(tables().size(), 2u);
  EXPECT_TRUE(table_rows(tables()[0]).empty());
  EXPECT_EQ(table_rows(tables()[1]), (Rows{{"2026-04-02", "বিদ্যুৎ বিল", "এপ্রিল মাসের বিল", "৳1,500.00"}}));
}

// The page image of a one-page PDF, as PNG bytes.
std::string page_image(const fs::path& pdf, const fs::path& scratch) {
  run_command("pdfimages -png " + shell_quote(pdf.string()) + " " + shell_quote((scratch / "page").string()));
  return testing_support::read_all(scratch / "page-000.png");
}

TEST_F(ReportsScreenTest, PrintSavesTheLastGeneratedMonthWhileTheButtonIsBusy) {
  const std::string a = bill("রহিম ট্রেডার্স", "INV-001", 5000);
  app::invoices_repo::record_payment(a, "2026-03-04", 1500.10, "cash");
  app::invoices_repo::record_payment(a, "2026-03-09", 2200.20, "bank");
  app::expenses_repo::create_expense("2026-03-05", "Office Rent", 3700.30);
  app::database::set_config("shop_name", std::nullopt);  // NULL: the default name prints

  generate("2026", "March");
  screen->month_var().set("April");  // not generated: the March snapshot is printed
  print();
  const fs::path pdf = gui.data_dir() / "documents" / "monthly-report-March_2026.pdf";
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Print: Report PDF saved:\n" + pdf.string()});
  EXPECT_EQ(opener->opened, std::vector<fs::path>{pdf});
  EXPECT_EQ(opener->busy, std::vector<bool>{true});
  EXPECT_FALSE(find_by_text("Print / PDF", screen->content())->operator()("instate", "disabled").to_bool());

  const std::string q = shell_quote(pdf.string());
  run_command("qpdf --check " + q + " >/dev/null");
  EXPECT_NE(run_command("pdfinfo " + q).find("Pages:           1\n"), std::string::npos);
  // 420 px of fixed rows and margins, 34 px per payment and expense.
  EXPECT_NE(run_command("pdfimages -list " + q).find("   1     0 image    1240   522"), std::string::npos);

  // The same page as the one printed from totals that are exactly equal, under the default
  // name: the net reads "৳0.00" and the NULL name prints as "Halvory Tarnlow".
  testing_support::TempDir scratch;
  fs::create_directories(scratch.path() / "screen");
  fs::create_directories(scratch.path() / "exact");
  const std::string printed = page_image(pdf, scratch.path() / "screen");
  const auto exact = app::printing::print_monthly_report(
      {.shop_name = "Halvory Tarnlow", .month_label = "March 2026",
       .income_rows = std::vector<app::printing::ReportIncomeRow>{{"2026-03-04", "রহিম ট্রেডার্স", "cash", 1500.10},
                                                                   {"2026-03-09", "রহিম ট্রেডার্স", "bank", 2200.20}},
       .expense_rows = std::vector<app::printing::ReportExpenseRow>{{"2026-03-05", "Office Rent", 3700.30}},
       .total_income = 3700.30, .total_expense = 3700.30});
  ASSERT_TRUE(exact.ok);
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(printed, page_image(*exact.saved_path, scratch.path() / "exact"));
}

// Expenses pulled from the web service keep amounts no form takes. A month whose totals cannot be
// shown says so on its cards, and its print fails: no PDF with "৳-inf" is saved or announced.
TEST_F(ReportsScreenTest, TotalsThatCannotBeShownAreAnErrorOnScreenAndInPrint) {
  const std::string error = app::currency::NOT_SHOWABLE_TEXT;
  struct Case {
    std::string sql;
    std::vector<std::string> cards;
    std::string print_error;
  };
  const Case cases[] = {
      {"INSERT INTO expenses (id, date, category, amount, synced) VALUES "
       "('e1', '2026-03-03', 'Rent', 1e308, 1), ('e2', '2026-03-04', 'Rent', 1.7e308, 1);",
       {"৳0.00", error, error},
       // The first detail row already cannot be printed.
       "An amount cannot be shown or printed: 1e+308 has more than 15 whole digits."},
      {"DELETE FROM expenses; INSERT INTO expenses (id, date, category, amount, synced) VALUES "
       "('e3', '2026-03-03', 'Rent', 1e20, 1);",
       {"৳0.00", error, error},
       "An amount cannot be shown or printed: 1e+20 has more than 15 whole digits."},
  };
  const fs::path pdf = gui.data_dir() / "documents" / "monthly-report-March_2026.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.print_error);
    gui.clear_dialogs();
    screen_testing::run_sql(c.sql);
    generate("2026", "March");
    std::vector<std::string> values;
    for (const std::string& card : card_amounts()) values.push_back(card.substr(0, card.rfind(' ')));
    EXPECT_EQ(values, c.cards);
    for (const auto& row : table_rows(tables()[1])) EXPECT_EQ(row.back(), error);
    EXPECT_TRUE(boxes(gui).empty());

    print();
    EXPECT_EQ(boxes(gui), std::vector<std::string>{"Print failed: " + c.print_error});
    EXPECT_TRUE(opener->opened.empty());
    EXPECT_FALSE(fs::exists(pdf));
  }
}

TEST_F(ReportsScreenTest, AClickDroppedByTheBusyRuleReportsNothing) {
  generate("2026", "March");
  const std::string command = opener->button->widget.cget("-command").str();
  opener->during = [&] { tk::call(command); };  // a second click let through meanwhile
  print();
  const fs::path pdf = gui.data_dir() / "documents" / "monthly-report-March_2026.pdf";
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Print: Report PDF saved:\n" + pdf.string()});
  EXPECT_EQ(opener->opened, std::vector<fs::path>{pdf});
}

TEST_F(ReportsScreenTest, AFailedPrintShowsTheReasonAndKeepsTheReport) {
  auto missing = std::make_shared<testing_support::FakePrintSpooler>();
  missing->is_available = false;
  testing_support::ScopedPrintSpooler scope(missing);
  generate("2026", "May");
  print();
  const auto shown = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].option("title"), "Print failed");
  EXPECT_EQ(shown[0].option("icon"), "error");
  EXPECT_EQ(shown[0].option("message").rfind("Printing support is not installed", 0), 0u);
  EXPECT_TRUE(opener->opened.empty());
  EXPECT_EQ(screen->last_report()->month_label, "May 2026");
}

}  // namespace
