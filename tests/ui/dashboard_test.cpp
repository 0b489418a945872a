// The dashboard's six cards.

#include <gtest/gtest.h>

#include "app/ui/app_services.h"
#include "app/ui/dashboard_screen.h"
#include "app/ui/styles.h"
#include "app/utils/currency.h"
#include "screen_fixture.h"
#include "support/gui.h"

namespace tk = app::ui::tk;
namespace styles = app::ui::styles;
using app::ui::DashboardScreen;
using app::ui::DashboardTotals;
using testing_support::GuiSession;

namespace {

// Builds DashboardScreen over totals supplied by a callable and checks what its six cards show on
// screen. The helper below reads each card's place, texts and colour back from the live Tk
// widgets, so the tests compare what the clerk sees and not the numbers passed in. The first test
// feeds fixed totals, the second takes them from a seeded database through the app's own services,
// and the third counts the reads and makes one fail. A GuiSession and the theme have to be in
// place before a screen is built.
struct CardView {
  int row;
  int column;
  std::string caption;
  std::string value;
  std::string colour;
};

// Returns the cards in the order Tk lists the grid's children, which the tests use as the index.
// The checks in here are EXPECTs because an ASSERT cannot be used in a function that returns a
// value; a card with fewer than two labels still stops the test, since at() throws.
std::vector<CardView> cards(const DashboardScreen& screen) {
  std::vector<CardView> out;
  for (const tk::Widget& card : screen.grid_frame().children()) {
    const auto info = tk::call("grid", "info", card.path()).elements();
    CardView view{};
    // grid info gives a flat list of option and value pairs (-row 1 -column 2 ...), so the loop
    // steps by two and looks one ahead.
    for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
      if (info[i].str() == "-row") view.row = static_cast<int>(info[i + 1].to_int());
      if (info[i].str() == "-column") view.column = static_cast<int>(info[i + 1].to_int());
    }
    EXPECT_EQ(card.cget("-style").str(), "Sidebar.TFrame");
    const auto labels = card.children();
    EXPECT_EQ(labels.size(), 2u);
    view.caption = labels.at(0).cget("-text").str();
    view.value = labels.at(1).cget("-text").str();
    view.colour = labels.at(1).cget("-foreground").str();
    EXPECT_EQ(labels.at(0).cget("-background").str(), styles::SLATE_50);
    EXPECT_EQ(labels.at(1).cget("-background").str(), styles::SLATE_50);
    out.push_back(view);
  }
  return out;
}

TEST(Dashboard, CardsShowTheTotalsInTwoRowsOfThree) {
  struct Case {
    DashboardTotals totals;
    std::vector<std::string> values;
    std::string net_colour;
  };
  // The totals are in card order: customers, invoices, received, due, expenses, net. The net's
  // colour follows the amount as shown: -4.5e-13 is shown as ৳0.00 and stays green, while -0.006
  // rounds to ৳-0.01 and is red.
  const Case cases[] = {
      {{}, {"0", "0", "৳0.00", "৳0.00", "৳0.00", "৳0.00"}, styles::BRAND_GREEN},
      {{12345, 7, 1000, 250.5, 1500, -500},
       {"12345", "7", "৳1,000.00", "৳250.50", "৳1,500.00", "৳-500.00"},
       styles::RED_600},
      {{3, 1234567, 12345, 0, 0.004, 12344.996},
       {"3", "1234567", "৳12,345.00", "৳0.00", "৳0.00", "৳12,345.00"},
       styles::BRAND_GREEN},
      // Paid 1,500.10 + 2,200.20 against one 3,700.30 expense: a net of -4.5e-13 is 0.00, green.
      {{1, 2, 1500.10 + 2200.20, 0, 3700.30, (1500.10 + 2200.20) - 3700.30},
       {"1", "2", "৳3,700.30", "৳0.00", "৳3,700.30", "৳0.00"},
       styles::BRAND_GREEN},
      {{1, 1, 0, 0, 0.006, -0.006}, {"1", "1", "৳0.00", "৳0.00", "৳0.01", "৳-0.01"}, styles::RED_600},
  };
  GuiSession gui;
  styles::apply_theme(tk::root());
  for (const Case& c : cases) {
    DashboardScreen screen(tk::root(), [&] { return c.totals; });
    const auto shown = cards(screen);
    ASSERT_EQ(shown.size(), 6u);
    const char* captions[] = {"Customers",  "Invoices",       "Total Received",
                              "Total Due", "Total Expenses", "Net (Income - Expenses)"};
    const std::string colours[] = {styles::SLATE_900, styles::SLATE_900, styles::BRAND_GREEN,
                                   styles::RED_600,   styles::AMBER_600, c.net_colour};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(captions[i]);
      EXPECT_EQ(shown[i].row, i / 3);
      EXPECT_EQ(shown[i].column, i % 3);
      EXPECT_EQ(shown[i].caption, captions[i]);
      EXPECT_EQ(shown[i].value, c.values[i]);
      EXPECT_EQ(shown[i].colour, colours[i]);
    }
    // Removes this case's widgets from the root before the next case builds its own screen there.
    screen.frame().destroy();
  }
}

