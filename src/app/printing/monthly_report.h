#pragma once
// The monthly report: one month's income and expenses as a one-page PDF as tall as its
// content. Always a PDF, whatever printer is saved; the printer is never asked.

#include <optional>
#include <string>
#include <vector>

#include "app/printing/rows.h"
#include "app/printing/text_service.h"
#include "app/utils/required.h"

namespace app::printing {

// One payment of the month.
struct ReportIncomeRow {
  std::string date;
  std::string customer;
  std::optional<std::string> method;  // absent or empty prints as "-"
  double amount = 0;
};

// One expense of the month.
struct ReportExpenseRow {
  std::string date;
  std::string category;
  double amount = 0;
};

struct MonthlyReportArgs {
  Required<std::string> shop_name;
  Required<std::string> month_label;  // "January 2026": in the title and the file name
  Required<std::vector<ReportIncomeRow>> income_rows;
  Required<std::vector<ReportExpenseRow>> expense_rows;
  Required<double> total_income;
  Required<double> total_expense;
  // Open the saved PDF; false when the caller opens it itself (on the window's thread).
  bool open_after = true;
};

// The report's rows: shop name, title, income detail and total, expense detail and total, net
// (from the two totals given), and the web service host.
// A detail line wider than its column (measured with `text`) continues on further rows; its
// amount stays on the first.
RowList build_monthly_report_rows(const MonthlyReportArgs& args,
                                  TextService& text = shaped_text_service());

// Fails with "Printing support is not installed ..." when printing is not available;
// otherwise renders "monthly-report-<month>.pdf" in the documents folder and opens it, and
// returns the renderer's result. Every printed text is bounded first (field_bounds.h).
// Reads no setting, so it may run on a worker. Never throws.
PrintResult print_monthly_report(const MonthlyReportArgs& args);

}  // namespace app::printing
