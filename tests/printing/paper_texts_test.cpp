// Texts as they reach paper: a line break prints as a blank, a control character as nothing,
// and the bounds on printed fields count what prints. The oracle is the same bill written
// without them: its PDF pages read back through poppler, its receipt byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/printing/invoice.h"
#include "app/printing/monthly_report.h"
#include "printing/print_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using app::printing::InvoiceArgs;
using app::printing::LineItem;
using app::printing::PaymentEntry;
using app::printing::PrintResult;
using testing_support::read_all;
using testing_support::run_command;
using testing_support::shell_quote;

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Every text of a bill, as a clean bill holds them or as a bill pulled through sync may.
struct BillTexts {
  std::string shop_name, invoice_no, customer_name, customer_company, customer_address, mobile, awb,
      particular, shipment_mode, payment_method, payment_note, note, company_address, bank_details;
};

const BillTexts kClean{
    .shop_name = "Halvory Tarnlow",
    .invoice_no = "INV 77",
    .customer_name = "Rahim Traders",
    .customer_company = "করিম Traders Ltd",
    .customer_address = "House 12, Road 5 Agrabad, Chattogram Bangladesh",
    .mobile = "01711 000000",
    .awb = "157 1234 5675",
    .particular = repeated("Freight ", 124) + "dues",  // about 14 wrapped rows
    .shipment_mode = "Air",
    .payment_method = "cash bKash",
    .payment_note = "paid in full",
    .note = "Deliver by Friday\nCall the office first",
    .company_address = "Agrabad C/A\nChattogram 4100",
    .bank_details = "Dutch Bangla Bank\nAccount 1234\n---\nbKash\n01711 000000",
};

// The same texts with line breaks for blanks, and control characters and lines of them added.
const BillTexts kSynced{
    .shop_name = "\uFEFFHalvory\u2029Tarnlow\x1b\u200F",
    .invoice_no = repeated("\x01", 60) + "INV\r\n77",
    .customer_name = repeated("\x1b", 1000) + "\u200ERahim\u00AD \u2060Traders\u200B\u202A\u2066\u2069\u202C",
    .customer_company = "করিম\x01 Traders\u0085Ltd",
    .customer_address = "House 12, Road 5\u2029Agrabad, Chattogram\x1c" "Bangladesh",
    .mobile = "01711\v000000",
    .awb = "157\f1234\u20285675",
    .particular = repeated("\x01", 500) + repeated("Freight\n", 124) + "dues",
    .shipment_mode = "A\x01ir\u0085",
    .payment_method = "cash\rbKash",
    .payment_note = "paid\tin\x7f\x1d" "full",
    .note = repeated("\x01\n", 60) + "Deliver by\x1b Friday\n \x1b\t\n" + repeated("\x10\r\n", 70) +
            "Call the office first\n\x02",
    .company_address = "Agrabad C/A\n\x1b\x1b\nChatto\x1bgram 4100",
    .bank_details = "Dutch Bangla Bank\r\n\x01\r\nAccount 1234\n\x01\r-\x01--\n\x01\nbKash\n01711\x1b 000000",
};

InvoiceArgs bill(const BillTexts& t, const std::string& printer) {
  return InvoiceArgs{
      .shop_name = t.shop_name,
      .invoice_no = t.invoice_no,
      .date = "2026-02-01",
      .customer_name = t.customer_name,
      .customer_company = t.customer_company,
      .customer_address = t.customer_address,
      .customer_mobile = t.mobile,
      .awb = t.awb,
      .items = std::vector<LineItem>{{t.particular, 1234.5}, {"Port charges", 300}},
      .total_package = "12",
      .gross_weight = "300",
      .shipment_mode = t.shipment_mode,
      .amount = 1534.5,
      .paid_amount = 500,
      .due_amount = 1034.5,
      .note = t.note,
      .payments = std::vector<PaymentEntry>{{"2026-02-01", 500, t.payment_method, t.payment_note}},
      .printer_name = printer,
      .company_address = t.company_address,
      .bank_details = t.bank_details,
  };
}

