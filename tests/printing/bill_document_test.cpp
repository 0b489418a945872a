/*
 * Checks how bill arguments become printable rows. A test copies one fully filled bill, changes
 * the fields it cares about, calls build_bill_document and turns the resulting rows into text with
 * dump_rows. Three of those dumps are compared whole with golden files, while the others are
 * searched for single rows, so an unrelated layout change breaks few tests. Values that are not
 * rows, such as paddings, colour and brand position, are read straight from the document. The
 * splitting of bank details into account blocks is also tested directly, without building a bill.
 */
#include "app/printing/bill_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/printing/field_bounds.h"
#include "app/printing/row_dump.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::custom_layout::CustomLayoutConfig;
using app::printing::build_bill_document;
using app::printing::dump_rows;
using app::printing::InvoiceArgs;
using app::printing::LineItem;
using app::printing::PaymentEntry;

// Compares with tests/printing/golden/<name>.txt; TARNLOW_UPDATE_GOLDEN=1 rewrites the file.
void expect_golden(const std::string& name, const std::string& got) {
  // The path starts at the source directory, so an update rewrites the same file that later runs
  // compare against.
  const fs::path path = testing_support::source_dir() / "tests/printing/golden" / (name + ".txt");
  // Just the first character is tested, so "1" and "10" both rewrite, while an unset, empty or "0"
  // value compares. In update mode the function returns before any check, so look at the changed
  // golden before keeping it.
  if (const char* update = std::getenv("TARNLOW_UPDATE_GOLDEN"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  // Binary mode on both the write and the read keeps line ends byte for byte, so the comparison is
  // exact on each platform.
  std::ifstream in(path, std::ios::binary);
  // ASSERT_TRUE leaves just this helper: the calling test goes on with its remaining checks after
  // a missing golden.
  ASSERT_TRUE(in) << "missing golden " << path;
  std::ostringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "golden " << name;
}

// The figures agree with each other: items 1234.5 + 100 = 1334.5 = amount, payments 500 + 300 +
// 200 = 1000 = paid, and 1334.5 - 1000 = 334.5 = due. Changing a value here changes bill_full and
// may change the other goldens. The note, address and bank details hold blank lines, outer spaces
// and a separator on purpose, to exercise line splitting.
InvoiceArgs full_bill() {
  return InvoiceArgs{
      .shop_name = "Halvory Tarnlow",
      .invoice_no = "INV-2026-001",
      .date = "2026-01-15",
      .customer_name = "Rahim Uddin",
      .customer_company = "Rahim Traders",
      .customer_address = "12 Agrabad, Chattogram\nBangladesh",
      .customer_mobile = "01711000000",
      .awb = "157-12345675",
      .awb_date = "2026-01-10",
      .items = std::vector<LineItem>{{"Customs duty", 1234.5}, {"\xe0\xa6\xac\xe0\xa6\xbf\xe0\xa6\xb2", 100}},
      .total_package = "10",
      .gross_weight = "250",
      .shipment_mode = "air",
      .amount = 1334.5,
      .paid_amount = 1000,
      .due_amount = 334.5,
      .note = "First line\n\n  Third line  ",
      .payments = std::vector<PaymentEntry>{{"2026-01-20", 500, "bKash", "second"},
                                            {"2026-01-16", 300, std::nullopt, ""},
                                            {"2026-01-15", 200, "cash", "Advance payment"}},
      .company_address = "House 5, Road 2\nMotijheel, Dhaka",
      .company_phone = "+880 2 555 0100",
      .company_email = "office@example.com",
      .company_website = "example.com",
      .bank_details = "Bank: Example Bank\nA/C: 0123\n---\nbKash: 01711000000\nMerchant",
      .logo_path = "/data/branding/logo.png",
      .signature_path = "/data/branding/signature.png",
      .signatory_name = "K. Ahmed",
      .signatory_designation = "Proprietor",
      .theme_color = "#1f6feb",
  };
}

// The default layout has "enabled" false, and a layout in that state is ignored by the builder, so
// tests of layout members must start from here.
CustomLayoutConfig enabled_layout() {
  CustomLayoutConfig layout = app::custom_layout::default_layout();
  layout["enabled"] = true;
  return layout;
}

TEST(BillDocument, FullBillWithoutLayout) {
  const auto doc = build_bill_document(full_bill());
  expect_golden("bill_full", dump_rows(doc.rows));
  // The hex pairs of "#1f6feb" are read as red, green and blue: 1f = 31, 6f = 111, eb = 235.
  EXPECT_EQ(doc.theme_color, (app::printing::Color{31, 111, 235}));
  EXPECT_EQ(doc.background_image_path, std::nullopt);
  // Without a layout the padding stays unset, which differs from a padding of 0.
  EXPECT_EQ(doc.top_padding, std::nullopt);
  EXPECT_EQ(doc.generated_by_pos, std::nullopt);

  // A layout that is not enabled changes nothing, whatever it holds.
  InvoiceArgs bill = full_bill();
  CustomLayoutConfig off = app::custom_layout::default_layout();
  // Each member set here would change the output of an enabled layout, so equal dumps show that
  // "enabled" is looked at before the rest.
  for (const char* key : {"show_logo", "show_company_name", "show_contact", "show_bank_details",
                          "show_header_rule", "show_footer_rule"}) {
    off[key] = false;
  }
  off["generated_by_x"] = 10;
  off["generated_by_y"] = 10;
  off["background_image_path"] = "/x.png";
  bill.custom_layout = off;
  const auto same = build_bill_document(bill);
  EXPECT_EQ(dump_rows(same.rows), dump_rows(doc.rows));
  EXPECT_EQ(same.generated_by_pos, std::nullopt);
  EXPECT_EQ(same.background_image_path, std::nullopt);
}

TEST(BillDocument, LayoutWithEveryToggleOff) {
  InvoiceArgs bill = full_bill();
  CustomLayoutConfig layout = enabled_layout();
  for (const char* key : {"show_logo", "show_company_name", "show_contact", "show_bank_details",
                          "show_header_rule", "show_footer_rule"}) {
    layout[key] = false;
  }
  layout["background_image_path"] = "/data/custom_layout/background.png";
  layout["top_margin_px"] = 180;
  // Zero is a real margin and must come out as 0, not as unset or as the default 50.
  layout["bottom_margin_px"] = 0;
  bill.custom_layout = layout;
  bill.contact_placement = "footer";
  const auto doc = build_bill_document(bill);
  expect_golden("bill_toggles_off", dump_rows(doc.rows));
  EXPECT_EQ(doc.background_image_path, "/data/custom_layout/background.png");
  EXPECT_EQ(doc.top_padding, 180);
  EXPECT_EQ(doc.bottom_padding, 0);
}

TEST(BillDocument, LogoWithoutNameAndContactsInTheFooter) {
  InvoiceArgs bill = full_bill();
  CustomLayoutConfig layout = enabled_layout();
  layout["show_company_name"] = false;
  bill.custom_layout = layout;
  bill.contact_placement = "footer";
  // These changes put the optional parts of the bill into one golden: an address with an empty
  // middle line, a missing email, no payments, bank details made of blanks, no note, nothing due,
  // an AWB number without its date, and no signature image.
  bill.company_address = "First line\n\nThird line";
  bill.company_email = std::nullopt;
  bill.payments = std::vector<PaymentEntry>{};
  bill.bank_details = "  \n ";
  bill.note = std::nullopt;
  bill.due_amount = 0;
  bill.awb_date = std::nullopt;
  bill.signature_path = std::nullopt;
  expect_golden("bill_footer_contacts", dump_rows(build_bill_document(bill).rows));

  // "Footer" with a capital F keeps the header form.
  bill.contact_placement = "Footer";
  // Dropping the layout as well brings the company name back. The absence of labeled_line rows
  // then tells the header form from the footer form, so the placement value is matched by exact
  // case.
  bill.custom_layout = std::nullopt;
  const std::string header_form = dump_rows(build_bill_document(bill).rows);
  EXPECT_NE(header_form.find("line \"Third line\""), std::string::npos);
  EXPECT_EQ(header_form.find("labeled_line"), std::string::npos);
}

// The text of the first row of `kind` in the dump, or "".
std::string first_line_of(const std::string& dump, const std::string& prefix) {
  // Indentation is skipped before the prefix is compared and is left out of the result, so callers
  // need not know how deeply a row is nested. Callers use the "" result to state that a row is
  // absent.
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find_first_not_of(' ');
    if (at != std::string::npos && line.compare(at, prefix.size(), prefix) == 0) {
      return line.substr(at);
    }
  }
  return "";
}

TEST(BillDocument, TitleAwbAndDueRows) {
  // The mode is matched without regard to case but is not trimmed: "Sea" gives "BY SEA", while "
  // sea" falls back to the plain title, as do an unknown mode and a missing one.
  const std::pair<std::optional<std::string>, const char*> modes[] = {
      {"sea", "utitle \"C & F BILL BY SEA\""}, {"Sea", "utitle \"C & F BILL BY SEA\""},
      {"ROAD", "utitle \"C & F BILL BY ROAD\""}, {" sea", "utitle \"C & F BILL\""},
      {"Rail", "utitle \"C & F BILL\""},         {std::nullopt, "utitle \"C & F BILL\""},
  };
  for (const auto& [mode, want] : modes) {
    InvoiceArgs bill = full_bill();
    bill.shipment_mode = mode;
    EXPECT_EQ(first_line_of(dump_rows(build_bill_document(bill).rows), "utitle"), want);
  }

  struct AwbCase {
    std::optional<std::string> awb, date;
    const char* want;
  };
  // The number decides whether there is a row: a date alone prints nothing, and an empty number
  // counts as missing. An empty date is left out together with its ", Date: " label.
  for (const AwbCase& c : {AwbCase{"157-1", std::nullopt, "line \"AWB No: 157-1\""},
                           AwbCase{"157-1", "", "line \"AWB No: 157-1\""},
                           AwbCase{"157-1", "2026-01-10", "line \"AWB No: 157-1, Date: 2026-01-10\""},
                           AwbCase{std::nullopt, "2026-01-10", ""}, AwbCase{"", "2026-01-10", ""}}) {
    InvoiceArgs bill = full_bill();
    bill.awb = c.awb;
    bill.awb_date = c.date;
    EXPECT_EQ(first_line_of(dump_rows(build_bill_document(bill).rows), "line \"AWB"), c.want);
  }

  // The row appears for amounts above zero, so 0 and an overpayment of -5 both leave it out. The
  // expected text is split after \xb3 because a hex escape takes every hex digit that follows, and
  // would swallow the "0" of "0.01".
  const std::pair<double, const char*> dues[] = {
      {0, ""}, {-5, ""}, {0.01, "kv \"Due\" \"\xe0\xa7\xb3" "0.01\" bold fill=(200, 30, 30)"}};
  for (const auto& [due, want] : dues) {
    InvoiceArgs bill = full_bill();
    bill.due_amount = due;
    EXPECT_EQ(first_line_of(dump_rows(build_bill_document(bill).rows), "kv \"Due\""), want);
  }
}

TEST(BillDocument, AccountBlocksSplitOnlyAtBareSeparatorLines) {
  InvoiceArgs bill = full_bill();
  // Three kinds of line break are mixed here: \r\n, U+2028 and \n. The first "---" stands alone
  // between two of them and splits. The second has a trailing space, so it stays in the block of
  // Bank B and is printed trimmed, as a bullet "---". Block fills alternate between 255 and 235,
  // and the closing spacer in the expected text rules out a third block.
  bill.bank_details = "Bank A\r\n---\u2028Bank B\n--- \nBank C";
  const std::string dump = dump_rows(build_bill_document(bill).rows);
  // Two blocks: any line break ends a line, but "--- " is no separator.
  EXPECT_NE(dump.find("      bg_block fill=(255, 255, 255)\n"
                      "        bullet \"Bank A\"\n"
                      "      spacer 6\n"
                      "      bg_block fill=(235, 235, 235)\n"
                      "        bullet \"Bank B\"\n"
                      "        bullet \"---\"\n"
                      "        bullet \"Bank C\"\n"
                      "spacer 21\n"),
            std::string::npos)
      << dump;

  // Blank lines and lines that print nothing (as bounded_invoice_args leaves them) are no lines.
  using Blocks = std::vector<std::vector<std::string>>;
  // Repeated, leading and trailing separators make no empty blocks, and text with nothing
  // printable gives no blocks at all. In the first case the \x01 line vanishes and \r ends it, so
  // "---" still stands alone. In the third, \x1c breaks the line, and the literal is split to keep
  // the digits of "01711" out of the escape.
  const struct {
    std::string text;
    Blocks want;
  } cases[] = {
      {"Bank A\n\x01\r---\nBank B", {{"Bank A"}, {"Bank B"}}},
      {"Bank A\n---\n---\n \n---\nBank B\n---", {{"Bank A"}, {"Bank B"}}},
      {"---\n  Bank A  \x1c\x1c" "01711\n", {{"Bank A", "01711"}}},
      {"\x01\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::printing::account_blocks(app::printing::printed_block(c.text, 4000, 60)), c.want) << c.text;
  }
  // Read as they are, too: a line that prints nothing is no line, and no account.
  EXPECT_EQ(app::printing::account_blocks("Bank A\n\u200B\n---\n\uFEFF\u00AD\n---\nBank B\n \u2060"),
            (Blocks{{"Bank A"}, {"Bank B"}}));
  // The same rule holds for plain lines: one made of spaces, a tab and an invisible mark is
  // dropped, and the remaining lines keep their order.
  EXPECT_EQ(app::printing::stripped_lines("\u200B\nDeliver by Friday\n \u200E\t\nCall first"),
            (std::vector<std::string>{"Deliver by Friday", "Call first"}));
}

TEST(BillDocument, BrandPositionAndMarginsFromTheLayout) {
  struct Case {
    CustomLayoutConfig x, y;
    std::optional<std::pair<int, int>> want;
  };
  // Both coordinates must be numbers that fit an int, or the position is unset as a pair.
  // Fractions are cut toward zero: 100.7 becomes 100, -0.5 becomes 0 and 12.9 becomes 12. A
  // numeric string, a boolean and 1e300 are refused, not converted.
  const Case cases[] = {
      {100.7, 1600, std::make_pair(100, 1600)},
      {-0.5, 12.9, std::make_pair(0, 12)},
      {100, nullptr, std::nullopt},
      {"100", 1600, std::nullopt},
      {true, 1600, std::nullopt},
      {1e300, 1600, std::nullopt},
  };
  for (const Case& c : cases) {
    InvoiceArgs bill = full_bill();
    CustomLayoutConfig layout = enabled_layout();
    layout["generated_by_x"] = c.x;
    layout["generated_by_y"] = c.y;
    bill.custom_layout = layout;
    const auto doc = build_bill_document(bill);
    EXPECT_EQ(doc.generated_by_pos, c.want) << c.x.dump() << ", " << c.y.dump();
    // The brand line is printed once at most: with a position it leaves the rows and is carried by
    // generated_by_pos, without one it is the last row.
    const std::string last = dump_rows({doc.rows.back()});
    if (c.want) {
      EXPECT_EQ(last, "rule\n");  // the footer rule ends the bill
      EXPECT_EQ(dump_rows(doc.rows).find("Generated by"), std::string::npos);
    } else {
      EXPECT_EQ(last, "line \"Generated by tarnlow.halvory.com\" center\n");
    }
  }

  // Whole numbers, including 120.0, are clamped to 0..500, so -10 gives 0 and 900 gives 500. Other
  // values, such as 12.5, "80" or an array, fall back to 50, whereas null leaves the padding
  // unset.
  const std::pair<CustomLayoutConfig, std::optional<int>> margins[] = {
      {120, 120}, {120.0, 120}, {0, 0}, {-10, 0}, {900, 500}, {12.5, 50},
      {"80", 50}, {nullptr, std::nullopt}, {CustomLayoutConfig::array(), 50},
  };
  for (const auto& [value, want] : margins) {
    InvoiceArgs bill = full_bill();
    CustomLayoutConfig layout = enabled_layout();
    layout["top_margin_px"] = value;
    bill.custom_layout = layout;
    EXPECT_EQ(build_bill_document(bill).top_padding, want) << value.dump();
  }
}

TEST(BillDocument, ItemsNumberedWithAtLeastTwoDigits) {
  InvoiceArgs bill = full_bill();
  std::vector<LineItem> items;
  // A hundred items cover the step from two digits to three: 1 is padded to "01", 99 fits, and 100
  // is printed in full, not cut.
  for (int i = 1; i <= 100; ++i) items.push_back({"Item " + std::to_string(i), 1});
  bill.items = items;
  const std::string dump = dump_rows(build_bill_document(bill).rows);
  EXPECT_NE(dump.find("cols3 \"01\" \"Item 1\""), std::string::npos);
  EXPECT_NE(dump.find("cols3 \"99\" \"Item 99\""), std::string::npos);
  EXPECT_NE(dump.find("cols3 \"100\" \"Item 100\""), std::string::npos);
}

// The words of a large total are wider than the page: they wrap onto a second line, the second
// line following the first in the dump, instead of running off the page's edge.
TEST(BillDocument, AmountInWordsWrapsWithinThePage) {
  InvoiceArgs bill = full_bill();
  // The value is 77 crore, 77 lakh, 77 thousand, 777 and 77 poisha, since a crore is 10,000,000.
  // Nearly every group needs several words, which makes the line long enough to wrap.
  bill.items = std::vector<LineItem>{{"Customs duty", 777777777.77}};
  bill.amount = 777777777.77;
  const std::string dump = dump_rows(build_bill_document(bill).rows);
  const std::string first = first_line_of(dump, "line \"In Word: Taka Seventy Seven Crore");
  // This must stop the test, because find("") returns 0 and the search for the second line would
  // then start at the top of the dump.
  ASSERT_FALSE(first.empty()) << dump;
  EXPECT_EQ(first.find("Only."), std::string::npos) << first;
  const std::string rest = first_line_of(dump.substr(dump.find(first) + first.size()), "line \"");
  EXPECT_NE(rest.find("and 77 Poisha Only.\""), std::string::npos) << rest;
}

TEST(BillDocument, UnusableValuesThrow) {
  InvoiceArgs bill = full_bill();
  bill.payments = std::vector<PaymentEntry>{{"2026-01-20", std::nullopt, "cash", ""}};
  EXPECT_THROW(build_bill_document(bill), std::invalid_argument);
  // The bill is rebuilt so that the payment without an amount cannot throw first and hide the
  // result for the infinite total.
  bill = full_bill();
  bill.amount = std::numeric_limits<double>::infinity();
  EXPECT_THROW(build_bill_document(bill), std::exception);
}

}  // namespace
