#pragma once
// The "Dashboard" tab: a title and six cards with the office's all-time totals, rebuilt from
// fresh totals on every refresh().

#include <cstdint>
#include <functional>

#include "app/ui/scrollable.h"

namespace app::ui {

struct DashboardTotals {
  std::int64_t customers = 0;
  std::int64_t invoices = 0;
  double paid = 0;
  double due = 0;
  double expenses = 0;
  double net = 0;  // paid - expenses
};

// Where the totals come from (the statistics store in the program, a fake in tests).
using TotalsSource = std::function<DashboardTotals()>;

class DashboardScreen : public ScrollableFrame {
 public:
  // Builds the title and the card grid, then refresh(): building already reads the totals.
  DashboardScreen(const tk::Widget& parent, TotalsSource totals);

  // Destroys the cards, reads the totals and builds six new cards. A failure of the source
  // propagates and leaves the grid empty.
  void refresh();

  const tk::Widget& grid_frame() const { return grid_frame_; }

 private:
  void _build();

  TotalsSource totals_;
  tk::Widget grid_frame_;
};

}  // namespace app::ui
