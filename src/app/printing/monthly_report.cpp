#include "app/printing/monthly_report.h"

#include <exception>
#include <future>

#include "app/printing/constants.h"
#include "app/printing/field_bounds.h"
#include "app/printing/invoice.h"
#include "app/printing/printers.h"
#include "app/printing/renderer.h"
#include "app/printing/wrap.h"
#include "app/utils/currency.h"
#include "app/utils/rounding.h"

namespace app::printing {

namespace {

// A detail row: the label wraps within what the amount leaves of the line.
void push_detail(RowList& rows, const std::string& label, const std::string& amount,
                 const MeasureFn& measure) {
  const int width = PAGE_WIDTH_PX - 2 * PADDING - COLUMN_GAP - measure(amount);
  const auto lines = wrap_text(label, width, measure);
  rows.push_back(kv_row(lines[0], amount));
  for (std::size_t i = 1; i < lines.size(); ++i) rows.push_back(kv_row(lines[i], ""));
}

}  // namespace

RowList build_monthly_report_rows(const MonthlyReportArgs& a, TextService& text) {
  using currency::format_bdt;
  const MeasureFn measure = measure_with(text, false);
  RowList rows;
  rows.push_back(line_row(*a.shop_name, true, true));
  rows.push_back(line_row("Monthly Report \u2014 " + *a.month_label, true, true));
  rows.push_back(rule_row());
  rows.push_back(line_row("Income Detail", true));
  for (const ReportIncomeRow& r : *a.income_rows) {
    const std::string method = r.method && !r.method->empty() ? *r.method : "-";
    push_detail(rows, r.date + " " + r.customer + " (" + method + ")", format_bdt(r.amount), measure);
  }
  rows.push_back(kv_row("Total Income", format_bdt(*a.total_income), true));
  rows.push_back(rule_row());
  rows.push_back(line_row("Expense Detail", true));
  for (const ReportExpenseRow& r : *a.expense_rows) {
    push_detail(rows, r.date + " " + r.category, format_bdt(r.amount), measure);
  }
  rows.push_back(kv_row("Total Expenses", format_bdt(*a.total_expense), true));
  rows.push_back(rule_row());
  // The net's sign is that of the amount shown: totals that differ by a rounding error are 0.00.
  const double net = rounding::round2(*a.total_income - *a.total_expense);
  rows.push_back(kv_row("Net (Income - Expenses)", format_bdt(net), true));
  rows.push_back(line_row(std::string(FOOTER_BRAND), false, true));
  return rows;
}

PrintResult print_monthly_report(const MonthlyReportArgs& whole) {
  try {
    const MonthlyReportArgs args = bounded_report_args(whole);
    // The spooler's library loads while the report is drawn; its verdict still comes first.
    std::future<bool> available = printing_available_async();
    DrawnPdf drawn;
    try {
      drawn = _draw_pdf(PAGE_WIDTH_PX, build_monthly_report_rows(args));
    } catch (const std::exception& e) {
      drawn.failure = PrintResult::failure(e.what());
    } catch (...) {
      drawn.failure = PrintResult::failure("unknown error");
    }
    if (!available.get()) return PrintResult::failure(printing_not_installed_message());
    RenderOptions saving;
    saving.open_after = args.open_after;
    // The file is named after the label as the report's title prints it.
    return _save_pdf("monthly-report-" + *args.month_label, drawn, saving);
  } catch (const std::exception& e) {
    return PrintResult::failure(e.what());
  } catch (...) {
    return PrintResult::failure("unknown error");
  }
}

}  // namespace app::printing
