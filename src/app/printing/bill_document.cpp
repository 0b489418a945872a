/*
 * Turns the arguments of an invoice into a BillDocument: a list of rows, some with rows nested
 * inside, plus the theme colour, background, margins and brand position. build_bill_document first
 * settles the layout and its switches, then appends rows from top to bottom, so the order of the
 * pushes is the order on the bill. The TextService is used to measure text for wrapping. The
 * helpers decide what counts as printable, read layout values of whatever JSON type they turn out
 * to have, and split bank details and addresses into lines.
 */
#include "app/printing/bill_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/printing/constants.h"
#include "app/printing/settings.h"
#include "app/printing/wrap.h"
#include "app/utils/currency.h"
#include "app/utils/number_words.h"
#include "app/utils/text.h"
#include "app/utils/units.h"

namespace app::printing {

namespace {

using custom_layout::CustomLayoutConfig;

constexpr int LOGO_COLUMN_WIDTH = 130;
constexpr int LOGO_GAP = 20;
constexpr int SECTION_SPACER = 14;
constexpr int AFTER_HISTORY_TITLE = 4;
constexpr int TABLE_PADDING = 14;
constexpr int BEFORE_SIGNATURE = 28;
constexpr int BEFORE_SIGNATURE_IMAGE = 7;
constexpr int SIGNATURE_COLUMN_WIDTH = 550;
constexpr int SIGNATURE_GAP = 30;
constexpr int ACCOUNT_BOX_PADDING = 16;
constexpr int BETWEEN_ACCOUNT_BLOCKS = 6;
// Text placed directly on the page wraps to this width. Text inside the table box has the box
// padding taken off on both sides as well, so it must be measured against TABLE_WIDTH.
constexpr int CONTENT_WIDTH = PAGE_WIDTH_PX - 2 * PADDING;
constexpr int TABLE_WIDTH = CONTENT_WIDTH - 2 * TABLE_PADDING;
constexpr int BEFORE_FOOTER = 21;
constexpr int AFTER_FOOTER_CONTACTS = 6;
constexpr int MAX_MARGIN_PX = 500;
constexpr int FALLBACK_MARGIN_PX = 50;

// A path that is set (the logo, the signature).
bool given(const std::optional<std::string>& path) { return path && !path->empty(); }

// A text that prints something: one that prints nothing (text::prints_nothing) is left out as
// an empty one is.
bool prints(const std::optional<std::string>& text) { return text && !text::prints_nothing(*text); }

// The applied layout and its switches.
struct LayoutView {
  const CustomLayoutConfig* layout = nullptr;  // null: no layout applies

