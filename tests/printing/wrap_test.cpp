// Long cell texts wrap within their column: the unit that breaks lines, and a real bill with a
// 300-character particular and a 60-character payment method measured with the real fonts and
// printed to a PDF that pdfinfo reads back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/printing/bill_document.h"
#include "app/printing/constants.h"
#include "app/printing/invoice.h"
#include "app/printing/monthly_report.h"
#include "app/printing/text_service.h"
#include "app/printing/wrap.h"
#include "app/utils/text.h"
#include "printing/print_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace printing = app::printing;

// Ten pixels per code point: easy to reason about.
int ten_per_char(std::string_view s) { return static_cast<int>(app::text::decode(s).size()) * 10; }

// At ten pixels a character "customs duty" is 120 wide: it breaks at a limit of 110 and fits at
// 120, so the limit is inclusive. The 15-letter word is cut every six letters at 60, and its rest
// "MNO" still takes " xy" onto the line. In the Bengali case the clusters measure 30, 20 and 30;
// 30 + 20 passes 40, so each gets its own line. An empty text still yields one empty line.
TEST(WrapText, BreaksAtSpacesAndInsideOverlongWordsBetweenClusters) {
  const struct {
    std::string text;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"short", 100, {"short"}},
      {"", 100, {""}},
      {"customs duty and port charges", 110, {"customs", "duty and", "port", "charges"}},
      {"customs duty and port charges", 120, {"customs duty", "and port", "charges"}},
      {"ABCDEFGHIJKLMNO xy", 60, {"ABCDEF", "GHIJKL", "MNO xy"}},
      // A Bengali conjunct (ক + hasanta + ষ) and a consonant with its vowel sign stay whole.
      {"\u0995\u09cd\u09b7\u0995\u09bf\u0995\u09cd\u09b7", 40,
       {"\u0995\u09cd\u09b7", "\u0995\u09bf", "\u0995\u09cd\u09b7"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printing::wrap_text(c.text, c.width, ten_per_char), c.want) << c.text;
  }
}

printing::InvoiceArgs long_bill(const std::string& particular, const std::string& method) {
  return printing::InvoiceArgs{
      .shop_name = "মেসার্স করিম ট্রেডার্স",
      .invoice_no = "INV-LONG",
      .date = "2026-02-01",
      .customer_name = "রহিম এন্টারপ্রাইজ",
      .customer_company = std::nullopt,
      .customer_address = "Agrabad, Chattogram",
      .customer_mobile = "01711000000",
      .awb = "157-12345675",
      .items = std::vector<printing::LineItem>{{particular, 1234567.5}, {"Port charges", 300}},
      .total_package = "12",
      .gross_weight = "300",
      .shipment_mode = "sea",
      .amount = 1234867.5,
      .paid_amount = 500,
      .due_amount = 1234367.5,
      .note = std::nullopt,
      .payments = std::vector<printing::PaymentEntry>{{"2026-02-01", 500, method, "দ্বিতীয় কিস্তি"}},
      .printer_name = "Microsoft Print to PDF",
  };
}

// Tells the boxes apart by their first inner row: a `Cols4Row` there marks the payments box.
// Returns the first match in document order, or null. The pointer is borrowed from `rows`, so the
// document must outlive it.
const printing::BoxRow* box_with(const printing::RowList& rows, bool payments) {
  for (const auto& row : rows) {
    const auto* box = row->as<printing::BoxRow>();
    // Empty boxes are skipped before `inner_rows[0]` is read.
    if (box == nullptr || box->inner_rows.empty()) continue;
    const bool has_cols4 = box->inner_rows[0]->as<printing::Cols4Row>() != nullptr;
    if (has_cols4 == payments) return box;
  }
  return nullptr;
}

class LongTextBill : public printing_test::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    // Must hold the `printer_name` that `long_bill` asks for.
    spooler->printers = {"Microsoft Print to PDF"};
  }
};

