/*
 * Follows a bill or a monthly report from the print call to what leaves the program: receipt bytes
 * handed to a spooler, or a PDF written to the documents folder and then opened. A fake spooler
 * and a fake opener record those effects, and the PDFs are read back with command-line tools. The
 * invoice tests take both fakes from their fixture and change copies of one sample bill, while the
 * tall report test installs its own and has to remove the opener again. The last test sends the
 * same receipt through a real CUPS server.
 */
#include "app/printing/invoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/platform/print_spooler.h"
#include "app/platform/shell_open.h"
#include "app/printing/documents.h"
#include "app/printing/monthly_report.h"
#include "app/printing/receipt.h"
#include "app/printing/settings.h"
#include "printing/print_fixture.h"
#include "support/fake_print_spooler.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace platform = app::platform;
using app::printing::InvoiceArgs;
using app::printing::LineItem;
using app::printing::PaymentEntry;
using testing_support::FakePrintSpooler;
using testing_support::read_all;
using testing_support::run_command;
using testing_support::ScopedPrintSpooler;
using testing_support::shell_quote;

// The figures agree with each other: 1234.5 + 300 = 1534.5, less the 500 paid leaves 1034.5 due.
// The customer name starts with four Bengali code points, which the receipt is expected to show as
// four question marks. Leaving the printer out gives a bill that relies on the saved printer.
InvoiceArgs bill(std::optional<std::string> printer = std::nullopt) {
  return InvoiceArgs{
      .shop_name = "Halvory Tarnlow",
      .invoice_no = "INV/2026/007",
      .date = "2026-02-01",
      .customer_name = "\xe0\xa6\xb0\xe0\xa6\xb9\xe0\xa6\xbf\xe0\xa6\xae Traders",
      .customer_company = std::nullopt,
      .customer_address = "Agrabad, Chattogram",
      .customer_mobile = "01711000000",
      .awb = "157-12345675",
      .items = std::vector<LineItem>{{"Customs duty", 1234.5}, {"Port charges", 300}},
      .total_package = "12",
      .gross_weight = "300",
      .shipment_mode = "sea",
      .amount = 1534.5,
      .paid_amount = 500,
      .due_amount = 1034.5,
      .note = std::nullopt,
      .payments = std::vector<PaymentEntry>{{"2026-02-01", 500, "cash", std::nullopt}},
      .printer_name = std::move(printer),
  };
}

class PrintInvoiceTest : public printing_test::PrintTest {
 protected:
  // The base set-up runs first, so the printer list assigned here is the one that stands when a
  // test starts.
  void SetUp() override {
    PrintTest::SetUp();
    spooler->printers = {"Thermal_80", "Saved Thermal", "Microsoft Print to PDF"};
  }
};

TEST_F(PrintInvoiceTest, ReceiptGoesToTheNamedOrSavedPrinterAsOneJob) {
  // A different printer is saved on purpose: the job must still go to the one the bill names.
  app::printing::set_configured_printer("Saved Thermal");
  auto result = app::printing::print_invoice(bill("Thermal_80"));
  EXPECT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.saved_path, std::nullopt);
  ASSERT_EQ(spooler->jobs.size(), 1u);
  EXPECT_EQ(spooler->jobs[0].printer, "Thermal_80");
  // The expected bytes come from a bill without a printer name, so the choice of printer must not
  // show in the receipt itself.
  EXPECT_EQ(spooler->jobs[0].data, app::printing::compose_receipt(bill()));
  EXPECT_NE(spooler->jobs[0].data.find("Customer: ???? Traders\n"), std::string::npos);

  // An empty printer name counts as none given and falls back to the saved printer.
  result = app::printing::print_invoice(bill(""));
  EXPECT_TRUE(result.ok);
  ASSERT_EQ(spooler->jobs.size(), 2u);
  EXPECT_EQ(spooler->jobs[1].printer, "Saved Thermal");
}

