// Printed fields are bounded: megabyte texts pulled from the web service print their first
// part, on a few pages and a short receipt, with a print job title the print server takes.

#include "app/printing/field_bounds.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/platform/print_spooler.h"
#include "app/printing/bill_document.h"
#include "app/printing/invoice.h"
#include "app/utils/text.h"
#include "printing/print_fixture.h"
#include "support/harfbuzz_reference.h"
#include "support/private_cupsd.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::printing::bounded_text;
using app::printing::printed_block;
using app::printing::printed_field;
using app::printing::InvoiceArgs;
using app::printing::LineItem;
using app::printing::PaymentEntry;
using testing_support::run_command;
using testing_support::shell_quote;
using namespace std::string_literals;

// `n` lines that each hold `line`.
std::string repeated_lines(int n, const std::string& line) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\n";
  return out;
}

// About a megabyte of Bengali and Latin words.
std::string megabyte(const std::string& word) {
  std::string out;
  while (out.size() < (1u << 20)) out += word + " ";
  return out;
}

// A bill whose every text (pulled from the web service or typed) is a megabyte long.
InvoiceArgs huge_bill(const std::string& printer) {
  const std::string name = megabyte("রহিম Traders");
  std::string note;
  for (int i = 0; i < 10000; ++i) note += "line " + std::to_string(i) + "\n";
  return InvoiceArgs{
      .shop_name = megabyte("Halvory"),
      .invoice_no = "INV-" + megabyte("0"),
      .date = "2026-02-01",
      .customer_name = name,
      .customer_company = name,
      .customer_address = megabyte("আগ্রাবাদ Chattogram"),
      .customer_mobile = megabyte("01711"),
      .awb = megabyte("157-1234"),
      .items = std::vector<LineItem>{{megabyte("Customs duty"), 1234.5}, {"Port charges", 300}},
      .total_package = megabyte("12"),
      .gross_weight = megabyte("300"),
      .shipment_mode = "sea",
      .amount = 1534.5,
      .paid_amount = 500,
      .due_amount = 1034.5,
      .note = note,
      .payments = std::vector<PaymentEntry>{{"2026-02-01", 500, megabyte("cash"), megabyte("note")}},
      .printer_name = printer,
      .company_address = note,
      .bank_details = note,
  };
}

TEST(BoundedText, CutsAtACodePointWithAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abc…"},
      {"", 4, ""},
      {"রহিম উদ্দিন", 4, "রহি…"},  // র হ ি, then the ellipsis
      {"রহিম", 4, "রহিম"},
      {"abcdef\nb\nc", 4, "abc…"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bounded_text(c.text, c.max), c.want) << c.text;
  }
  // Only whole code points are kept, however the bound falls.
  const std::string cut = bounded_text(megabyte("রহিম"), app::printing::MAX_PRINTED_FIELD);
  EXPECT_EQ(app::text::length(cut), app::printing::MAX_PRINTED_FIELD);
  EXPECT_EQ(app::text::encode(app::text::decode(cut)), cut);
}

// `clean` as a text pulled through sync may hold it: each blank a line break or a tab, and a
// control character after every code point.
std::string soiled(const std::string& clean) {
  static const std::string breaks[] = {"\n", "\r\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e",
                                       "\u0085", "\u2028", "\u2029", "\t", " "};
  static const std::string controls[] = {"\x01", "\x1b", "\x7f", "\u009b", "", "\x00"s, "\x1a"};
  std::string out;
  std::size_t b = 0, c = 0;
  for (const char32_t cp : app::text::decode(clean)) {
    if (cp == U' ') {
      out += breaks[b++ % std::size(breaks)];
    } else {
      app::text::append_utf8(out, cp);
    }
    out += controls[c++ % std::size(controls)];
  }
  return out;
}

