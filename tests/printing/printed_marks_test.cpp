// A bill item with a Bengali sign right after Latin text, printed to a real A4 PDF and read back
// through poppler (pdftoppm): the item shows its Latin part as an item of that part alone does,
// then the Bengali part exactly as an item of that part alone shows it, which is the part with
// its dotted circle written out; and no other ink (no missing-glyph box).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/printing/invoice.h"
#include "app/printing/monthly_report.h"
#include "printing/print_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::printing::InvoiceArgs;
using app::printing::LineItem;
using testing_support::run_command;
using testing_support::shell_quote;

// A page as poppler draws it, in grey levels (0 black, 255 white).
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
  int at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return px[static_cast<std::size_t>(y) * width + x];
  }
};

Grey read_pgm(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Grey g;
  in >> magic >> g.width >> g.height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) throw std::runtime_error("not an 8-bit PGM: " + path.string());
  g.px.resize(static_cast<std::size_t>(g.width) * g.height);
  in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
  return g;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < left; }
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

// Where two pages differ by more than JPEG noise.
Box differing(const Grey& a, const Grey& b) {
  Box box;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::abs(a.at(x, y) - b.at(x, y)) > 40) box.add(x, y);
  return box;
}

Box ink_in(const Grey& g, const Box& area) {
  Box box;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      if (g.at(x, y) < 160) box.add(x, y);
  return box;
}

// Mean grey difference of `needle`'s box of `ref` laid on `page` shifted by (dx, dy).
double mismatch(const Grey& page, const Grey& ref, const Box& needle, int dx, int dy) {
  long long sum = 0, n = 0;
  for (int y = needle.top; y <= needle.bottom; ++y)
    for (int x = needle.left; x <= needle.right; ++x, ++n)
      sum += std::abs(page.at(x + dx, y + dy) - ref.at(x, y));
  return static_cast<double>(sum) / static_cast<double>(n);
}

class PrintedMarksTest : public printing_test::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    spooler->printers = {"Microsoft Print to PDF"};
  }

  // The first page of a one-item bill printed to PDF, as poppler renders it at 150 dpi.
  Grey printed(const std::string& particular, const std::string& customer = "করিম Traders",
               const std::optional<std::string>& note = std::nullopt) {
    const InvoiceArgs args{
        .shop_name = "Halvory Tarnlow",
        .invoice_no = "INV-77",
        .date = "2026-02-01",
        .customer_name = customer,
        .customer_company = std::nullopt,
        .customer_address = std::nullopt,
        .customer_mobile = std::nullopt,
        .awb = std::nullopt,
        .items = std::vector<LineItem>{{particular, 100}},
        .total_package = std::nullopt,
        .gross_weight = std::nullopt,
        .shipment_mode = std::nullopt,
        .amount = 100,
        .paid_amount = 0,
        .due_amount = 100,
        .note = note,
        .printer_name = "Microsoft Print to PDF",
    };
    const app::printing::PrintResult result = app::printing::print_invoice(args);
    if (!result.ok || !result.saved_path) throw std::runtime_error(result.error.value_or("no file"));
    const std::string info = run_command("pdfinfo " + shell_quote(*result.saved_path));
    EXPECT_NE(info.find("595.2 x 841.92 pts (A4)"), std::string::npos) << info;
    return first_page(*result.saved_path);
  }

  // A one-line monthly report printed to PDF: one payment from `customer`, one expense of
  // `category`.
  Grey report(const std::string& customer, const std::string& category) {
    const app::printing::PrintResult result = app::printing::print_monthly_report(
        {.shop_name = "Halvory Tarnlow", .month_label = "May 2026",
         .income_rows = std::vector<app::printing::ReportIncomeRow>{{"2026-05-02", customer, "cash", 10}},
         .expense_rows = std::vector<app::printing::ReportExpenseRow>{{"2026-05-03", category, 4}},
         .total_income = 10, .total_expense = 4});
    if (!result.ok || !result.saved_path) throw std::runtime_error(result.error.value_or("no file"));
    return first_page(*result.saved_path);
  }

  // The first page of a PDF as poppler renders it at 150 dpi.
  Grey first_page(const std::string& pdf) {
    const fs::path png = pages.path() / (std::to_string(++count) + ".png");
    const fs::path pgm = pages.path() / (std::to_string(count) + ".pgm");
    run_command("pdftoppm -r 150 -png -f 1 -singlefile " + shell_quote(pdf) + " " +
                shell_quote(png.string().substr(0, png.string().size() - 4)));
    run_command("/usr/bin/convert " + shell_quote(png.string()) + " -colorspace Gray -depth 8 " +
                shell_quote("pgm:" + pgm.string()));
    return read_pgm(pgm);
  }

  testing_support::TempDir pages;
  int count = 0;
};