TEST_F(PrintInvoiceTest, TheJobTitleCarriesNoControlCharacter) {
  // The print server lists the title; a NUL would end it early.
  InvoiceArgs args = bill("Thermal_80");
  // The explicit length is needed because a plain C string would end at the NUL. The 12 bytes are
  // INV, NUL, ESC, [2J, tab, 7 and the two UTF-8 bytes of U+0085. NUL and ESC vanish from the
  // title, while the tab and U+0085 each become a blank, hence the blank at its end.
  args.invoice_no = std::string("INV\0\x1b[2J\t7\u0085", 12);
  ASSERT_TRUE(app::printing::print_invoice(args).ok);
  ASSERT_EQ(spooler->jobs.size(), 1u);
  EXPECT_EQ(spooler->jobs[0].title, "Invoice INV[2J 7 ");
}

TEST_F(PrintInvoiceTest, RefusalsInTheirOrder) {
  // With the spooler unavailable, this bill has two faults at once, and the missing support must
  // be reported before the missing printer.
  spooler->is_available = false;
  auto result = app::printing::print_invoice(bill());  // no printer either
  EXPECT_FALSE(result.ok);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // and leaves the rest of the message free.
  EXPECT_EQ(result.error.value_or("").rfind("Printing support is not installed", 0), 0u);
  // A PDF needs no job on the spooler, yet it is refused in the same way when printing support is
  // absent.
  result = app::printing::print_invoice(bill("Microsoft Print to PDF"));
  EXPECT_EQ(result.error.value_or("").rfind("Printing support is not installed", 0), 0u);
  // The bill may be drawn while the library loads, but nothing is written or opened.
  EXPECT_TRUE(fs::is_empty(app::printing::_documents_dir()));
  EXPECT_TRUE(opener->opened.empty());

  // With support back and no printer saved in this test, the next check in line is the one that
  // answers.
  spooler->is_available = true;
  result = app::printing::print_invoice(bill());
  EXPECT_EQ(result.error, "No printer selected. Choose one in Printer Settings.");

  result = app::printing::print_invoice(bill("thermal_80"));  // names match exactly
  EXPECT_EQ(result.error, "Print failed: Printer \"thermal_80\" was not found.");
  // The name is right this time, so the lookup passes and the spooler's own reason must reach the
  // caller behind the same prefix.
  spooler->failure = "The scheduler is not responding.";
  result = app::printing::print_invoice(bill("Thermal_80"));
  EXPECT_EQ(result.error, "Print failed: The scheduler is not responding.");
  // Covers all the refusals above at once, since none of them may have left a job behind.
  EXPECT_TRUE(spooler->jobs.empty());
  EXPECT_TRUE(fs::is_empty(app::printing::_documents_dir()));
}

