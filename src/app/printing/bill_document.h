#pragma once
// The bill as a document: the row list of an A4 bill and how the renderer is to draw it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/printing/color.h"
#include "app/printing/invoice.h"
#include "app/printing/rows.h"
#include "app/printing/text_service.h"

namespace app::printing {

struct BillDocument {
  RowList rows;
  Color theme_color = BLACK;
  // From an applied custom layout only.
  std::optional<std::string> background_image_path;
  std::optional<int> top_padding;
  std::optional<int> bottom_padding;
  // Where the layout places the brand line on every page; absent: it is the last row.
  std::optional<std::pair<int, int>> generated_by_pos;
  std::string generated_by_text;
};

// Builds the rows of the bill, top to bottom: header (logo, company name, contact lines), rule,
// bill number and date, title, importer and shipment lines, boxed item table, paid and due,
// boxed payment history, amount in words, note, signature block beside the payment account
// box, footer, brand line. Values read from a custom layout are used safely: a margin that is
// not a whole number falls back to 50 and one outside 0..500 is clamped; a brand position that
// is not a pair of numbers puts the brand line after the last row. Throws for an unusable
// value (a payment without an amount, an amount that cannot be written in words).
// A particular, a payment's date, method or note, the note and the address lines wider than
// their column (measured with `text`) continue on further rows of the same kind; a row's
// serial and amount stay on its first row. `args` hold their texts as they print
// (bounded_invoice_args), which is where control characters are left out. A text that prints
// nothing (text::prints_nothing) is left out as an empty one is: a customer company that prints
// nothing leaves the importer to the name, and bank details without an account draw no box.
BillDocument build_bill_document(const InvoiceArgs& args, TextService& text = shaped_text_service());

// Python's truth value of a stored layout value: null, false, 0, "" and empty containers are
// false.
bool layout_truthy(const custom_layout::CustomLayoutConfig& value);

// The one reading of a text of several lines, on paper and on screen: split into lines at each
// line break (text::split_lines), each stripped, lines that print nothing
// (text::prints_nothing) dropped. The text is as it prints (bounded_invoice_args) or, on screen,
// without its control characters.
std::vector<std::string> stripped_lines(std::string_view text);

// The accounts of the bank details, on paper and in Settings: the lines (read as
// stripped_lines reads them) between lines of exactly "---", empty accounts dropped.
// "A\n---\n\nB" -> {{"A"}, {"B"}}; "---" and "\n---\n---\n" -> {}.
std::vector<std::vector<std::string>> account_blocks(std::string_view text);

}  // namespace app::printing