// A one-line field is bounded as it prints: whatever the bound, it gives what the same text
// with blanks for its line breaks and without its control characters gives.
TEST(PrintedField, BoundsWhatPrints) {
  const std::string clean = "House 12, Road 5 রহিম উদ্দিন Agrabad কাস্টমস Chattogram";
  const std::string dirty = soiled(clean);
  for (std::size_t max = 1; max <= app::text::length(clean) + 2; ++max) {
    EXPECT_EQ(printed_field(dirty, max), bounded_text(clean, max)) << "bound " << max;
  }
  const std::size_t field = app::printing::MAX_PRINTED_FIELD;
  const struct {
    std::string text, want;
  } cases[] = {
      {std::string(1000, '\x1b') + "Rahim Traders", "Rahim Traders"},
      {std::string(500, '\x01') + std::string(990, 'a'), std::string(990, 'a')},
      // The whole printed text fits: no "…", however much follows that prints nothing.
      {std::string(field, 'a') + std::string(1 << 20, '\x01'), std::string(field, 'a')},
      {std::string(field, 'a') + "\x01" "b", std::string(field - 1, 'a') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed_field(c.text, field), c.want) << c.want.substr(0, 20);
}

// A field of several lines splits where it did, a line of control characters and blanks is no
// line for either bound, and the breaks between the printed lines stay as they were.
TEST(PrintedBlock, SplitsAsBeforeAndBoundsWhatPrints) {
  std::string lines61, want60;
  for (int i = 0; i <= 60; ++i) lines61 += "l" + std::to_string(i) + (i < 60 ? "\n" : "");
  want60 = lines61.substr(0, lines61.rfind('\n')) + "…";
  std::string gappy = repeated_lines(60, "\x01");  // 60 lines that print nothing
  const struct {
    std::string text;
    std::size_t max, lines;
    std::string want;
  } cases[] = {
      {"A\n\x01\nB", 4000, 60, "A\n\nB"},
      {"A\r\n \x1b\t\r\nB\n", 4000, 60, "A\r\n\r\nB\n"},
      {"A\n\x01\n \n\x02\r\nB", 4000, 60, "A\n\r\nB"},  // a run of such lines is one empty line
      {"Acc\x1b 1\n-\x01--\n\x01\n---\nbKash\x1c" "01711", 4000, 60, "Acc 1\n---\n\n---\nbKash\x1c" "01711"},
      {gappy + "Deliver\x1b by Friday", 4000, 60, "\nDeliver by Friday"},
      {repeated_lines(1 << 18, "\x01\t") + "Note", 4000, 60, "\nNote"},
      {lines61, 4000, 60, want60},
      {"a\nb\n\x01\n", 4000, 2, "a\nb\n\n"},  // nothing prints after the second line
      {"a\nb\n\u200B\uFEFF \u00AD\n", 4000, 2, "a\nb\n\n"},  // nor in invisible characters
      {"A\n\u200B\n\u2060\nB", 4000, 60, "A\n\nB"},
      {"A\n \u200Bx", 4000, 60, "A\n \u200Bx"},
      {"\x01\x02", 4000, 60, ""},
      {"abcdef\nb\nc", 4, 2, "abc…"},
      {"ab\ncd\nef", 5, 60, "ab\ncd…"},  // line breaks are not counted
      {"ab\n\x01\x01\x01" "cd", 4, 60, "ab\ncd"},
      {"abc\nd", 3, 1, "ab…"},
      {"abc\nd", 4, 1, "abc…"},
      {"রহিম উদ্দিন", 4, 60, "রহি…"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed_block(c.text, c.max, c.lines), c.want) << c.want;

  // Sixty lines between printed ones change nothing.
  std::string spread;
  for (int i = 0; i <= 60; ++i) spread += "l" + std::to_string(i) + "\n" + gappy;
  const std::string cut = printed_block(spread, 4000, 60);
  EXPECT_TRUE(cut.ends_with("\nl59…")) << cut.substr(cut.size() - 20);
  EXPECT_EQ(app::printing::stripped_lines(cut), app::printing::stripped_lines(want60));
}

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// A text of four pages whose first page is `head` (one page long) and whose other three cannot
// be read: touching them ends the process. Exits with 44 when the memory cannot be had.
std::string_view before_unreadable_memory(const std::string& head) {
  const std::size_t page = page_size();
  char* const memory = static_cast<char*>(
      ::mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (memory == MAP_FAILED || ::mprotect(memory + page, 3 * page, PROT_NONE) != 0) std::exit(44);
  std::copy(head.begin(), head.end(), memory);
  return std::string_view(memory, 4 * page);
}

// A field of megabytes costs no more than a short one: a bounded text reads nothing past what
// it keeps. Here the text goes on into memory that cannot be read; touching it ends the process.
TEST(BoundedTextDeathTest, ReadsNothingPastItsBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::size_t page = page_size();
        std::string head = "first line\nsecond line\n";
        head += std::string(page - head.size(), 'a');
        const std::string_view text = before_unreadable_memory(head);
        const std::size_t max = page - 100;
        const std::string want = head.substr(0, max - 1) + "…";
        std::exit(bounded_text(text, max) == want ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

// Bounding what prints reads on past control characters, but stops once the bound is passed.
TEST(PrintedBoundsDeathTest, ReadNothingPastThePrintedBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::size_t page = page_size();
        std::string head = "first\x01 line\nsecond\x1b line\r\n\x01\n" + std::string(100, '\x1b');
        head += std::string(page - head.size(), 'a');
        const std::string_view text = before_unreadable_memory(head);
        const std::size_t max = page - 200;
        const std::string field = "first line second line  " + std::string(max - 25, 'a') + "…";
        const std::string block = "first line\nsecond line\r\n\n" + std::string(max - 22, 'a') + "…";
        const bool right = printed_field(text, max) == field &&
                           printed_block(text, max, app::printing::MAX_PRINTED_BLOCK_LINES) == block;
        std::exit(right ? 42 : 43);
      },
      testing::ExitedWithCode(42), "");
}

// A cut inside a cluster printed "কাস্…": a hasanta (or a vowel sign) with nothing after it.
// Every cut must fall where HarfBuzz, with the face the bill prints Bengali in, starts a
// cluster, whatever the bound.
TEST(BoundedText, CutsOnlyWhereHarfBuzzStartsACluster) {
  const std::string face = testing_support::printing_face(false);
  ASSERT_FALSE(face.empty()) << "no Bengali face installed";
  const std::string words[] = {
      "কাস্টমস",             // hasanta inside the word
      "ক্ষমাচক্রবর্তী",           // conjuncts and a reph
      "আমিকিরণ",              // vowel signs after consonants
      "শুল্ক\u200Dপরিশোধ",   // a ZWJ inside
      "Cargoকাস্টমস\u09CD\u200C",        // Latin next to Bengali, ZWNJ after a hasanta
  };
  for (const std::string& word : words) {
    std::string text;
    while (app::text::length(text) < 120) text += word;
    const std::u32string chars = app::text::decode(text);
    const auto starts = testing_support::harfbuzz(face, text, 24).cluster_starts;
    for (std::size_t max = 2; max <= 100; ++max) {
      const std::string cut = bounded_text(text, max);
      ASSERT_TRUE(cut.ends_with("…")) << cut;
      const std::size_t kept = app::text::length(cut) - 1;
      EXPECT_LE(kept + 1, max);
      EXPECT_TRUE(starts.count(static_cast<long long>(kept)) || kept == 0)
          << word << " bound " << max << ": cut after " << kept << " code points, inside a cluster";
      EXPECT_FALSE(testing_support::hb_is_mark_or_joiner(chars[kept]))
          << word << " bound " << max << ": the first code point left out is a mark";
    }
  }
  // A text of marks alone keeps nothing but the ellipsis.
  EXPECT_EQ(bounded_text("\u09CD\u09CD\u09CD\u09CD\u09CD", 3), "…");
}

class BoundedPrint : public printing_test::PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    spooler->printers = {"Thermal_80", "Microsoft Print to PDF"};
  }
};

TEST_F(BoundedPrint, MegabyteTextsMakeAFewPagesAndAShortReceipt) {
  const auto pdf = app::printing::print_invoice(huge_bill("Microsoft Print to PDF"));
  ASSERT_TRUE(pdf.ok) << pdf.error.value_or("");
  const std::string info = run_command("pdfinfo " + shell_quote(*pdf.saved_path));
  const auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info;
  const int pages = std::stoi(info.substr(at + 6));
  std::printf("[ bounds   ] a bill of megabyte texts: %d pages\n", pages);
  EXPECT_GE(pages, 2);
  EXPECT_LE(pages, 12);

  const auto receipt = app::printing::print_invoice(huge_bill("Thermal_80"));
  ASSERT_TRUE(receipt.ok) << receipt.error.value_or("");
  ASSERT_EQ(spooler->jobs.size(), 1u);
  EXPECT_LT(spooler->jobs[0].data.size(), 64u * 1024);
  EXPECT_NE(spooler->jobs[0].data.find("Customer: ????"), std::string::npos);
  EXPECT_LE(app::text::length(spooler->jobs[0].title), app::printing::MAX_JOB_TITLE);
  EXPECT_EQ(spooler->jobs[0].title.rfind("Invoice INV-0 0 0 ", 0), 0u);
}

// The print server keeps a job's title; a title of a megabyte kept a healthy server from
// answering until the deadline.
TEST(BoundedRealSpooler, AReceiptOfMegabyteTextsPrintsPromptly) {
  if (!testing_support::PrivateCupsd::installed()) GTEST_SKIP() << "cupsd is not installed";
  testing_support::TempDataDir data;
  testing_support::PrivateCupsd cups;
  const fs::path out = cups.add_capture_queue("Thermal_80");
  testing_support::ScopedPrintSpooler scope(app::platform::make_cups_spooler());
  const app::platform::ScopedSpoolerTimeouts timeouts({std::chrono::seconds(10), std::chrono::seconds(10)});

  const auto result = app::printing::print_invoice(huge_bill("Thermal_80"));
  ASSERT_TRUE(result.ok) << result.error.value_or("");
  cups.wait_for_jobs();
  const std::string printed = testing_support::read_all(out);
  EXPECT_LT(printed.size(), 64u * 1024);
  EXPECT_NE(printed.find("Invoice No: INV-0 0 0 "), std::string::npos);
}

}  // namespace
