#include "app/ui/dashboard_screen.h"

#include <string>

#include "app/ui/styles.h"
#include "app/utils/currency.h"
#include "app/utils/rounding.h"

namespace app::ui {

using tk::Widget;

namespace {

struct Card {
  const char* caption;
  std::string value;
  const char* colour;
};

}  // namespace

DashboardScreen::DashboardScreen(const Widget& parent, TotalsSource totals)
    : ScrollableFrame(parent, {"-padding", 12}), totals_(std::move(totals)) {
  _build();
  refresh();
}

void DashboardScreen::_build() {
  const Widget title =
      Widget::create("ttk::label", content(), "-text", "Dashboard", "-font", styles::font(14, true));
  title.pack("-anchor", "w", "-pady", tk::list(0, 12));
  grid_frame_ = Widget::create("ttk::frame", content());
  grid_frame_.pack("-fill", "x");
  // Column weights belong to the grid frame and outlive the cards refresh() replaces.
  // One uniform group: the three cells share the width equally, whatever the figures ask for.
  for (int column = 0; column < 3; ++column) {
    tk::call("grid", "columnconfigure", grid_frame_.path(), column, "-weight", 1, "-uniform", "cards");
  }
}

void DashboardScreen::refresh() {
  grid_frame_.destroy_children();
  const DashboardTotals t = totals_();
  // Sign and colour follow the net as shown, to the poisha: a rounding error is no loss.
  const double net = rounding::round2(t.net);
  const Card cards[] = {
      {"Customers", std::to_string(t.customers), styles::SLATE_900},
      {"Invoices", std::to_string(t.invoices), styles::SLATE_900},
      {"Total Received", currency::format_bdt_on_screen(t.paid), styles::BRAND_GREEN},
      {"Total Due", currency::format_bdt_on_screen(t.due), styles::RED_600},
      {"Total Expenses", currency::format_bdt_on_screen(t.expenses), styles::AMBER_600},
      {"Net (Income - Expenses)", currency::format_bdt_on_screen(net), net >= 0 ? styles::BRAND_GREEN : styles::RED_600},
  };
  int index = 0;
  for (const Card& card : cards) {
    const int row = index / 3;
    const int column = index % 3;
    const Widget frame = Widget::create("ttk::frame", grid_frame_, "-style", "Sidebar.TFrame", "-padding", 14);
    // Each cell gives up 6 px in all, so the cards themselves are of one width, 9 px apart.
    const int pad_left = column == 0 ? 0 : column == 1 ? 3 : 6;
    frame.grid("-row", row, "-column", column, "-sticky", "ew", "-padx", tk::list(pad_left, 6 - pad_left),
               "-pady", tk::list(row == 0 ? 0 : 8, 0));
    Widget::create("ttk::label", frame, "-text", card.caption, "-background", styles::SLATE_50, "-style",
                   "Muted.TLabel")
        .pack("-anchor", "w");
    Widget::create("ttk::label", frame, "-text", card.value, "-background", styles::SLATE_50, "-foreground",
                   card.colour, "-font", styles::font(18, true))
        .pack("-anchor", "w");
    ++index;
  }
}

}  // namespace app::ui
