// How screens share their room: the dashboard's cards, the ledger's money columns, and the
// customer file's page after a long bill is saved.

#include <gtest/gtest.h>

#include "app/ui/dashboard_screen.h"
#include "app/utils/currency.h"
#include "customers_fixture.h"

namespace tk = app::ui::tk;
using customers_ui::CustomersUiTest;
using testing_support::invoke;
using testing_support::pump;

namespace {

long long width_of(const tk::Widget& w) { return tk::call("winfo", "width", w.path()).to_int(); }

TEST(ScreenLayout, DashboardCardsOfARowShareTheWidthEqually) {
  testing_support::GuiSession gui;
  app::ui::styles::apply_theme(tk::root());
  tk::call("wm", "geometry", ".", "1150x720");
  app::ui::DashboardTotals totals{7, 1234567, 99999999999.99, 0.5, 12345678.9, -1};
  app::ui::DashboardScreen screen(tk::root(), [&] { return totals; });
  screen.frame().pack("-fill", "both", "-expand", 1);
  tk::call("update");
  const std::vector<tk::Widget> cards = tk::Widget(screen.content().children().at(1)).children();
  ASSERT_EQ(cards.size(), 6u);
  // Equal to the pixel Tk has left to share out.
  for (std::size_t i = 1; i < 6; ++i) EXPECT_NEAR(width_of(cards[i]), width_of(cards[0]), 1) << i;
  // The row spans the content's width (its padding aside), with gaps of at most 9 px.
  const long long row = 3 * width_of(cards[0]) + 2 * 9;
  EXPECT_NEAR(static_cast<double>(row), static_cast<double>(width_of(screen.content()) - 24), 3.0);
}

using ScreenLayoutFile = CustomersUiTest;

TEST_F(ScreenLayoutFile, LedgerMoneyColumnsHoldTheLargestAmounts) {
  const std::string id = add_customer("CUS-001", "রহিম উদ্দিন");
  add_bill(id, "INV-001", "2026-01-05", 12345678.90, 12345678.90);
  add_bill(id, "INV-002", "2026-01-06", 999999999.99);
  for (const char* size : {"950x620", "1366x768"}) {
    SCOPED_TRACE(size);
    tk::call("wm", "geometry", ".", size);
    auto file = open_file_of(id);
    tk::call("update");
    const tk::Obj font = tk::call("ttk::style", "lookup", "Treeview", "-font");
    for (const char* column : {"bill", "paid", "due"}) {
      SCOPED_TRACE(column);
      const long long room = file->ledger_tree("column", column, "-width").to_int();
      for (const double amount : {12345678.90, 999999999.99, 99999999999.99}) {
        // The cell's padding is a few pixels on each side.
        EXPECT_GE(room, tk::call("font", "measure", font, app::currency::format_bdt(amount)).to_int() + 8);
      }
    }
    file->frame().destroy();
  }
}

// A 30-item bill makes the page long; after Save the form is short again and the view must be
// on the page, not on white below its end.
TEST_F(ScreenLayoutFile, SavingALongBillKeepsTheViewOnThePage) {
  tk::call("wm", "geometry", ".", "1366x768");
  const std::string id = add_customer("CUS-001", "রহিম উদ্দিন");
  auto d = open_file_of(id);
  d->inv_no_var.set("INV-030");
  d->inv_date_var.set("2026-12-17");
  for (int i = 0; i < 30; ++i) {
    if (i > 0) d->_add_item_row();
    d->_item_rows[static_cast<std::size_t>(i)]->particular_var.set("শুল্কায়ন চার্জ " + std::to_string(i + 1));
    d->_item_rows[static_cast<std::size_t>(i)]->amount_var.set("1500");
  }
  tk::call("update");
  const long long long_page = tk::call("winfo", "reqheight", d->content().path()).to_int();
  d->canvas()("yview", "moveto", 1.0);
  tk::call("update");
  invoke(d->save_button);
  tk::call("update");
  ASSERT_TRUE(boxes().empty());
  const long long page = tk::call("winfo", "reqheight", d->content().path()).to_int();
  ASSERT_LT(page, long_page - 500);
  EXPECT_EQ(d->canvas().cget("-scrollregion").elements().at(3).to_int(), page);
  const double view_top = d->canvas()("canvasy", 0).to_double();
  const long long visible = tk::call("winfo", "height", d->canvas().path()).to_int();
  EXPECT_LE(view_top + static_cast<double>(visible), static_cast<double>(std::max(page, visible)) + 1.0);
  EXPECT_EQ(app::invoices_repo::list_for_customer(id).size(), 1u);
}

}  // namespace
