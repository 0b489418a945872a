#pragma once
// The "Monthly Report" tab: a year and a month, "Generate Report", which takes a snapshot of
// the month's payments and expenses and shows three cards (income, expenses, net) and both
// tables, and "Print / PDF", which saves the last snapshot as a PDF and opens it.
//
// The screen reads nothing until "Generate Report" and writes nothing. A rejected year or a
// store error leaves the snapshot and the result area as they were.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/db/database.h"
#include "app/ui/scrollable.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/variable.h"

namespace app::ui {

inline constexpr std::array<const char*, 12> MONTH_NAMES = {
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
    "December"};

// One "Generate Report": the store rows as they came, and their plain sums (not rounded).
struct ReportSnapshot {
  int year = 0;
  int month = 1;
  std::string month_label;  // "March 2026"
  std::vector<database::Row> income_rows;
  std::vector<database::Row> expense_rows;
  double total_income = 0;
  double total_expense = 0;
};

class ReportsScreen : public ScrollableFrame {
 public:
  // Builds the controls with this month and year; reads nothing.
  explicit ReportsScreen(const tk::Widget& parent);

  // 1 to 12, from the month chosen.
  int _selected_month_num() const;

  tk::StringVar& year_var() { return year_var_; }
  tk::StringVar& month_var() { return month_var_; }
  const tk::Widget& result_frame() const { return result_frame_; }
  const std::optional<ReportSnapshot>& last_report() const { return last_report_; }

 private:
  void _build();
  void _generate();
  void _render();
  void _print_report();

  std::optional<ReportSnapshot> last_report_;
  tk::StringVar year_var_;
  tk::StringVar month_var_;
  tk::Widget print_button_;
  tk::Widget result_frame_;
  tk::Command generate_cmd_;
  tk::Command print_cmd_;
};

}  // namespace app::ui