class PaperTextsTest : public printing_test::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    spooler->printers = {"Thermal_80", "Microsoft Print to PDF"};
  }

  // The pages of a printed PDF as poppler draws them at 150 dpi, in grey.
  std::vector<std::string> pages_of(const PrintResult& result) {
    if (!result.ok || !result.saved_path) throw std::runtime_error(result.error.value_or("no file"));
    const fs::path dir = pages_dir.path() / std::to_string(++count);
    fs::create_directories(dir);
    run_command("pdftoppm -r 150 -gray " + shell_quote(*result.saved_path) + " " + shell_quote((dir / "p").string()));
    std::vector<fs::path> files(fs::directory_iterator(dir), fs::directory_iterator{});
    std::sort(files.begin(), files.end());
    std::vector<std::string> pages;
    for (const fs::path& f : files) pages.push_back(read_all(f));
    return pages;
  }

  testing_support::TempDir pages_dir;
  int count = 0;
};

// Page by page: the same number of pages, and no pixel apart by more than JPEG noise.
void expect_same_pages(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  ASSERT_EQ(got.size(), want.size()) << "pages";
  for (std::size_t p = 0; p < want.size(); ++p) {
    ASSERT_EQ(got[p].size(), want[p].size()) << "page " << p + 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < want[p].size(); ++i) {
      if (std::abs(int(static_cast<unsigned char>(want[p][i])) - int(static_cast<unsigned char>(got[p][i]))) > 40) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u) << "page " << p + 1;
  }
}

TEST_F(PaperTextsTest, TheBillPrintsAsTheSameBillWithoutControlCharacters) {
  const auto clean = pages_of(app::printing::print_invoice(bill(kClean, "Microsoft Print to PDF")));
  ASSERT_FALSE(clean.empty());
  expect_same_pages(clean, pages_of(app::printing::print_invoice(bill(kSynced, "Microsoft Print to PDF"))));

  // The oracle tells them apart: words glued together or the mode lost change the page.
  BillTexts glued = kClean;
  glued.customer_address = "House 12, Road 5Agrabad, ChattogramBangladesh";
  BillTexts no_mode = kClean;
  no_mode.shipment_mode = "Air ";
  for (const BillTexts& other : {glued, no_mode}) {
    const auto pages = pages_of(app::printing::print_invoice(bill(other, "Microsoft Print to PDF")));
    EXPECT_TRUE(pages.size() != clean.size() || pages != clean);
  }
}

// A customer company that prints nothing (blanks, line breaks, control characters, invisible
// format characters) is no company: the importer is the name.
TEST_F(PaperTextsTest, ABlankCompanyLeavesTheImporterToTheName) {
  InvoiceArgs no_company = bill(kClean, "Microsoft Print to PDF");
  no_company.customer_company = std::nullopt;
  const auto want = pages_of(app::printing::print_invoice(no_company));
  for (const std::string company : {"\r\n"s, " \x01\x1b\t"s, "\u2028\u00A0"s, "\u200B"s, "\uFEFF\u00AD"s}) {
    InvoiceArgs blank = no_company;
    blank.customer_company = company;
    expect_same_pages(want, pages_of(app::printing::print_invoice(blank)));
  }
}

// A text that prints nothing prints as an empty one: no "AWB No:" or "Mobile:" with nothing
// after, no account box without an account, no bullet or note line of invisible characters.
TEST_F(PaperTextsTest, ATextThatPrintsNothingIsLeftOutAsAnEmptyOne) {
  const InvoiceArgs clean = bill(kClean, "Microsoft Print to PDF");
  InvoiceArgs without = clean;
  without.awb = std::nullopt;
  const auto no_awb = pages_of(app::printing::print_invoice(without));
  for (const std::string awb : {"   "s, "\u200B\t"s}) {
    SCOPED_TRACE("awb");
    InvoiceArgs blank = clean;
    blank.awb = awb;
    expect_same_pages(no_awb, pages_of(app::printing::print_invoice(blank)));
  }
  without = clean;
  without.customer_mobile = std::nullopt;
  const auto no_mobile = pages_of(app::printing::print_invoice(without));
  for (const std::string mobile : {"\r\n"s, " \x01\u2060"s}) {
    SCOPED_TRACE("mobile");
    InvoiceArgs blank = clean;
    blank.customer_mobile = mobile;
    expect_same_pages(no_mobile, pages_of(app::printing::print_invoice(blank)));
  }
  without = clean;
  without.bank_details = std::nullopt;
  const auto no_bank = pages_of(app::printing::print_invoice(without));
  for (const std::string bank : {"---"s, "\n---\n---\n"s, "\u200B\n---\r\n\u00AD\x01"s}) {
    SCOPED_TRACE("bank details");
    InvoiceArgs blank = clean;
    blank.bank_details = bank;
    expect_same_pages(no_bank, pages_of(app::printing::print_invoice(blank)));
  }
  // Lines of invisible characters among the note's and the accounts' lines are no lines.
  const auto want = pages_of(app::printing::print_invoice(clean));
  InvoiceArgs invisible_lines = clean;
  invisible_lines.note = "\u200B\nDeliver by Friday\n\uFEFF\u00AD\nCall the office first\n\u200B";
  invisible_lines.bank_details = "Dutch Bangla Bank\n\u200B\nAccount 1234\n---\n\u2060\nbKash\n01711 000000";
  invisible_lines.company_address = "Agrabad C/A\n\u200B\u200E\nChattogram 4100";
  expect_same_pages(want, pages_of(app::printing::print_invoice(invisible_lines)));
}