  // A switch, missing = true.
  bool shows(const char* key) const {
    // With no layout every switch is on. A key that is present but null is off, because
    // layout_truthy(null) is false; only a missing key defaults to true.
    if (layout == nullptr || !layout->contains(key)) return true;
    return layout_truthy(layout->at(key));
  }
};

// A margin: whole numbers (50 or 50.0) clamped to 0..500, anything else the fallback; a missing
// or null one is left to the renderer's default.
std::optional<int> margin(const CustomLayoutConfig& layout, const char* key) {
  if (!layout.contains(key) || layout.at(key).is_null()) return std::nullopt;
  const CustomLayoutConfig& v = layout.at(key);
  // Unsigned values are tested first because is_number_integer() is true for them as well, and one
  // beyond the signed 64-bit range would turn negative in get<std::int64_t>() and clamp to 0
  // instead of 500.
  if (v.is_number_unsigned()) {
    return std::min<std::uint64_t>(v.get<std::uint64_t>(), MAX_MARGIN_PX);
  }
  if (v.is_number_integer()) {
    return static_cast<int>(std::clamp<std::int64_t>(v.get<std::int64_t>(), 0, MAX_MARGIN_PX));
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 700.0 gives 500 and -20.0 gives 0, while 62.5 is not whole and falls through to the fallback
    // of 50, as a string or a boolean does.
    if (std::isfinite(d) && d == std::trunc(d)) {
      return static_cast<int>(std::clamp(d, 0.0, static_cast<double>(MAX_MARGIN_PX)));
    }
  }
  return FALLBACK_MARGIN_PX;
}

// A coordinate of the brand line: a number, fraction dropped toward zero; nullopt for anything
// else or a value far off any page.
std::optional<int> coordinate(const CustomLayoutConfig& v) {
  if (!v.is_number()) return std::nullopt;
  // 12.9 becomes 12 and -3.7 becomes -3. The range test has to come before the cast, since
  // converting a double that does not fit an int is undefined.
  const double d = std::trunc(v.get<double>());
  if (!std::isfinite(d) || std::fabs(d) > 1e6) return std::nullopt;
  return static_cast<int>(d);
}

// Both coordinates or none: if either is missing or unusable, the brand line goes back to being an
// ordinary row at the end of the bill.
std::optional<std::pair<int, int>> brand_position(const CustomLayoutConfig& layout) {
  if (!layout.contains("generated_by_x") || !layout.contains("generated_by_y")) return std::nullopt;
  const auto x = coordinate(layout.at("generated_by_x"));
  const auto y = coordinate(layout.at("generated_by_y"));
  if (!x || !y) return std::nullopt;
  return std::make_pair(*x, *y);
}

// The width is a minimum, not a limit: 1 gives "01", 12 gives "12" and 100 gives "100".
std::string two_digit_serial(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02zu", n);
  return buf;
}

// Changes only the bytes a to z, so the result does not depend on the locale and multi-byte UTF-8
// characters pass through intact.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The header form writes each label into the text of a plain line; the footer form passes the
// label separately and labels only the first address line. Fields that print nothing add no row,
// so the list can be empty, and the footer relies on that to leave out its contact block.
RowList contact_lines(const InvoiceArgs& a, bool footer_form) {
  RowList rows;
  const std::vector<std::string> address =
      prints(a.company_address) ? stripped_lines(*a.company_address) : std::vector<std::string>{};
  if (!footer_form) {
    for (const std::string& line : address) rows.push_back(line_row(line));
    if (prints(a.company_phone)) rows.push_back(line_row("Phone: " + *a.company_phone));
    if (prints(a.company_email)) rows.push_back(line_row("Email: " + *a.company_email));
    if (prints(a.company_website)) rows.push_back(line_row("Web: " + *a.company_website));
    return rows;
  }
  for (std::size_t i = 0; i < address.size(); ++i) {
    rows.push_back(i == 0 ? labeled_line_row("Address:", address[i]) : line_row(address[i]));
  }
  if (prints(a.company_phone)) rows.push_back(labeled_line_row("Phone:", *a.company_phone));
  if (prints(a.company_email)) rows.push_back(labeled_line_row("Email:", *a.company_email));
  if (prints(a.company_website)) rows.push_back(labeled_line_row("Website:", *a.company_website));
  return rows;
}

void append(RowList& to, const RowList& rows) { to.insert(to.end(), rows.begin(), rows.end()); }

}  // namespace

// Null, false, zero and empty strings, arrays and objects are false. Strings are judged by length
// alone, so "false" and "0" count as true.
bool layout_truthy(const CustomLayoutConfig& v) {
  switch (v.type()) {
    case CustomLayoutConfig::value_t::null:
    case CustomLayoutConfig::value_t::discarded:
      return false;
    case CustomLayoutConfig::value_t::boolean:
      return v.get<bool>();
    case CustomLayoutConfig::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case CustomLayoutConfig::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case CustomLayoutConfig::value_t::number_float:
      return v.get<double>() != 0.0;
    case CustomLayoutConfig::value_t::string:
    case CustomLayoutConfig::value_t::array:
    case CustomLayoutConfig::value_t::object:
    case CustomLayoutConfig::value_t::binary:
      // empty() on a JSON string value is false even for "", so the string itself has to be
      // checked too.
      return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
  }
  return false;
}

// Each block holds the stripped, printable lines between separators. The lines "A", "---", "---",
// "B" give two blocks, [A] and [B], because a separator opens a new block only when the current
// one has content.
std::vector<std::vector<std::string>> account_blocks(std::string_view text) {
  std::vector<std::vector<std::string>> blocks(1);
  for (const std::string_view line : text::split_lines(text)) {
    // The comparison is made before stripping, so only a line of exactly three hyphens separates
    // accounts.
    if (line == "---") {
      if (!blocks.back().empty()) blocks.emplace_back();
      continue;
    }
    if (!text::prints_nothing(line)) blocks.back().push_back(text::strip(line));
  }
  // A separator at the end, or text without printable lines, leaves an empty last block. Removing
  // it makes the result an empty list when there is no account, which is what the caller tests
  // for.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

std::vector<std::string> stripped_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (const std::string_view line : text::split_lines(text)) {
    if (!text::prints_nothing(line)) lines.push_back(text::strip(line));
  }
  return lines;
}

// The caller must have filled in the required fields: shop name, number, date, items, amounts and
// the others read with a star are dereferenced unchecked. Where two stars appear, the outer level
// must be set and the inner one may be empty, which prints() tests first. Throws
// std::invalid_argument for a payment without an amount.
BillDocument build_bill_document(const InvoiceArgs& a, TextService& text) {
  BillDocument doc;
  doc.theme_color = _parse_theme_color(a.theme_color);
  doc.generated_by_text = get_generated_by_text_and_size().first;

  // 1. Layout and switches.
  LayoutView view;
  if (a.custom_layout && a.custom_layout->is_object() && !a.custom_layout->empty() &&
      a.custom_layout->contains("enabled") && layout_truthy(a.custom_layout->at("enabled"))) {
    const CustomLayoutConfig& layout = *a.custom_layout;
    // The view keeps a pointer into the arguments and copies nothing, so it must not outlive them.
    view.layout = &layout;
    if (layout.contains("background_image_path") && layout.at("background_image_path").is_string()) {
      doc.background_image_path = layout.at("background_image_path").get<std::string>();
    }
    doc.top_padding = margin(layout, "top_margin_px");
    doc.bottom_padding = margin(layout, "bottom_margin_px");
    doc.generated_by_pos = brand_position(layout);
  }
  const bool show_logo = view.shows("show_logo");
  const bool show_company_name = view.shows("show_company_name");
  const bool show_contact = view.shows("show_contact");
  const bool show_bank_details = view.shows("show_bank_details");
  const bool show_header_rule = view.shows("show_header_rule");
  const bool show_footer_rule = view.shows("show_footer_rule");

  // 2. Contact lines.
  const bool footer_form = a.contact_placement == "footer";
  // Built once and used in one place only, header or footer, depending on footer_form. With
  // show_contact off the list is empty.
  const RowList contacts = show_contact ? contact_lines(a, footer_form) : RowList{};

  RowList& rows = doc.rows;
  // 3. Header.
  RowList header_right;
  if (show_company_name) header_right.push_back(header_name_row(*a.shop_name));
  if (!footer_form) append(header_right, contacts);
  // The two-column row exists only for the sake of the logo; without one the name and contacts
  // become ordinary rows, so no empty column is left at the side.
  if (given(a.logo_path) && show_logo) {
    rows.push_back(two_col_row({logo_row(a.logo_path)}, header_right, LOGO_COLUMN_WIDTH, LOGO_GAP));
  } else {
    append(rows, header_right);
  }
  // 4.
  if (show_header_rule) rows.push_back(rule_row());
  // 5.
  rows.push_back(line_row("Bill No.: " + *a.invoice_no));
  rows.push_back(line_row("Date: " + *a.date));
  // 6. Title.
  std::string title = "C & F BILL";
  // The mode is put in upper case for the lookup, so its letter case does not matter. When no
  // label comes back the title stays "C & F BILL".
  if (const auto label = shipment_mode_label(upper_ascii(a.shipment_mode->value_or("")))) {
    title += " BY " + std::string(*label);
  }
  rows.push_back(spacer_row(SECTION_SPACER));
  rows.push_back(utitle_row(title));
  rows.push_back(spacer_row(SECTION_SPACER));
  // 7-12. Importer and shipment.
  // A company that prints nothing is no company.
  rows.push_back(line_row("Importer: " + (prints(*a.customer_company) ? **a.customer_company : *a.customer_name)));
  // The date is only an addition to the number: without a printable AWB number it is not shown
  // either.
  if (prints(*a.awb)) {
    std::string awb_line = "AWB No: " + **a.awb;
    if (prints(a.awb_date)) awb_line += ", Date: " + *a.awb_date;
    rows.push_back(line_row(awb_line));
  }
  if (prints(*a.total_package)) {
    rows.push_back(line_row("Total Package: " + units::with_unit(*a.total_package, units::CTN).value_or("")));
  }
  if (prints(*a.gross_weight)) {
    rows.push_back(line_row("Gross Weight: " + units::with_unit(*a.gross_weight, units::KG).value_or("")));
  }
  const MeasureFn measure = measure_with(text, false);
  if (prints(*a.customer_address)) {
    for (const std::string& line : wrap_text(**a.customer_address, CONTENT_WIDTH, measure)) {
      rows.push_back(line_row(line));
    }
  }
  if (prints(*a.customer_mobile)) rows.push_back(line_row("Mobile: " + **a.customer_mobile));
  // 13-15. Item table.
  rows.push_back(spacer_row(SECTION_SPACER));
  RowList table_rows;
  table_rows.push_back(cols3_row("SL", "Particulars", "Amount BDT.", true));
  table_rows.push_back(rule_row());
  std::size_t serial = 0;
  for (const LineItem& item : *a.items) {
    const std::string amount = currency::format_bdt(item.amount);
    // The text gets what remains after the column offset, the gap and this item's own amount, so a
    // wide amount narrows the text of its own item and no other.
    const int particular_width =
        TABLE_WIDTH - COLS3_PARTICULAR_OFFSET - COLUMN_GAP - measure(amount);
    const auto lines = wrap_text(item.particular, particular_width, measure);
    // Serial and amount go on the first line only, and continuation lines leave both cells blank.
    // lines[0] is read unchecked, so wrap_text has to return at least one line, even for an empty
    // text.
    table_rows.push_back(cols3_row(two_digit_serial(++serial), lines[0], amount));
    for (std::size_t i = 1; i < lines.size(); ++i) table_rows.push_back(cols3_row("", lines[i], ""));
  }
  table_rows.push_back(rule_row());
  table_rows.push_back(cols3_row("", "Total Amount:", currency::format_bdt(*a.amount), true));
  rows.push_back(box_row(std::move(table_rows), TABLE_PADDING));
  rows.push_back(spacer_row(SECTION_SPACER));
  // 16-17. Paid and due.
  rows.push_back(kv_row("Paid", currency::format_bdt(*a.paid_amount)));
  // A bill that is paid in full or overpaid shows only the Paid row.
  if (*a.due_amount > 0) rows.push_back(kv_row("Due", currency::format_bdt(*a.due_amount), true, DUE_COLOR));
  // 18. Payment history.
  if (a.payments && !a.payments->empty()) {
    rows.push_back(spacer_row(SECTION_SPACER));
    rows.push_back(line_row("Payment History:", true));
    rows.push_back(spacer_row(AFTER_HISTORY_TITLE));
    RowList payment_rows;
    payment_rows.push_back(cols4_row("Date", "Method", "Amount", "Note", true));
    payment_rows.push_back(rule_row());
    std::size_t k = 0;
    for (const PaymentEntry& p : *a.payments) {
      // This ends the whole build, so no document comes back with a gap in its payment history.
      if (!p.amount) throw std::invalid_argument("A payment of " + p.date + " has no amount.");
      const std::string amount = currency::format_bdt(*p.amount);
      const auto dates = wrap_text(p.date, PAYMENT_METHOD_OFFSET - COLUMN_GAP, measure);
      // The amount is right-aligned at PAYMENT_AMOUNT_RIGHT, so the method may run only up to
      // where this payment's amount begins, less the gap.
      const auto methods = wrap_text(
          prints(p.method) ? *p.method : "-",
          PAYMENT_AMOUNT_RIGHT - measure(amount) - COLUMN_GAP - PAYMENT_METHOD_OFFSET, measure);
      const auto notes = wrap_text(prints(p.note) ? *p.note : "-", TABLE_WIDTH - PAYMENT_NOTE_OFFSET, measure);
      RowList band;
      // The tallest cell sets the number of rows: one line of date, two of method and three of
      // note make three rows. line_at is therefore asked for indexes past the end of the shorter
      // cells.
      const std::size_t lines = std::max({dates.size(), methods.size(), notes.size()});
      for (std::size_t i = 0; i < lines; ++i) {
        band.push_back(cols4_row(line_at(dates, i), line_at(methods, i), i == 0 ? amount : "",
                                 line_at(notes, i)));
      }
      // k counts payments, not lines, so all the lines of one payment share a background: the
      // first payment is white, the second grey, the third white again.
      payment_rows.push_back(bg_block_row(std::move(band), k++ % 2 == 0 ? BAND_FILL_WHITE : BAND_FILL_GREY));
    }
    rows.push_back(box_row(std::move(payment_rows), TABLE_PADDING));
  }
  // 19. Amount in words, wrapped: the words of ৳77,777,777.77 are wider than the page.
  for (const std::string& line :
       wrap_text("In Word: " + number_words::amount_in_words(*a.amount) + " Only.", CONTENT_WIDTH, measure)) {
    rows.push_back(line_row(line));
  }
  // 20. Note.
  if (prints(*a.note)) {
    const std::vector<std::string> lines = stripped_lines(**a.note);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The prefix is added before wrapping so that its width counts. Each typed line is wrapped
      // separately, which keeps the line breaks of the note.
      for (const std::string& line : wrap_text(i == 0 ? "Note: " + lines[i] : lines[i], CONTENT_WIDTH, measure)) {
        rows.push_back(line_row(line));
      }
    }
  }
  // 21-23. Signature block and payment account details.
  rows.push_back(spacer_row(BEFORE_SIGNATURE));
  // Collected apart from the page's rows because its place depends on the bank details: the left
  // column beside the account box, or plain rows when there is no box.
  RowList signature_block;
  signature_block.push_back(line_row("Thanking You"));
  signature_block.push_back(line_row("Yours faithfully,"));
  if (given(a.signature_path)) {
    signature_block.push_back(spacer_row(BEFORE_SIGNATURE_IMAGE));
    signature_block.push_back(signature_row(a.signature_path));
  }
  if (prints(a.signatory_name)) signature_block.push_back(line_row(*a.signatory_name, true));
  if (prints(a.signatory_designation)) signature_block.push_back(line_row(*a.signatory_designation));
  signature_block.push_back(line_row(*a.shop_name));
  // Bank details of separators and lines that print nothing hold no account: no box.
  const std::vector<std::vector<std::string>> blocks =
      show_bank_details && a.bank_details ? account_blocks(*a.bank_details) : std::vector<std::vector<std::string>>{};
  if (!blocks.empty()) {
    RowList payment_box;
    payment_box.push_back(line_row("Payment Account Details:", true));
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      if (j > 0) payment_box.push_back(spacer_row(BETWEEN_ACCOUNT_BLOCKS));
      RowList bullets;
      for (const std::string& line : blocks[j]) bullets.push_back(bullet_row(line));
      payment_box.push_back(bg_block_row(std::move(bullets), j % 2 == 0 ? BAND_FILL_WHITE : BAND_FILL_GREY));
    }
    // The signature block is moved from here and is empty of use afterwards; the other branch
    // copies its rows instead.
    rows.push_back(two_col_row(std::move(signature_block),
                               {box_row(std::move(payment_box), ACCOUNT_BOX_PADDING)},
                               SIGNATURE_COLUMN_WIDTH, SIGNATURE_GAP));
  } else {
    append(rows, signature_block);
  }
  // 24-26. Footer.
  rows.push_back(spacer_row(BEFORE_FOOTER));
  if (show_footer_rule) rows.push_back(rule_row());
  // The footer_form test keeps contacts already printed in the header from appearing a second
  // time.
  if (footer_form && !contacts.empty()) {
    append(rows, contacts);
    rows.push_back(spacer_row(AFTER_FOOTER_CONTACTS));
  }
  // 27. Brand line.
  if (!doc.generated_by_pos) rows.push_back(line_row(doc.generated_by_text, false, true));
  return doc;
}

}  // namespace app::printing
