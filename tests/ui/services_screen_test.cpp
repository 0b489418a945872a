// The "Services" tab, driven through its widgets over a fresh database.

#include <gtest/gtest.h>

#include "app/db/database.h"
#include "app/db/repositories/services.h"
#include "app/ui/customer_detail_screen.h"
#include "app/ui/services_screen.h"
#include "screen_fixture.h"
#include "screen_tables.h"
#include "support/gui.h"

namespace {

namespace tk = app::ui::tk;
namespace services_repo = app::services_repo;
using app::ui::ServicesScreen;
using screen_testing::boxes;
using screen_testing::column;
using screen_testing::table_rows;

using Rows = std::vector<std::vector<std::string>>;

// Drives the services tab through its own fields and buttons, then judges each action by three
// things: the message boxes so far, the rows in the services table, and what the widgets still
// show. Saving goes through the two input variables and a button press, so validation, storing and
// the redraw of the list run together. Message boxes add up within a test, so a test clears them
// before it counts afresh.
class ServicesScreenTest : public screen_testing::ScreenTest<ServicesScreen> {
 protected:
  void save(const std::string& name, const std::string& price) {
    screen->name_var().set(name);
    screen->price_var().set(price);
    press("Save Service");
  }
  // Reads hidden services too, as no filter is set. The rowid breaks ties between equal creation
  // times, so the last row is the newest and an index follows the order of creation.
  static std::vector<app::database::Row> all_rows() {
    return app::database::get_connection().query("SELECT * FROM services ORDER BY created_at, rowid");
  }
};

TEST_F(ServicesScreenTest, NameIsTrimmedAndCheckedBeforeThePrice) {
  // Both fields are wrong here, yet one box is expected: a bad name ends the save before the price
  // is judged. Both texts stay as typed, blanks included.
  save("   ", "abc");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Invalid input: Enter a service name."});
  EXPECT_EQ(screen->name_var().get(), "   ");
  EXPECT_EQ(screen->price_var().get(), "abc");

  gui.clear_dialogs();
  save("  কাস্টমস ক্লিয়ারেন্স  ", "");
  EXPECT_TRUE(boxes(gui).empty());
  ASSERT_EQ(all_rows().size(), 1u);
  EXPECT_EQ(all_rows()[0]["name"].as_text(), "কাস্টমস ক্লিয়ারেন্স");
  EXPECT_EQ(screen->name_var().get(), "");
}

TEST_F(ServicesScreenTest, TheBillFormsListEntryIsNoServiceName) {
  // The price is valid, so the name alone causes the refusal, and the blanks around it do not get
  // it past the check.
  save(" + Add new service... ", "10");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{std::string("Invalid input: ") + app::ui::RESERVED_SERVICE_MESSAGE});
  EXPECT_EQ(screen->name_var().get(), " + Add new service... ");
  EXPECT_TRUE(all_rows().empty());
}

