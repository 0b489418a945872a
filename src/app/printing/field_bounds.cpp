#include "app/printing/field_bounds.h"

#include <optional>
#include <vector>

#include "app/utils/clusters.h"
#include "app/utils/text.h"

namespace app::printing {

namespace {

constexpr std::string_view kEllipsis = "…";

// Byte offset just past the first `n` code points of `text` (the text's size when shorter):
// every byte that does not continue a UTF-8 sequence starts a code point, as text::length
// counts them.
std::size_t code_point_offset(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return text.size();
}

void bound(std::string& text, std::size_t max) { text = printed_field(text, max); }

void bound(std::optional<std::string>& text, std::size_t max) {
  if (text) bound(*text, max);
}

void bound_block(std::optional<std::string>& text) {
  if (text) *text = printed_block(*text, MAX_PRINTED_BLOCK, MAX_PRINTED_BLOCK_LINES);
}

// A line of a block that prints something, with the line breaks that come before it.
struct PrintedLine {
  std::string lead;  // the break ending the printed line before, then the last break of any blank lines between
  std::u32string chars;
};

// The printed lines of a block read until a bound is passed (`over`), and what follows the last
// one when none is.
struct ReadBlock {
  std::vector<PrintedLine> lines;
  std::size_t printed = 0;  // code points of `lines`
  bool over = false;
  std::string tail;  // the break after the last printed line and the last of the blank lines after it
};

ReadBlock read_block(std::string_view text, std::size_t max_code_points, std::size_t max_lines) {
  ReadBlock block;
  std::u32string blanks;     // the line so far, while it holds blanks alone
  bool in_printed = false;   // the line so far is block.lines.back()
  std::string after_printed;  // the break that ended the last printed line
  std::string blank_break;    // the last break of the blank lines since
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const text::PaperPiece piece = text::next_paper_piece(text, i);
    if (piece.kind == text::PaperPiece::LineBreak) {
      (in_printed ? after_printed : blank_break) = std::string(text.substr(at, i - at));
      in_printed = false;
      blanks.clear();
      continue;
    }
    if (piece.kind == text::PaperPiece::Nothing) continue;
    const char32_t cp = piece.cp;
    // Blanks and invisible format characters before anything prints: a line of them alone
    // prints nothing.
    if (!in_printed && text::prints_nothing(cp)) {
      blanks.push_back(cp);
      continue;
    }
    if (!in_printed) {
      if (block.lines.size() == max_lines) {
        block.over = true;
        return block;
      }
      block.lines.push_back({after_printed + blank_break, std::move(blanks)});
      block.printed += block.lines.back().chars.size();
      after_printed.clear();
      blank_break.clear();
      blanks.clear();
      in_printed = true;
    }
    block.lines.back().chars.push_back(cp);
    if (++block.printed > max_code_points) {
      block.over = true;
      return block;
    }
  }
  block.tail = after_printed + blank_break;
  return block;
}

}  // namespace

std::string printed_field(std::string_view text, std::size_t max_code_points) {
  return bounded_text(text::paper_text(text, max_code_points + 1), max_code_points);
}

std::string printed_block(std::string_view text, std::size_t max_code_points, std::size_t max_lines) {
  const ReadBlock block = read_block(text, max_code_points, max_lines);
  const auto whole = [&block] {
    std::string lines;
    for (const PrintedLine& line : block.lines) lines += line.lead + text::encode(line.chars);
    return lines;
  };
  if (!block.over) return whole() + block.tail;
  // Cut by lines, with room for "…".
  if (block.printed < max_code_points) return whole() + std::string(kEllipsis);
  // Cut by length: keep what leaves room for "…", ending at a cluster boundary.
  std::string out;
  std::size_t keep = max_code_points > 0 ? max_code_points - 1 : 0;
  for (const PrintedLine& line : block.lines) {
    if (keep <= line.chars.size()) {
      out += line.lead + text::encode(line.chars.substr(0, clusters::boundary_at_or_below(line.chars, keep)));
      break;
    }
    out += line.lead + text::encode(line.chars);
    keep -= line.chars.size();
  }
  return out + std::string(kEllipsis);
}

std::string bounded_text(std::string_view text, std::size_t max_code_points) {
  const std::size_t keep = max_code_points > 0 ? max_code_points - 1 : 0;  // room for "…"
  if (code_point_offset(text, max_code_points) == text.size()) return std::string(text);
  // The kept code points and the first one left out, which tells whether the cut splits a
  // cluster.
  const std::u32string head = text::decode(text.substr(0, code_point_offset(text, keep + 1)));
  std::string out(text.substr(0, code_point_offset(text, clusters::boundary_at_or_below(head, keep))));
  out += kEllipsis;
  return out;
}

InvoiceArgs bounded_invoice_args(InvoiceArgs args) {
  for (Required<std::string>* field :
       {&args.shop_name, &args.invoice_no, &args.date, &args.customer_name}) {
    bound(field->get(), MAX_PRINTED_FIELD);
  }
  for (Required<std::optional<std::string>>* field :
       {&args.customer_company, &args.customer_address, &args.customer_mobile, &args.awb,
        &args.total_package, &args.gross_weight}) {
    bound(field->get(), MAX_PRINTED_FIELD);
  }
  // The mode prints only as its label, read from its letters.
  if (std::optional<std::string>& mode = args.shipment_mode.get()) {
    mode = bounded_text(text::paper_word(*mode, MAX_PRINTED_FIELD + 1), MAX_PRINTED_FIELD);
  }
  for (std::optional<std::string>* field :
       {&args.awb_date, &args.company_phone, &args.company_email, &args.company_website,
        &args.signatory_name, &args.signatory_designation}) {
    bound(*field, MAX_PRINTED_FIELD);
  }
  bound_block(args.note.get());
  bound_block(args.company_address);
  bound_block(args.bank_details);
  for (LineItem& item : args.items.get()) bound(item.particular, MAX_PRINTED_FIELD);
  if (args.payments) {
    for (PaymentEntry& payment : *args.payments) {
      bound(payment.date, MAX_PRINTED_FIELD);
      bound(payment.method, MAX_PRINTED_FIELD);
      bound(payment.note, MAX_PRINTED_FIELD);
    }
  }
  return args;
}

MonthlyReportArgs bounded_report_args(MonthlyReportArgs args) {
  bound(args.shop_name.get(), MAX_PRINTED_FIELD);
  bound(args.month_label.get(), MAX_PRINTED_FIELD);
  for (ReportIncomeRow& row : args.income_rows.get()) {
    bound(row.date, MAX_PRINTED_FIELD);
    bound(row.customer, MAX_PRINTED_FIELD);
    bound(row.method, MAX_PRINTED_FIELD);
  }
  for (ReportExpenseRow& row : args.expense_rows.get()) {
    bound(row.date, MAX_PRINTED_FIELD);
    bound(row.category, MAX_PRINTED_FIELD);
  }
  return args;
}

}  // namespace app::printing