TEST_F(PrintInvoiceTest, VirtualPrinterGetsAPdfInstead) {
  const auto result = app::printing::print_invoice(bill("Microsoft Print to PDF"));
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  // The rule changed the number ("/"), so the name carries the number's digest.
  const std::string digest = run_command("printf '%s' INV/2026/007 | sha256sum").substr(0, 12);
  // Slashes turn into underscores and the first 12 hex digits of the SHA-256 follow. The digest is
  // taken over the number as given, slashes included, and printf '%s' adds no newline that would
  // change it.
  EXPECT_EQ(result.saved_path, (data.path() / "documents" / ("INV_2026_007-" + digest + ".pdf")).string());
  // A customer's bill is the owner's alone, in a folder of the owner's alone.
  EXPECT_EQ(fs::status(*result.saved_path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(data.path() / "documents").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(spooler->jobs.empty());
  // The opener must have been called exactly once, with the very path the result reports.
  EXPECT_EQ(opener->opened, std::vector<fs::path>{*result.saved_path});
  const std::string info = run_command("pdfinfo " + shell_quote(*result.saved_path));
  // The line break in the pattern matters: without it a count such as 12 would match as well.
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
}

TEST_F(PrintInvoiceTest, EveryBillNumberGetsItsOwnFile) {
  const std::string bengali_1 = "\u09ac\u09bf\u09b2-\u09e6\u09e6\u09e7";  // বিল-০০১
  const std::string bengali_2 = "\u09ac\u09bf\u09b2-\u09e6\u09e6\u09e8";  // বিল-০০২
  // Each pair would collide if the cleaned name stood alone. The two Bengali numbers differ only
  // in their last digit, the slashes of INV/2026/001 become the underscores of INV_2026_001, and
  // the two long numbers differ only after 10000 equal digits, far past any cut.
  const std::string numbers[] = {bengali_1, bengali_2, "INV/2026/001", "INV_2026_001", std::string(10000, '7'),
                                 std::string(10000, '7') + "8"};
  std::set<std::string> paths;
  for (const std::string& number : numbers) {
    // This printer is not in the fixture's list, so success also shows that the PDF route does not
    // look the name up there, unlike the thermal route, which fails on an unlisted name.
    InvoiceArgs args = bill("Office PDF");
    args.invoice_no = number;
    const auto result = app::printing::print_invoice(args);
    ASSERT_TRUE(result.ok) << number.substr(0, 20) << ": " << result.error.value_or("");
    ASSERT_TRUE(result.saved_path);
    paths.insert(*result.saved_path);
    // Common Linux file systems limit a name to 255 bytes, and the bound here is 247, so the
    // 10000-digit numbers have to be shortened.
    EXPECT_LE(fs::path(*result.saved_path).filename().string().size(), 255u - 8u);
  }
  // The set drops duplicates, so two bills sharing a path would make it smaller than the list of
  // numbers.
  EXPECT_EQ(paths.size(), std::size(numbers));
  // A number the rule keeps is named exactly as before.
  EXPECT_EQ(paths.count((data.path() / "documents" / "INV_2026_001.pdf").string()), 1u);
  // None was overwritten by a later one: every file is still there and opens.
  for (const std::string& path : paths) {
    const std::string info = run_command("pdfinfo " + shell_quote(path));
    EXPECT_NE(info.find("Pages:"), std::string::npos) << path << "\n" << info;
  }
  // Compared as sets because the paths are sorted by name while the opener records them in print
  // order.
  std::set<std::string> opened;
  for (const fs::path& path : opener->opened) opened.insert(path.string());
  EXPECT_EQ(opened, paths);  // each one opened after its print
}

TEST_F(PrintInvoiceTest, UnusableValuesFailWithoutPrintingAnything) {
  InvoiceArgs pdf = bill("Office PDF");
  // The amount is absent, not zero. The bill is refused with the payment's date in the message,
  // which helps to find the entry.
  pdf.payments = std::vector<PaymentEntry>{{"2026-02-01", std::nullopt, "cash", std::nullopt}};
  auto result = app::printing::print_invoice(pdf);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "A payment of 2026-02-01 has no amount.");

  // Figures of a pulled bill that cannot be printed (inf, too many digits, a total whose words
  // overflow) fail the print with the reason, on the A4 page and on the receipt alike.
  const std::string not_shown = "An amount cannot be shown or printed: ";
  // Each case spoils one figure of an otherwise good bill. 1e20 has 21 whole digits, over the
  // limit of 15, and a NaN in a single item is reported as a total because it carries through the
  // sum.
  const struct {
    const char* what;
    std::function<void(InvoiceArgs&)> spoil;
    std::string error;
  } cases[] = {
      {"amount 1e300", [](InvoiceArgs& a) { a.amount = 1e300; }, not_shown + "1e+300 has more than 15 whole digits."},
      {"amount 1e20", [](InvoiceArgs& a) { a.amount = 1e20; }, not_shown + "1e+20 has more than 15 whole digits."},
      {"due inf", [](InvoiceArgs& a) { a.due_amount = std::numeric_limits<double>::infinity(); },
       not_shown + "a total is not a finite number."},
      {"item NaN", [](InvoiceArgs& a) { a.items = std::vector<LineItem>{{"Customs duty", std::nan("")}}; },
       not_shown + "a total is not a finite number."},
  };
  for (const char* printer : {"Office PDF", "Thermal_80"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(printer) + ": " + c.what);
      // Built afresh for every case, so the damage done by one cannot hide or cause the failure of
      // the next.
      InvoiceArgs spoilt = bill(printer);
      c.spoil(spoilt);
      result = app::printing::print_invoice(spoilt);
      EXPECT_FALSE(result.ok);
      const std::string error = result.error.value_or("");
      // The reason is looked for inside the error, not compared whole, so either route may put its
      // own words around it.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  EXPECT_TRUE(spooler->jobs.empty());
  // A bill that fails halfway must not leave a partial PDF in the folder.
  EXPECT_TRUE(fs::is_empty(app::printing::_documents_dir()));
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(PrintInvoiceTest, SixtyItemsMakeTwoA4Pages) {
  InvoiceArgs big = bill("Microsoft Print to PDF");
  std::vector<LineItem> items;
  for (int i = 1; i <= 60; ++i) items.push_back({"Service item number " + std::to_string(i), 100});
  big.items = items;
  // 60 items at 100 each, so the total matches the list.
  big.amount = 6000;
  const auto result = app::printing::print_invoice(big);
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  const std::string pdf = shell_quote(*result.saved_path);
  run_command("qpdf --check " + pdf + " >/dev/null");
  const std::string info = run_command("pdfinfo " + pdf);
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  const std::string images = run_command("pdfimages -list " + pdf);
  // The columns are page, image number, type, width and height. 1240 x 1754 pixels is A4 at 150
  // dpi, so each page is one full-page picture, and image numbers run on from page to page.
  EXPECT_NE(images.find("   1     0 image    1240  1754"), std::string::npos) << images;
  EXPECT_NE(images.find("   2     1 image    1240  1754"), std::string::npos) << images;
  // Keeps a copy to look at when the variable names a folder. Overwriting is needed because a
  // second run would otherwise fail on the copy of the first.
  if (const char* keep = std::getenv("TARNLOW_KEEP_PDF")) {
    fs::copy_file(*result.saved_path, fs::path(keep) / "bill-60-items.pdf",
                  fs::copy_options::overwrite_existing);
  }
}

// Works without the fixture, so the data folder, the spooler and the opener are all set up here.
// The 80 detail rows must stay on a single page that grows with them: 3140 pixels high against the
// 1754 of an A4 page.
TEST(MonthlyReport, OneTallPageOf420PlusRows) {
  testing_support::TempDataDir data;
  auto spooler = std::make_shared<FakePrintSpooler>();
  ScopedPrintSpooler scope(spooler);
  auto opener = std::make_shared<platform::FakeShellOpen>();
  platform::set_shell_open_for_testing(opener);
  app::printing::set_configured_printer("Thermal_80");  // never asked

  std::vector<app::printing::ReportIncomeRow> income;
  for (int i = 0; i < 50; ++i) {
    // The day runs from 10 to 29, which keeps it at two digits. Every tenth row has no payment
    // method, so both forms are drawn.
    income.push_back({"2026-01-" + std::to_string(10 + i % 20), "Customer " + std::to_string(i),
                      i % 10 == 0 ? std::nullopt : std::optional<std::string>("cash"), 100});
  }
  std::vector<app::printing::ReportExpenseRow> expenses(30, {"2026-01-05", "Rent", 40});
  // The totals are passed in and match the rows: 50 x 100 = 5000 and 30 x 40 = 1200.
  const auto result = app::printing::print_monthly_report(
      {.shop_name = "Halvory Tarnlow", .month_label = "January 2026", .income_rows = income,
       .expense_rows = expenses, .total_income = 5000, .total_expense = 1200});
  // Done before the first ASSERT, because a failing ASSERT leaves the test at once and the fake
  // would stay installed for later tests.
  platform::set_shell_open_for_testing(nullptr);
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  // The blank in the label becomes an underscore, but no digest is added as it is for a bill
  // number.
  EXPECT_EQ(result.saved_path,
            (data.path() / "documents" / "monthly-report-January_2026.pdf").string());
  EXPECT_TRUE(spooler->jobs.empty());
  const std::string pdf = shell_quote(*result.saved_path);
  EXPECT_NE(run_command("pdfinfo " + pdf).find("Pages:           1\n"), std::string::npos);
  EXPECT_NE(run_command("pdfimages -list " + pdf).find("   1     0 image    1240  3140"),
            std::string::npos);
  if (const char* keep = std::getenv("TARNLOW_KEEP_PDF")) {
    fs::copy_file(*result.saved_path, fs::path(keep) / "monthly-report.pdf",
                  fs::copy_options::overwrite_existing);
  }

  // Changes the same object that the scope installed, so the next call sees it. The report needs
  // no printer but is still refused without printing support.
  spooler->is_available = false;
  const auto refused = app::printing::print_monthly_report(
      {.shop_name = "S", .month_label = "May 2026", .income_rows = std::vector<app::printing::ReportIncomeRow>{},
       .expense_rows = std::vector<app::printing::ReportExpenseRow>{},
       .total_income = 0, .total_expense = 0});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.value_or("").rfind("Printing support is not installed", 0), 0u);
}

TEST(MonthlyReport, RowsAndNet) {
  const auto rows = app::printing::build_monthly_report_rows(
      {.shop_name = "S", .month_label = "May 2026",
       .income_rows = std::vector<app::printing::ReportIncomeRow>{{"2026-05-02", "Rahim", std::nullopt, 10}},
       .expense_rows = std::vector<app::printing::ReportExpenseRow>{}, .total_income = 10, .total_expense = 25.5});
  // The positions below hang on this count: with no expense rows, the expense total follows
  // straight after its heading.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[1]->as<app::printing::LineRow>()->text, "Monthly Report \xe2\x80\x94 May 2026");
  // A missing payment method shows as a dash in the brackets.
  EXPECT_EQ(rows[4]->as<app::printing::KvRow>()->label, "2026-05-02 Rahim (-)");
  EXPECT_EQ(rows[7]->as<app::printing::LineRow>()->text, "Expense Detail");
  EXPECT_EQ(rows[8]->as<app::printing::KvRow>()->label, "Total Expenses");
  // 10 - 25.5 = -15.50, with the minus sign after the currency sign.
  EXPECT_EQ(rows[10]->as<app::printing::KvRow>()->value, "\xe0\xa7\xb3-15.50");
  EXPECT_EQ(rows[11]->as<app::printing::LineRow>()->text, "tarnlow.halvory.com");

  // Equal totals that differ by a rounding error print a plain zero net, not "-0.00".
  const auto even = app::printing::build_monthly_report_rows(
      {.shop_name = "S", .month_label = "May 2026",
       .income_rows = std::vector<app::printing::ReportIncomeRow>{},
       .expense_rows = std::vector<app::printing::ReportExpenseRow>{},
       .total_income = 1500.10 + 2200.20, .total_expense = 3700.30});
  // The net is the last row but one, before the footer. The literal is split after \xb3 because a
  // hex escape takes in every hex digit that follows, and the zero would become part of it.
  EXPECT_EQ(even[even.size() - 2]->as<app::printing::KvRow>()->value, "\xe0\xa7\xb3" "0.00");
}

TEST(RealSpooler, ReceiptArrivesByteIdentical) {
  if (!testing_support::PrivateCupsd::installed()) GTEST_SKIP() << "cupsd is not installed";
  testing_support::TempDataDir data;
  testing_support::PrivateCupsd cups;
  const fs::path out = cups.add_capture_queue("Thermal_80");
  // Declared last and therefore destroyed first, before the server and the data folder go.
  ScopedPrintSpooler scope(platform::make_cups_spooler());

  const auto result = app::printing::print_invoice(bill("Thermal_80"));
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  // A job is only queued when the print call returns, so the captured file may not be complete
  // before this.
  cups.wait_for_jobs();
  EXPECT_EQ(read_all(out), app::printing::compose_receipt(bill()));

  const auto missing = app::printing::print_invoice(bill("Thermal_58"));
  // The real spooler must give the same wording that the fake gives for an unknown printer.
  EXPECT_EQ(missing.error, "Print failed: Printer \"Thermal_58\" was not found.");
}

}  // namespace