TEST_F(ServicesScreenTest, PriceTableBlankZeroNegativeAndRefusals) {
  const std::string refused = "Invalid input: Enter the default price as a number, or leave it blank.";
  const char* too_large = "Invalid input: The default price must not be more than ৳999,999,999.99.";
  // Rounding follows the binary value of the typed figure: 1.005 and 1.115 lie just below the half
  // paisa and give 1.00 and 1.11, while 0.005 lies just above it and gives 0.01.
  const struct {
    const char* typed;
    bool ok;
    std::optional<double> stored;
    const char* shown;  // the listed price; for a refusal its message ("" = not a number)
  } cases[] = {
      {"", true, std::nullopt, "\u2014"},   {"   ", true, std::nullopt, "\u2014"}, {"0", true, 0.0, "৳0.00"},
      {"-50", true, -50.0, "৳-50.00"},      {" 12.5 ", true, 12.5, "৳12.50"},     {"1.005", true, 1.0, "৳1.00"},
      {"1,000", false, {}, ""},             {"৳500", false, {}, ""},              {"500 taka", false, {}, ""},
      {"nan", false, {}, ""},               {"inf", false, {}, ""},               {"1e999", false, {}, ""},
      // Only the bound applies: zero and tiny prices are the user's to give. Every price is
      // kept as its figure shows it, in whole paisa.
      {"999999999.99", true, 999999999.99, "৳999,999,999.99"}, {"0.004", true, 0.0, "৳0.00"},
      {"1.115", true, 1.11, "৳1.11"},       {"0.005", true, 0.01, "৳0.01"},
      {"১২৩৪.৫০", true, 1234.5, "৳1,234.50"}, {"-0", true, -0.0, "৳0.00"},
      {"1000000000.00", false, {}, too_large}, {"-1e20", false, {}, too_large}, {"1e308", false, {}, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    gui.clear_dialogs();
    // The cases share one database and rows pile up, so the count is compared with the one before
    // this save.
    const std::size_t before = all_rows().size();
    save("Service", c.typed);
    if (c.ok) {
      EXPECT_TRUE(boxes(gui).empty());
      ASSERT_EQ(all_rows().size(), before + 1);
      // Negative zero equals zero in this comparison; the shown text is what proves that "-0"
      // loses its sign.
      EXPECT_EQ(all_rows().back()["default_price"].real(), c.stored);
      // Every case saves the same name, so this also needs equal names to be listed in the order
      // they were saved.
      EXPECT_EQ(column(screen->tree(), 1).back(), c.shown);
      EXPECT_EQ(screen->price_var().get(), "");
    } else {
      EXPECT_EQ(boxes(gui), std::vector<std::string>{*c.shown ? std::string(c.shown) : refused});
      EXPECT_EQ(all_rows().size(), before);
      EXPECT_EQ(screen->price_var().get(), c.typed);
      EXPECT_EQ(screen->name_var().get(), "Service");
    }
  }
}

TEST_F(ServicesScreenTest, DuplicatesAreListedAndSearchFiltersAsTyped) {
  save("AWB Charge", "500");
  save("AWB Charge", "500");  // same name again: a second entry
  save("Port Handling", "1200");
  save("বন্দর চার্জ", "750");
  EXPECT_EQ(table_rows(screen->tree()),
            (Rows{{"AWB Charge", "৳500.00"}, {"AWB Charge", "৳500.00"}, {"Port Handling", "৳1,200.00"},
                  {"বন্দর চার্জ", "৳750.00"}}));

  // Lower case finds "AWB Charge", so the search ignores case.
  screen->search_var().set("awb");
  screen->_refresh();
  EXPECT_EQ(column(screen->tree(), 0), (std::vector<std::string>{"AWB Charge", "AWB Charge"}));
  // Trimmed, this would match both "AWB Charge" rows; with its blank it matches none, as the names
  // end at "Charge".
  screen->search_var().set("charge ");  // the trailing blank counts
  screen->_refresh();
  EXPECT_TRUE(table_rows(screen->tree()).empty());
  // A save keeps the search: a new service that does not match is not listed.
  screen->search_var().set("port");
  // No refresh is called after the search text changes, and the table was empty until now, so the
  // row found next shows that saving redraws the list.
  save("Documentation", "");
  EXPECT_EQ(column(screen->tree(), 0), std::vector<std::string>{"Port Handling"});
  EXPECT_EQ(screen->search_var().get(), "port");
}

TEST_F(ServicesScreenTest, RemoveAsksOnceAndHidesOnlyTheTopmostSelectedService) {
  for (const char* name : {"A", "B", "C"}) services_repo::create_service(name, 10.0);
  // The services were created behind the screen's back, so the list must be read again.
  screen->_refresh();

  press("Remove Selected Service");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Select a service: Select a service first."});

  gui.clear_dialogs();
  // Selects C before B: taking the first one given would remove C, taking the topmost removes B.
  screen_testing::select_rows(screen->tree(), {2, 1});
  gui.answer("tk_messageBox", "no");
  press("Remove Selected Service");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Confirm: Remove this service from the catalog?"});
  EXPECT_EQ(column(screen->tree(), 0), (std::vector<std::string>{"A", "B", "C"}));
  // The refused removal leaves both rows selected, and the next press relies on that.
  EXPECT_EQ(tk::strings(screen->tree()("selection")).size(), 2u);

  gui.answer("tk_messageBox", "yes");
  press("Remove Selected Service");
  EXPECT_EQ(column(screen->tree(), 0), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(all_rows().size(), 3u);  // hidden, not deleted
  // Index 1 is B in order of creation.
  EXPECT_EQ(all_rows()[1]["is_active"].as_int(), 0);
}

TEST_F(ServicesScreenTest, StoreErrorOnSaveIsShownAndKeepsWhatWasTyped) {
  // The trigger makes the insert itself fail, so a valid name and price pass the checks and the
  // error comes from the database.
  app::database::get_connection().execute(
      "CREATE TRIGGER no_insert BEFORE INSERT ON services BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  save("Port Handling", "1200");
  // Runs pending events first, so that a box opened late is counted too.
  testing_support::pump();
  const auto shown = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].option("message").find("disk is full"), std::string::npos);
  EXPECT_EQ(screen->name_var().get(), "Port Handling");
  EXPECT_EQ(screen->price_var().get(), "1200");
}

}  // namespace