TEST_F(LongTextBill, EveryPieceFitsItsColumnAndTheAmountsStayOnTheFirstLine) {
  std::string particular;
  while (app::text::decode(particular).size() < 300) particular += "Customs duty, ভ্যাট ও অগ্রিম আয়কর ";
  // The loop adds whole phrases and overshoots; the slice counts code points, not bytes, so the
  // Bengali letters are not split.
  particular = app::text::slice(particular, 0, 300);
  // The first 60 characters are all "M", so the method has no space to break at and must be split
  // inside the word.
  const std::string method = app::text::slice(std::string(60, 'M') + " bank transfer", 0, 60);
  ASSERT_EQ(app::text::decode(method).size(), 60u);

  // The same service lays out the bill and measures the pieces below, so both work with the same
  // widths.
  printing::TextService& text = printing::shaped_text_service();
  const auto doc = printing::build_bill_document(long_bill(particular, method), text);
  // 1140 - 28 = 1112 pixels.
  const int table_width = printing::PAGE_WIDTH_PX - 2 * printing::PADDING - 2 * 14;

  const auto* items = box_with(doc.rows, false);
  ASSERT_NE(items, nullptr);
  std::string joined;
  int continuation = 0;
  for (const auto& row : items->inner_rows) {
    const auto* c3 = row->as<printing::Cols3Row>();
    // Bold three-column rows are not item lines and would spoil the joined text.
    if (c3 == nullptr || c3->bold) continue;
    const int size = printing::TEXT_SIZE;
    // The amount is right-aligned, so this is the x where it starts and where the particular has
    // to end.
    const int right = table_width - text.measure_text(c3->amount, size, false);
    EXPECT_LE(printing::COLS3_PARTICULAR_OFFSET + text.measure_text(c3->particular, size, false), right)
        << c3->particular;
    // An empty `sl` marks a continuation line, which must not repeat the amount.
    if (c3->sl.empty()) {
      ++continuation;
      EXPECT_TRUE(c3->amount.empty());
    }
    // Wrapping drops the space at a break, so one space is put back between pieces to rebuild the
    // original text.
    if (c3->particular != "Port charges") joined += (joined.empty() ? "" : " ") + c3->particular;
  }
  EXPECT_GE(continuation, 2);
  const auto rstrip = [](std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  EXPECT_EQ(rstrip(joined), rstrip(particular));  // nothing lost but the spaces at the breaks

  const auto* payments = box_with(doc.rows, true);
  ASSERT_NE(payments, nullptr);
  // Relies on the payments box keeping its first payment's band at index 2; a row added before it
  // shifts this index.
  const auto& band = payments->inner_rows.at(2)->as<printing::BgBlockRow>()->inner_rows;
  ASSERT_GE(band.size(), 2u);
  for (std::size_t i = 0; i < band.size(); ++i) {
    const auto* c4 = band[i]->as<printing::Cols4Row>();
    ASSERT_NE(c4, nullptr);
    EXPECT_EQ(c4->amount.empty(), i > 0);
    // The limit comes from the first line's amount for the whole band, so continuation lines keep
    // the same column even though they carry no amount themselves.
    const int amount_left = printing::PAYMENT_AMOUNT_RIGHT -
                            text.measure_text(band[0]->as<printing::Cols4Row>()->amount, 24, false);
    EXPECT_LE(printing::PAYMENT_METHOD_OFFSET + text.measure_text(c4->method, 24, false), amount_left)
        << c4->method;
  }

  // Printed: one page with the long texts, two when a dozen such particulars need the room.
  auto result = printing::print_invoice(long_bill(particular, method));
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  const std::string pdf = testing_support::shell_quote(*result.saved_path);
  // The newline in the searched text keeps a count such as 10 from matching as 1.
  EXPECT_NE(testing_support::run_command("pdfinfo " + pdf).find("Pages:           1\n"), std::string::npos);
  // With TARNLOW_KEEP_PDF set to an existing directory, the PDF is copied there for viewing by
  // eye.
  if (const char* keep = std::getenv("TARNLOW_KEEP_PDF")) {
    fs::copy_file(*result.saved_path, fs::path(keep) / "bill-long-texts.pdf",
                  fs::copy_options::overwrite_existing);
  }
  auto many = long_bill(particular, method);
  // Twelve items of 100 replace both earlier ones: 1200 in all, less the 500 paid, leaves 700 due.
  many.items = std::vector<printing::LineItem>(12, {particular, 100});
  many.amount = 1200;
  many.paid_amount = 500;
  many.due_amount = 700;
  result = printing::print_invoice(many);
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  EXPECT_NE(testing_support::run_command("pdfinfo " + testing_support::shell_quote(*result.saved_path))
                .find("Pages:           2\n"),
            std::string::npos);
}

TEST(LongTextReport, DetailLinesWrapAndKeepTheirAmountOnTheFirstRow) {
  // 120 letters without a space force a break inside the word as well as between words.
  const std::string customer(120, 'K');
  const printing::MonthlyReportArgs args{
      .shop_name = "Halvory Tarnlow",
      .month_label = "February 2026",
      .income_rows = std::vector<printing::ReportIncomeRow>{{"2026-02-01", customer + " করিম ট্রেডার্স", "bKash", 500}},
      .expense_rows = std::vector<printing::ReportExpenseRow>{},
      .total_income = 500,
      .total_expense = 0};
  printing::TextService& text = printing::shaped_text_service();
  const auto rows = printing::build_monthly_report_rows(args, text);
  std::vector<const printing::KvRow*> detail;
  for (const auto& row : rows) {
    const auto* kv = row->as<printing::KvRow>();
    // With no expenses and one income row, the rows that are not bold all come from that single
    // entry. The pointers are borrowed from `rows`.
    if (kv != nullptr && !kv->bold) detail.push_back(kv);
  }
  ASSERT_GE(detail.size(), 2u);
  EXPECT_EQ(detail[0]->value, "\u09f3500.00");
  for (std::size_t i = 1; i < detail.size(); ++i) EXPECT_EQ(detail[i]->value, "");
  // Report lines are measured against the full content width, without the 28 pixels taken off for
  // the bill's tables.
  const int content = printing::PAGE_WIDTH_PX - 2 * printing::PADDING;
  for (const auto* kv : detail) {
    EXPECT_LE(text.measure_text(kv->label, 24, false) + text.measure_text(kv->value, 24, false), content);
  }
}

}  // namespace
