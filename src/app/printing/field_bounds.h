#pragma once
// Bounds on what one printed field may hold. A name, note or address pulled from the web
// service or typed in can be megabytes long; printed whole it would make hundreds of pages
// (or a receipt metres long) and take minutes. Each field prints its first part, cut between
// whole clusters (app/utils/clusters.h, the rule the screen cuts by) and ended with "…", so a
// clerk sees that the text goes on and no vowel sign or hasanta is left hanging.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/printing/invoice.h"
#include "app/printing/monthly_report.h"

namespace app::printing {

// One-line fields (names, numbers, dates, AWB, mobile, an item's particular, a payment's
// method or note, a report row's texts): about a dozen printed lines at most.
inline constexpr std::size_t MAX_PRINTED_FIELD = 1000;
// Fields of many lines (the note, the company address, the bank details): a page at most.
inline constexpr std::size_t MAX_PRINTED_BLOCK = 4000;
inline constexpr std::size_t MAX_PRINTED_BLOCK_LINES = 60;
// A print job's title, as the print server and its queue list show it.
inline constexpr std::size_t MAX_JOB_TITLE = 48;

// `text` when it has at most `max_code_points` code points; otherwise its first part followed
// by "…", at most max_code_points code points in all: cut at the last cluster start that leaves
// room for "…". Reads nothing past its bound (the first byte after max_code_points code
// points), so a text of megabytes costs no more than a short one. max_code_points >= 1.
std::string bounded_text(std::string_view text, std::size_t max_code_points);

// A one-line field as it prints (text::paper_text: a tab or line break one blank, other
// control characters nothing), bounded as above by what prints: a text with control
// characters gives exactly what the same text without them gives. Reads `text` in one pass
// that stops once more than `max_code_points` printed code points are seen.
std::string printed_field(std::string_view text, std::size_t max_code_points);

// A field of several lines as it prints: read through text::next_paper_piece, split at each
// line break (the breaks kept as they are), a tab a blank and every other control character
// nothing within a line. A line that prints nothing (text::prints_nothing: blanks and
// invisible format characters once its control characters are gone) is no line: it counts for
// neither bound, and a run of them stays as one empty line, so the text splits into the same
// pieces as before. Bounded by at most `max_lines` printed lines and
// `max_code_points` printed code points (line breaks not counted), cut as bounded_text cuts
// with "…". Reads `text` in one pass that stops once either bound is passed.
std::string printed_block(std::string_view text, std::size_t max_code_points, std::size_t max_lines);

// `args` with every printed text as it prints and bounded as above (the bill number's file name is derived
// from the whole number by the caller). Amounts, the item and payment counts are kept.
InvoiceArgs bounded_invoice_args(InvoiceArgs args);
MonthlyReportArgs bounded_report_args(MonthlyReportArgs args);

}  // namespace app::printing