// On the receipt too: a company or mobile that prints nothing prints no line of blanks.
TEST_F(PaperTextsTest, TheReceiptLeavesOutATextThatPrintsNothing) {
  InvoiceArgs none = bill(kClean, "Thermal_80");
  none.customer_company = std::nullopt;
  none.customer_mobile = std::nullopt;
  none.awb = std::nullopt;
  ASSERT_TRUE(app::printing::print_invoice(none).ok);
  const std::string texts[] = {"\r\n", " \x01\x1b\t", "\u200B\uFEFF", "\u2028 "};
  for (const std::string& text : texts) {
    InvoiceArgs blank = none;
    blank.customer_company = text;
    blank.customer_mobile = text;
    blank.awb = text;
    ASSERT_TRUE(app::printing::print_invoice(blank).ok);
    EXPECT_EQ(spooler->jobs.back().data, spooler->jobs.front().data) << text;
  }
}

TEST_F(PaperTextsTest, TheReceiptIsTheSameReceiptByteForByte) {
  ASSERT_TRUE(app::printing::print_invoice(bill(kClean, "Thermal_80")).ok);
  ASSERT_TRUE(app::printing::print_invoice(bill(kSynced, "Thermal_80")).ok);
  ASSERT_EQ(spooler->jobs.size(), 2u);
  EXPECT_EQ(spooler->jobs[1].data, spooler->jobs[0].data);
  EXPECT_EQ(spooler->jobs[1].title, "Invoice INV 77");
  EXPECT_NE(spooler->jobs[1].data.find("Customer: Rahim Traders\n"), std::string::npos);
  EXPECT_NE(spooler->jobs[1].data.find("???? Traders Ltd\n"), std::string::npos);
}

TEST_F(PaperTextsTest, TheMonthlyReportPrintsAsTheSameReportWithoutControlCharacters) {
  const auto report = [&](const std::string& customer, const std::string& method, const std::string& category) {
    return pages_of(app::printing::print_monthly_report(
        {.shop_name = "Halvory Tarnlow", .month_label = "May 2026",
         .income_rows = std::vector<app::printing::ReportIncomeRow>{{"2026-05-02", customer, method, 10}},
         .expense_rows = std::vector<app::printing::ReportExpenseRow>{{"2026-05-03", category, 4}},
         .total_income = 10, .total_expense = 4}));
  };
  const auto clean = report("Rahim Traders", "cash", "Office rent");
  expect_same_pages(clean, report(repeated("\x01", 1200) + "Rahim\r\nTraders", "ca\x1bsh", "Office\u2028rent"));
}

// The report's file is named after its label as the title prints it.
TEST_F(PaperTextsTest, TheReportFileIsNamedAfterThePrintedLabel) {
  const PrintResult result = app::printing::print_monthly_report(
      {.shop_name = "Halvory Tarnlow", .month_label = "May\x1b" "2026\x1c",
       .income_rows = std::vector<app::printing::ReportIncomeRow>{},
       .expense_rows = std::vector<app::printing::ReportExpenseRow>{}, .total_income = 0, .total_expense = 0});
  ASSERT_TRUE(result.ok && result.saved_path) << result.error.value_or("");
  EXPECT_EQ(fs::path(*result.saved_path).filename(), "monthly-report-May2026.pdf");
}

}  // namespace