TEST_F(PrintedMarksTest, SignAfterLatinPrintsAsItsBengaliPartAloneWithTheCircleAndNoBox) {
  struct Case {
    std::string item, latin, bengali;
  } cases[] = {
      {"Ltd.িক", "Ltd.", "িক"},
      {"A্যক", "A", "্যক"},  // the hasanta with the letter after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const Grey item = printed(c.item), latin = printed(c.latin), bengali = printed(c.bengali);
    const Grey written_out = printed("\u25cc" + c.bengali);

    // The Bengali part alone is its circle written out: the very same page.
    EXPECT_TRUE(differing(bengali, written_out).empty());

    // Every difference between the bills lies in the item's text.
    Box area = differing(item, bengali);
    for (const Box& b : {differing(item, latin), differing(latin, bengali)}) {
      if (b.empty()) continue;
      area.add(b.left, b.top), area.add(b.right, b.bottom);
    }
    ASSERT_FALSE(area.empty());
    area.left -= 8, area.top -= 8, area.right += 8, area.bottom += 8;
    ASSERT_LT(area.right - area.left, 400);
    ASSERT_LT(area.bottom - area.top, 80);

    // The Bengali part's ink is found in the item, after the Latin part, on the same line.
    const Box needle = ink_in(bengali, area);
    ASSERT_FALSE(needle.empty());
    double best = 1e9;
    int best_dx = 0, best_dy = 0;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = 0; dx <= area.right - needle.right; ++dx) {
        const double m = mismatch(item, bengali, needle, dx, dy);
        if (m < best) best = m, best_dx = dx, best_dy = dy;
      }
    }
    // A glyph may round one pixel away from where the part alone puts it: a few grey levels on
    // average. A missing sign or a box in its place costs several times more.
    EXPECT_LT(best, 12.0) << "the Bengali part is not in the printed item";
    EXPECT_GT(best_dx, 0);

    // Nothing else is drawn: each dark pixel of the item is the Latin part's or the Bengali
    // part's, and the Latin part is all there.
    int unexplained = 0, lost = 0;
    for (int y = area.top; y <= area.bottom; ++y) {
      for (int x = area.left; x <= area.right; ++x) {
        const bool by_latin = latin.at(x, y) < 200;
        const int bx = x - best_dx, by = y - best_dy;
        const bool by_bengali = bx >= needle.left && bx <= needle.right && by >= needle.top &&
                                by <= needle.bottom && bengali.at(bx, by) < 200;
        unexplained += item.at(x, y) < 100 && !by_latin && !by_bengali;
        lost += latin.at(x, y) < 100 && item.at(x, y) > 200;
      }
    }
    EXPECT_EQ(unexplained, 0);
    EXPECT_EQ(lost, 0);
  }
}

// A tab in a bill's or a report's text prints as a blank and every other control character as
// nothing: the page is the very page of the same texts without them, with no box anywhere.
TEST_F(PrintedMarksTest, ControlCharactersPrintNoBox) {
  using namespace std::string_literals;
  const Grey clean = printed("PQ R", "করিম Traders", "Note PQ R");
  const Grey dirty = printed("PQ\tR\x1b\x00"s, "ক\x10রিম\u0080 Traders\x1d"s, "Note\x1b PQ\tR");
  const Box diff = differing(clean, dirty);
  EXPECT_TRUE(diff.empty()) << "differs in " << diff.left << "," << diff.top << " - " << diff.right << ","
                            << diff.bottom;
  // The note's tab is a blank, not nothing.
  EXPECT_FALSE(differing(clean, printed("PQ R", "করিম Traders", "Note PQR")).empty());

  const Box report_diff = differing(report("Rahim Traders", "Rent"),
                                    report("Rahim\tTraders\x1b\u009b"s, "\x00Re\u0080nt\x7f"s));
  EXPECT_TRUE(report_diff.empty()) << "differs in " << report_diff.left << "," << report_diff.top;
}

}  // namespace
