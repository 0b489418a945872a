/*
 * Takes the year and month chosen in the controls, loads that month's payments and expenses, and
 * shows and prints them as one report. _generate reads the rows and sums them into a
 * ReportSnapshot, stores it in last_report_ and calls _render, which rebuilds the result area from
 * it. _print_report works from the same snapshot and does not read the rows again, so the PDF
 * carries the figures on screen even if the year or month field has changed since. Printing
 * therefore needs one successful _generate first.
 */
#include "app/ui/reports_screen.h"

#include <algorithm>
#include <limits>

#include "app/config.h"
#include "app/db/repositories/expenses.h"
#include "app/db/repositories/payments.h"
#include "app/printing/monthly_report.h"
#include "app/ui/number_input.h"
#include "app/ui/print_job.h"
#include "app/ui/record_table.h"
#include "app/ui/styles.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dialogs.h"
#include "app/utils/currency.h"
#include "app/utils/rounding.h"

namespace app::ui {

using tk::Command;
using tk::Obj;
using tk::Widget;

namespace {

// An amount that stored_number cannot read counts as 0 instead of stopping the report: 100, an
// unreadable value and 50 give 150. report_args falls back to 0 in the same way, so the printed
// rows still add up to the printed total.
double sum_amounts(const std::vector<database::Row>& rows) {
  double total = 0;
  for (const database::Row& row : rows) total += stored_number(row["amount"]).value_or(0);
  return total;
}

// Turns a column without text into an empty string, so that a table cell or report field can take
// it directly.
std::string cell(const database::Row& row, const char* column) { return row.text(column).value_or(""); }

// Copies everything the printer needs out of the snapshot into values of its own. The result holds
// no reference to the report, which lets the print job keep it while the screen moves on to
// another month.
printing::MonthlyReportArgs report_args(const ReportSnapshot& report) {
  std::vector<printing::ReportIncomeRow> income;
  for (const database::Row& row : report.income_rows) {
    // The method is handed over as an optional, unlike the date and the customer, so a payment
    // without one is passed on as absent and not as an empty string.
    income.push_back({cell(row, "date"), cell(row, "customer_name"), row.text("method"),
                      stored_number(row["amount"]).value_or(0)});
  }
  std::vector<printing::ReportExpenseRow> expenses;
  for (const database::Row& row : report.expense_rows) {
    expenses.push_back({cell(row, "date"), cell(row, "category"), stored_number(row["amount"]).value_or(0)});
  }
  // The shop name is not part of the snapshot: it is read when printing starts, so a name changed
  // after the report was generated appears on the PDF. The default covers a lookup that still
  // comes back without a value.
  return {.shop_name = database::get_config("shop_name", config::DEFAULT_SHOP_NAME)
                           .value_or(config::DEFAULT_SHOP_NAME),
          .month_label = report.month_label,
          .income_rows = std::move(income),
          .expense_rows = std::move(expenses),
          .total_income = report.total_income,
          .total_expense = report.total_expense};
}

void add_card(const Widget& row, int column, const char* caption, const std::string& amount, const char* colour) {
  const Widget card = Widget::create("ttk::frame", row, "-style", "Sidebar.TFrame", "-padding", 12);
  // The gap belongs to the left side of a card: column 0 gets 0 pixels, columns 1 and 2 get 8, so
  // the row starts flush with the tables below it.
  card.grid("-row", 0, "-column", column, "-sticky", "ew", "-padx", tk::list(column == 0 ? 0 : 8, 0));
  Widget::create("ttk::label", card, "-text", caption, "-style", "Muted.TLabel", "-background", styles::SLATE_50)
      .pack("-anchor", "w");
  Widget::create("ttk::label", card, "-text", amount, "-font", styles::font(14, true), "-foreground", colour,
                 "-background", styles::SLATE_50)
      .pack("-anchor", "w");
}

Widget add_table(const Widget& parent, const char* heading, const std::vector<styles::ColumnSpec>& columns) {
  Widget::create("ttk::label", parent, "-text", heading, "-font", styles::font(11, true))
      .pack("-anchor", "w", "-pady", tk::list(10, 4));
  const Table table = make_table(parent, columns, 6);
  table.frame.pack("-fill", "x");
  return table.tree;
}

}  // namespace

ReportsScreen::ReportsScreen(const Widget& parent) : ScrollableFrame(parent, {"-padding", 12}) { _build(); }

void ReportsScreen::_build() {
  const std::string today = today_iso();  // YYYY-MM-DD
  // Both cuts count from the end of the date, so the length of the year does not matter. For
  // "2026-03-15" (10 characters) the first 4 are the year, and the 2 characters from position 5
  // are "03", which becomes index 2, "March".
  year_var_.set(today.substr(0, today.size() - 6));
  month_var_.set(MONTH_NAMES.at(std::stoi(today.substr(today.size() - 5, 2)) - 1));

  const Widget controls = Widget::create("ttk::frame", content());
  controls.pack("-fill", "x", "-pady", tk::list(0, 12));
  Widget::create("ttk::label", controls, "-text", "Year").pack("-side", "left");
  Widget::create("ttk::entry", controls, "-textvariable", year_var_.name(), "-width", 6)
      .pack("-side", "left", "-padx", tk::list(4, 10));
  Widget::create("ttk::label", controls, "-text", "Month").pack("-side", "left");
  std::vector<Obj> months(MONTH_NAMES.begin(), MONTH_NAMES.end());
  // Read-only, so the user can pick a listed name but not type one; _selected_month_num looks the
  // text up in the same MONTH_NAMES.
  Widget::create("ttk::combobox", controls, "-textvariable", month_var_.name(), "-values", tk::make_list(months),
                 "-state", "readonly", "-width", 14)
      .pack("-side", "left", "-padx", tk::list(4, 10));
  // The button gets only the command's name, so the Command itself is kept in a member for as long
  // as the screen exists.
  generate_cmd_ = Command([this](const std::vector<Obj>&) { _generate(); }, "Generate Report");
  Widget::create("ttk::button", controls, "-text", "Generate Report", "-style", "Brand.TButton", "-command",
                 generate_cmd_.name())
      .pack("-side", "left");
  print_cmd_ = Command([this](const std::vector<Obj>&) { _print_report(); }, "Print / PDF");
  print_button_ = Widget::create("ttk::button", controls, "-text", "Print / PDF", "-command", print_cmd_.name());
  print_button_.pack("-side", "left", "-padx", tk::list(6, 0));

  // Results have a frame of their own because _render destroys all its children; the controls sit
  // outside it and survive.
  result_frame_ = Widget::create("ttk::frame", content());
  result_frame_.pack("-fill", "both", "-expand", 1);
}

// Looks the name up by its text and turns the index into a month number: "March" is at index 2 and
// gives 3. A text that is no month name gives 1, so the result stays within 1 to 12 and can index
// MONTH_NAMES after subtracting 1.
int ReportsScreen::_selected_month_num() const {
  const std::string month = month_var_.get();
  const auto found = std::find(MONTH_NAMES.begin(), MONTH_NAMES.end(), std::string_view(month));
  return found == MONTH_NAMES.end() ? 1 : static_cast<int>(found - MONTH_NAMES.begin()) + 1;
}

void ReportsScreen::_generate() {
  // Any integer the stores can take; a year beyond that is as invalid as a non-number.
  const std::optional<long long> year = parse_int(year_var_.get());
  // The range test has to come before the cast to int below: 3000000000 fits a long long, but
  // would not survive the narrowing.
  if (!year || *year < std::numeric_limits<int>::min() || *year > std::numeric_limits<int>::max()) {
    return tk::show_error(content(), "Invalid input", "Enter a valid year.");
  }
  // Filled as a local and moved into last_report_ only once both lists are loaded. If either read
  // throws, the previous snapshot is untouched and still matches what is displayed.
  ReportSnapshot report;
  report.year = static_cast<int>(*year);
  report.month = _selected_month_num();
  report.month_label = std::string(MONTH_NAMES[report.month - 1]) + " " + std::to_string(report.year);
  report.income_rows = payments_repo::list_for_month(report.year, report.month);
  report.expense_rows = expenses_repo::list_for_month(report.year, report.month);
  report.total_income = sum_amounts(report.income_rows);
  report.total_expense = sum_amounts(report.expense_rows);
  last_report_ = std::move(report);
  _render();
}

void ReportsScreen::_render() {
  // Without this, each new report would be packed below the previous one.
  result_frame_.destroy_children();
  if (!last_report_) return;
  const ReportSnapshot& report = *last_report_;
  // Sign and colour follow the net as shown, to the poisha: a rounding error is no loss.
  const double net = rounding::round2(report.total_income - report.total_expense);

  const Widget summary = Widget::create("ttk::frame", result_frame_);
  summary.pack("-fill", "x", "-pady", tk::list(0, 10));
  // One uniform group: the cards are as wide as each other, whatever their texts.
  for (int column = 0; column < 3; ++column) {
    tk::call("grid", "columnconfigure", summary.path(), column, "-weight", 1, "-uniform", "cards");
  }
  add_card(summary, 0, "Total Income", currency::format_bdt_on_screen(report.total_income), styles::BRAND_GREEN);
  add_card(summary, 1, "Total Expenses", currency::format_bdt_on_screen(report.total_expense), styles::RED_600);
  // The rounded net decides the colour. With income 0.3 and expenses 0.1 + 0.2 the raw difference
  // is about -5.6e-17, which would turn the card red; rounded it is zero and the card stays green.
  add_card(summary, 2, "Net (Income - Expenses)", currency::format_bdt_on_screen(net),
           net >= 0 ? styles::BRAND_GREEN : styles::RED_600);

  const Widget income = add_table(result_frame_, "Income Detail",
                                  {{"date", "Date", 100, "w"},
                                   {"customer", "Customer", 200, "w"},
                                   {"invoice", "Invoice", 120, "w"},
                                   {"method", "Method", 100, "w"},
                                   {"amount", "Amount", styles::money_column_width(), "w"}});
  for (const database::Row& row : report.income_rows) {
    // The values must follow the column order given to add_table above. The invoice number appears
    // here only: report_args does not pass it to the PDF.
    add_row(income, {cell(row, "date"), cell(row, "customer_name"), cell(row, "invoice_no"), cell(row, "method"),
                     money_cell(row["amount"])});
  }
  const Widget expenses = add_table(result_frame_, "Expense Detail",
                                    {{"date", "Date", 100, "w"},
                                     {"category", "Category", 200, "w"},
                                     {"note", "Note", std::nullopt, "w"},
                                     {"amount", "Amount", styles::money_column_width(), "w"}});
  for (const database::Row& row : report.expense_rows) {
    add_row(expenses, {cell(row, "date"), cell(row, "category"), cell(row, "note"), money_cell(row["amount"])});
  }
}

void ReportsScreen::_print_report() {
  if (!last_report_) return tk::show_info(content(), "No report", "Generate a report first.");
  // A click dropped by the busy rule prints nothing and reports nothing.
  if (tk::is_busy(print_button_)) return;
  printing::MonthlyReportArgs args = report_args(*last_report_);
  args.open_after = false;
  // The job owns its arguments through the moved capture, so a later _generate cannot change what
  // is being printed. The second function captures nothing and uses the parent it is handed, so it
  // does not depend on this screen.
  start_print(print_button_, content(), [args = std::move(args)] { return printing::print_monthly_report(args); },
              [](const printing::PrintResult& result, const tk::Widget& parent) {
                if (result.ok) {
                  tk::show_info(parent, "Print", "Report PDF saved:\n" + result.saved_path.value_or(""));
                } else {
                  tk::show_error(parent, "Print failed", result.error.value_or(""));
                }
              });
}

}  // namespace app::ui