// Amounts pulled from the web service are kept as sent; totals of them that overflow are shown
// as an error, never as "৳inf" or "৳-inf".
TEST(Dashboard, TotalsThatAreNotFiniteShowAnError) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  // Each amount fits in a double, but 1e308 + 1.7e308 is above the largest one (about 1.8e308), so
  // the due and the expenses both sum to infinity. Nothing was paid, so the net is 0 minus
  // infinity, and Total Received stays a plain ৳0.00.
  screen_testing::run_sql(
      "INSERT INTO customers (id, customer_code, name, updated_at, dirty) "
      "VALUES ('c1', 'CUS-001', 'করিম', '2026-01-01', 0);"
      "INSERT INTO invoices (id, customer_id, invoice_no, date, amount, paid_amount, due_amount, updated_at, dirty) "
      "VALUES ('b1', 'c1', 'W-1', '2026-03-01', 1e308, 0, 1e308, '2026-03-01', 0),"
      "       ('b2', 'c1', 'W-2', '2026-03-02', 1.7e308, 0, 1.7e308, '2026-03-02', 0);"
      "INSERT INTO expenses (id, date, category, amount, synced) "
      "VALUES ('e1', '2026-03-03', 'Rent', 1e308, 1), ('e2', '2026-03-04', 'Rent', 1.7e308, 1);");
  DashboardScreen screen(tk::root(), app::ui::default_services().totals);
  const auto shown = cards(screen);
  ASSERT_EQ(shown.size(), 6u);
  const std::string error = app::currency::NOT_SHOWABLE_TEXT;
  const std::vector<std::string> expected = {"1", "2", "৳0.00", error, error, error};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(shown[i].value, expected[i]) << shown[i].caption;
}

TEST(Dashboard, RefreshRebuildsFromFreshTotalsAndAFailureLeavesTheGridEmpty) {
  GuiSession gui;
  styles::apply_theme(tk::root());
  int reads = 0;
  bool fail = false;
  // The customer count is the number of reads so far, so the first card tells which read it was
  // built from. Building the screen reads once and the two refreshes once each, which makes 3.
  DashboardScreen screen(tk::root(), [&] {
    ++reads;
    if (fail) throw std::runtime_error("database is locked");
    return DashboardTotals{reads, 0, 0, 0, 0, 0};
  });
  screen.refresh();
  screen.refresh();
  EXPECT_EQ(reads, 3);
  auto shown = cards(screen);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].value, "3");
  // A refresh must not add a second heading.
  EXPECT_EQ(testing_support::find_all_by_text("Dashboard", screen.content()).size(), 1u);

  fail = true;
  // The error reaches the caller, and the cards of the last good read are gone, so old figures
  // cannot pass for current ones.
  EXPECT_THROW(screen.refresh(), std::runtime_error);
  EXPECT_TRUE(screen.grid_frame().children().empty());
}

}  // namespace
