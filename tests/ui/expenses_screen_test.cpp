// The "Daily Expenses" tab, driven through its widgets over a fresh database.

#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/config.h"

#include "app/db/database.h"
#include "app/db/repositories/expense_categories.h"
#include "app/db/repositories/expenses.h"
#include "app/ui/expenses_screen.h"
#include "app/utils/dates.h"
#include "screen_fixture.h"
#include "screen_tables.h"
#include "support/file_size_limit.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace {

namespace tk = app::ui::tk;
namespace expenses_repo = app::expenses_repo;
using app::ui::ADD_NEW_CATEGORY;
using app::ui::ExpensesScreen;
using screen_testing::boxes;
using screen_testing::column;
using screen_testing::table_rows;

// Drives the expenses screen as a clerk would, by filling the form's variables, pressing its
// buttons and answering its dialogs, then compares three things: the message boxes, the rows in
// the database and the rows in the table. The fixture's helpers cover the form and the category
// list. The first tests take the form, the categories, the search and the delete through normal
// and refused input. The last three make the store fail by triggers, by another process's lock and
// by a file size limit, and check that the typed text survives. Rows a test writes through the
// repository appear in the table only after _refresh().
const std::vector<std::string> kDefaults = {"Advertising/Marketing",
                                            "Customs/Duty",
                                            "Fuel/Transport",
                                            "Office Expenses",
                                            "Office Rent",
                                            "Other",
                                            "Repairs/Maintenance",
                                            "Salaries",
                                            "Utility Bills (Electricity/Water/Internet)",
                                            "Warehouse Rent"};

// The form's helpers. Reading the combobox's own -values checks what the clerk can pick, not what
// the repository holds.
class ExpensesScreenTest : public screen_testing::ScreenTest<ExpensesScreen> {
 protected:
  std::vector<std::string> combo_values() const { return tk::strings(screen->category_combo().cget("-values")); }
  // Setting the variable alone does not tell the combobox's handler anything; Tk sends
  // <<ComboboxSelected>> only when a user picks from the list, so it is generated here.
  void choose_category(const std::string& name) {
    screen->category_var().set(name);
    testing_support::generate(screen->category_combo(), "<<ComboboxSelected>>");
  }
  // Overwrites all four fields, so a note left from an earlier call is cleared when none is given.
  // It sends no <<ComboboxSelected>>, which lets a test put the add entry in the field as the
  // category to be saved.
  void fill(const std::string& date, const std::string& category, const std::string& amount,
            const std::string& note = "") {
    screen->date_var().set(date);
    screen->category_var().set(category);
    screen->amount_var().set(amount);
    screen->note_var().set(note);
  }
  static std::vector<app::database::Row> stored() { return expenses_repo::list_all(); }
  // After a failed Save of fill("2026-03-05", "Salaries", "75", "চা-নাস্তা").
  void expect_form_kept_and_nothing_stored() const {
    EXPECT_EQ(screen->date_var().get(), "2026-03-05");
    EXPECT_EQ(screen->amount_var().get(), "75");
    EXPECT_EQ(screen->note_var().get(), "চা-নাস্তা");
    EXPECT_TRUE(stored().empty());
  }
};

TEST_F(ExpensesScreenTest, StartsWithTodayTheSeededCategoriesAndTheAddEntryLast) {
  auto expected = kDefaults;
  expected.push_back(ADD_NEW_CATEGORY);
  EXPECT_EQ(combo_values(), expected);
  EXPECT_EQ(screen->category_var().get(), "Advertising/Marketing");
  // Ten characters is the length of YYYY-MM-DD; comparing with today's date itself could fail if
  // midnight passed during the test.
  EXPECT_EQ(screen->date_var().get().size(), 10u);
  // Read-only means the clerk can pick a category but not type one into the field.
  EXPECT_EQ(screen->category_combo().cget("-state").str(), "readonly");
  EXPECT_TRUE(table_rows(screen->tree()).empty());
}

TEST_F(ExpensesScreenTest, AmountIsCheckedAfterDateAndCategoryAndOnlyFiniteAmountsAboveZeroAreStored) {
  const std::string as_number = "Invalid input: Enter the amount as a number.";
  const std::string missing = "Invalid input: Enter an amount.";
  const std::string too_large = "Invalid input: The amount must not be more than ৳999,999,999.99.";
  const std::string too_small = "Invalid input: The amount must be at least ৳0.01.";
  // An empty field, zero and negatives count as no amount, while blanks, a comma or a currency
  // sign are not a number. 1e999 overflows a double and is refused like inf. Amounts are rounded
  // to two places before the lower bound counts: 0.004 becomes 0.00 and is too small, 0.005
  // becomes 0.01 and is stored. 1.115 becomes 1.11 because the nearest double lies just below it.
  // Bengali digits are accepted.
  const struct {
    const char* typed;
    std::string message;  // empty: stored
    double stored = 0;
  } cases[] = {
      {"", missing},        {"   ", as_number},  {"abc", as_number}, {"1,500", as_number},
      {"\u09F3500", as_number}, {"nan", as_number}, {"inf", as_number}, {"-Infinity", as_number},
      {"1e999", as_number}, {"0", missing},      {"-5", missing},     {" 12.5 ", "", 12.5},
      // One bound for every amount; nothing that would be stored as ৳0.00.
      {"1000000000.00", too_large}, {"1e20", too_large}, {"1e308", too_large},
      {"0.004", too_small}, {"1e-300", too_small}, {"-0", missing},
      {"999999999.99", "", 999999999.99}, {"0.005", "", 0.01}, {"1.115", "", 1.11}, {"১২৩৪.৫০", "", 1234.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    gui.clear_dialogs();
    // Saved rows stay in the database from case to case, so each case compares with the count just
    // before its own Save.
    const std::size_t before = stored().size();
    fill("2026-03-05", "Salaries", c.typed, "note");
    press("Save Expense");
    if (c.message.empty()) {
      EXPECT_TRUE(boxes(gui).empty());
      ASSERT_EQ(stored().size(), before + 1);
      // All these rows have the same date, so this relies on the list putting the latest saved
      // first among equal dates.
      EXPECT_EQ(stored().front()["amount"].as_real(), c.stored);
    } else {
      EXPECT_EQ(boxes(gui), std::vector<std::string>{c.message});
      EXPECT_EQ(stored().size(), before);
      EXPECT_EQ(screen->amount_var().get(), c.typed);  // nothing typed is lost
      EXPECT_EQ(screen->note_var().get(), "note");
    }
  }

  // The empty date is reported first, even with the category and amount wrong too.
  gui.clear_dialogs();
  // The boxes are not cleared between these three saves, so the list below also gives their order.
  // The add entry left in the field counts as no category, just as an empty one does, and the bad
  // amount is never reached.
  fill("  ", ADD_NEW_CATEGORY, "abc");
  press("Save Expense");
  fill("2026-03-05", ADD_NEW_CATEGORY, "abc");
  press("Save Expense");
  fill("2026-03-05", "", "abc");
  press("Save Expense");
  EXPECT_EQ(boxes(gui), (std::vector<std::string>{"Invalid input: Enter a date.", "Invalid input: Choose a category.",
                                                   "Invalid input: Choose a category."}));

  // A date that is not a real one in an accepted form comes next, and stays as typed.
  for (const char* date : {"31/02/2026", "2026-3-5x", "March 5, 2026"}) {
    gui.clear_dialogs();
    // The category and the amount are wrong here too, so a single box about the date shows that it
    // is checked before both.
    fill(date, ADD_NEW_CATEGORY, "abc");
    press("Save Expense");
    EXPECT_EQ(boxes(gui), std::vector<std::string>{std::string("Invalid input: ") + app::dates::INVALID_DATE_MESSAGE});
    EXPECT_EQ(screen->date_var().get(), date);
  }
}

TEST_F(ExpensesScreenTest, SaveStoresTheTrimmedTextsClearsOnlyAmountAndNotesAndLists) {
  fill("  31/12/2024 ", "Office Rent", "1500", "   ");
  press("Save Expense");
  fill("2025-01-02", "Office Rent", "250.5", "  অফিস ভাড়া, জানুয়ারি  ");
  press("Save Expense");
  EXPECT_TRUE(boxes(gui).empty());
  EXPECT_EQ(screen->amount_var().get(), "");
  EXPECT_EQ(screen->note_var().get(), "");
  EXPECT_EQ(screen->date_var().get(), "2025-01-02");
  EXPECT_EQ(screen->category_var().get(), "Office Rent");

  // Newest date first: the second expense saved is rows[0] and the first is rows[1].
  const auto rows = stored();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["note"].as_text(), "অফিস ভাড়া, জানুয়ারি");
  EXPECT_EQ(rows[1]["date"].as_text(), "2024-12-31");  // typed day first, stored so it sorts
  // A note of blanks only is stored as NULL, not as an empty text; the table below shows it as an
  // empty cell.
  EXPECT_TRUE(rows[1]["note"].is_null());
  EXPECT_EQ(rows[1]["synced"].as_int(), 0);
  EXPECT_EQ(table_rows(screen->tree()),
            (std::vector<std::vector<std::string>>{{"2025-01-02", "Office Rent", "৳250.50", "অফিস ভাড়া, জানুয়ারি"},
                                                   {"2024-12-31", "Office Rent", "৳1,500.00", ""}}));
}

TEST_F(ExpensesScreenTest, NewCategoryPromptAddsOnOkAndFallsBackToTheFirstNameOnBlankOrCancel) {
  choose_category("Salaries");
  // OK with a new name (trimmed), OK with an existing name, OK with blanks, Cancel.
  gui.answer_prompt("  যাতায়াত খরচ ");
  choose_category(ADD_NEW_CATEGORY);
  const auto prompts = gui.dialogs_of("askstring");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].option("title"), "New Category");
  EXPECT_EQ(prompts[0].option("prompt"), "Enter the new expense category name:");
  EXPECT_EQ(screen->category_var().get(), "যাতায়াত খরচ");
  // The new name goes after the ten defaults and before the add entry. Bengali letters come after
  // Latin ones in UTF-8, so this place fits a list in byte order as well as one that appends.
  auto expected = kDefaults;
  expected.push_back("যাতায়াত খরচ");
  expected.push_back(ADD_NEW_CATEGORY);
  EXPECT_EQ(combo_values(), expected);

  // A name that exists is selected and not added again, so the list stays the same.
  gui.answer_prompt("Salaries");
  choose_category(ADD_NEW_CATEGORY);
  EXPECT_EQ(screen->category_var().get(), "Salaries");
  EXPECT_EQ(combo_values(), expected);

  for (const std::optional<std::string>& answer : {std::optional<std::string>("   "), std::optional<std::string>()}) {
    // Starts from Salaries so that the fallback shows: blanks or Cancel lead to the first name in
    // the list, not back to the earlier choice.
    choose_category("Salaries");
    gui.answer_prompt(answer);
    choose_category(ADD_NEW_CATEGORY);
    EXPECT_EQ(screen->category_var().get(), "Advertising/Marketing");
    EXPECT_EQ(combo_values(), expected);
  }
  // The ten defaults and the one name added above; the existing name, the blanks and the Cancel
  // added nothing.
  EXPECT_EQ(app::expense_categories_repo::list_active().size(), 11u);
  EXPECT_TRUE(boxes(gui).empty());

  // The list's own entry as a name would shadow it and could never be chosen: refused.
  choose_category("Salaries");
  gui.answer_prompt("  + Add new category... ");
  choose_category(ADD_NEW_CATEGORY);
  EXPECT_EQ(boxes(gui), std::vector<std::string>{std::string("Invalid input: ") + app::ui::RESERVED_CATEGORY_MESSAGE});
  EXPECT_EQ(screen->category_var().get(), "Advertising/Marketing");
  EXPECT_EQ(combo_values(), expected);
  EXPECT_EQ(app::expense_categories_repo::list_active().size(), 11u);
}

TEST_F(ExpensesScreenTest, SearchMatchesCategoryNoteAndDateAsTypedWithWildcards) {
  expenses_repo::create_expense("2024-05-01", "Office Rent", 100);
  expenses_repo::create_expense("2024-05-02", "Warehouse Rent", 200);
  expenses_repo::create_expense("2024-06-01", "Other", 300, std::string("CURRENT bill"));
  expenses_repo::create_expense("2024-06-02", "Salaries", 400, std::string("রহিম"));
  screen->_refresh();
  ASSERT_EQ(table_rows(screen->tree()).size(), 4u);

  // Finds the search field by the variable it is bound to, since the form has other entries of the
  // same class. Throwing when there is none stops the test here with a clear reason.
  const auto entry = [&] {
    for (const tk::Widget& w : testing_support::descendants(screen->content())) {
      if (testing_support::widget_class(w) == "TEntry" && w.cget("-textvariable").str() == screen->search_var().name()) {
        return w;
      }
    }
    throw std::runtime_error("no search entry");
  }();
  // Key events go to the focus window, as they do for the clerk typing in the entry.
  screen->frame().pack("-fill", "both", "-expand", 1);
  testing_support::pump();
  tk::call("focus", "-force", entry.path());
  // The search ignores case and looks inside words, so rent also finds the note with CURRENT. %
  // works as a wildcard and finds all four. A single space is not trimmed away: it finds the three
  // rows with a space in the category or note and leaves out Salaries with its one-word note.
  const struct {
    const char* search;
    std::vector<std::string> dates;
  } cases[] = {
      {"rent", {"2024-06-01", "2024-05-02", "2024-05-01"}},
      {"%", {"2024-06-02", "2024-06-01", "2024-05-02", "2024-05-01"}},
      {"2024-05", {"2024-05-02", "2024-05-01"}},
      {"রহিম", {"2024-06-02"}},
      {" ", {"2024-06-01", "2024-05-02", "2024-05-01"}},
      {"", {"2024-06-02", "2024-06-01", "2024-05-02", "2024-05-01"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    testing_support::type_into(entry, c.search);
    EXPECT_EQ(column(screen->tree(), 0), c.dates);
  }

  // A saved expense that does not match the search is not listed.
  testing_support::type_into(entry, "rent");
  fill("2024-07-01", "Salaries", "50");
  press("Save Expense");
  EXPECT_EQ(table_rows(screen->tree()).size(), 3u);
}

TEST_F(ExpensesScreenTest, DeleteAsksOnceAndRemovesOnlyTheTopmostSelectedExpense) {
  for (int day = 1; day <= 3; ++day) expenses_repo::create_expense("2024-05-0" + std::to_string(day), "Other", day);
  screen->_refresh();

  press("Delete Selected Expense");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Select an expense: Select an expense first."});

  gui.clear_dialogs();
  // The rows run from 05-03 down to 05-01, so 2 and 1 are 05-01 and 05-02. Row 1 is the higher
  // one, so 05-02 is deleted although row 2 is named first.
  screen_testing::select_rows(screen->tree(), {2, 1});
  gui.answer("tk_messageBox", "no");
  press("Delete Selected Expense");
  EXPECT_EQ(boxes(gui), std::vector<std::string>{"Confirm: Delete this expense?"});
  EXPECT_EQ(stored().size(), 3u);

  // The rows are not selected again, so this also shows that answering no leaves the selection as
  // it was.
  gui.answer("tk_messageBox", "yes");
  press("Delete Selected Expense");
  EXPECT_EQ(column(screen->tree(), 0), (std::vector<std::string>{"2024-05-03", "2024-05-01"}));
  EXPECT_EQ(stored().size(), 2u);
}

TEST_F(ExpensesScreenTest, StoreErrorsAreShownAndKeepWhatWasTyped) {
  expenses_repo::create_expense("2024-05-01", "Other", 10);
  screen->_refresh();
  auto& db = app::database::get_connection();
  // RAISE(ABORT) makes the statement fail with the given text and undoes what it did. The triggers
  // come after the expense above is created, since no_insert would refuse that one too.
  db.execute("CREATE TRIGGER no_insert BEFORE INSERT ON expenses BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  db.execute("CREATE TRIGGER no_delete BEFORE DELETE ON expenses BEGIN SELECT RAISE(ABORT, 'database is locked'); END");

  fill("2026-03-05", "Salaries", "75", "চা-নাস্তা");
  press("Save Expense");
  testing_support::pump();
  auto shown = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].option("icon"), "error");
  EXPECT_NE(shown[0].option("message").find("disk I/O error"), std::string::npos);
  EXPECT_EQ(screen->amount_var().get(), "75");
  EXPECT_EQ(screen->note_var().get(), "চা-নাস্তা");

  gui.clear_dialogs();
  screen_testing::select_rows(screen->tree(), {0});
  gui.answer("tk_messageBox", "yes");
  press("Delete Selected Expense");
  testing_support::pump();
  shown = gui.dialogs_of("tk_messageBox");
  // The first box is the question before the delete, the second is the error; the row is still
  // listed.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[1].option("message").find("database is locked"), std::string::npos);
  EXPECT_EQ(table_rows(screen->tree()).size(), 1u);
}

TEST_F(ExpensesScreenTest, ADatabaseHeldByAnotherProgramSaysSoPromptlyAndKeepsWhatWasTyped) {
  // Another program (the sqlite3 shell) holds the database's write lock until told to stop.
  const std::filesystem::path db_file = app::config::get_db_path();
  const std::filesystem::path release = gui.data_dir() / "release";
  // EXCLUSIVE takes the lock at once rather than at the first write. The SELECT prints its word
  // only after that, which is the signal the test waits for. There is no COMMIT, so the insert is
  // rolled back when the shell ends.
  const std::string script = "BEGIN EXCLUSIVE; INSERT INTO app_config VALUES ('held', 'yes'); SELECT 'locked';";
  // The loop keeps sqlite3's input open after the script has been sent, and with it the
  // transaction. Once the release file exists the loop ends, sqlite3 reads the end of its input,
  // exits and lets go of the lock.
  FILE* holder = ::popen(("(printf '%s\\n' " + testing_support::shell_quote(script) +
                          "; while [ ! -e " + testing_support::shell_quote(release.string()) +
                          " ]; do sleep 0.05; done) | sqlite3 " + testing_support::shell_quote(db_file.string()))
                             .c_str(),
                         "r");
  ASSERT_NE(holder, nullptr);
  char line[64] = {};
  // Blocks until the lock is held, so the Save below cannot run ahead of it. If sqlite3 cannot be
  // started, the pipe closes without a line and the test stops here.
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  EXPECT_EQ(std::string(line), "locked\n");

  fill("2026-03-05", "Salaries", "75", "চা-নাস্তা");
  // The window's own time: SQLite's waits for the lock count, a loaded machine's queue for a
  // CPU after each of them does not.
  const testing_support::OwnTime begun;
  press("Save Expense");
  testing_support::pump();
  const auto took = begun.elapsed();
  std::printf("[ figures  ] a save against a held database: %lld ms (%lld ms on the clock)\n",
              static_cast<long long>(took.count()), static_cast<long long>(begun.wall().count()));
  // Lets the holder go before the assertions below, so that one that fails does not leave it
  // waiting. pclose then waits for it to exit, so the lock is gone by the second Save.
  std::ofstream(release) << "go";
  ::pclose(holder);

  const auto shown = gui.dialogs_of("tk_messageBox");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].option("icon"), "error");
  EXPECT_EQ(shown[0].option("message"), "The database is in use by another program. Close it and try again.");
  // Room for one full wait for the lock and 700 ms for all the rest.
  EXPECT_LT(took, std::chrono::milliseconds(app::database::BUSY_TIMEOUT_MS + 700));
  expect_form_kept_and_nothing_stored();

  // Once the other program has let go, the same Save goes through.
  press("Save Expense");
  // The form is not filled again: the kept text alone is enough for the second Save.
  EXPECT_EQ(stored().size(), 1u);
}

// A limit on the size of files lowered while the window is open (a parent's prlimit): the save
// it stops says so, not only "disk I/O error", the form keeps what was typed and nothing is
// stored; once the limit is raised the same Save goes through.
TEST_F(ExpensesScreenTest, ASaveStoppedByTheFileSizeLimitSaysSoAndKeepsWhatWasTyped) {
  fill("2026-03-05", "Salaries", "75", "চা-নাস্তা");
  {
    // 8 * 1024 bytes is the 8 KB named in the message. The block ends the limit right after the
    // failed Save, so the dialog is handled and the second Save runs without it.
    const testing_support::ScopedFileSizeLimit limited(8 * 1024);
    press("Save Expense");
  }
  testing_support::pump();

  // Exactly one box: the explanation is part of the error's own text, not a second message.
  EXPECT_EQ(boxes(gui), std::vector<std::string>{
                            "Error: disk I/O error: a limit on the size of files (8 KB, ulimit -f) stopped the write, "
                            "and nothing of it was saved"});
  expect_form_kept_and_nothing_stored();

  press("Save Expense");
  // One row, not two: the stopped Save left nothing behind that the repeated one would add to.
  EXPECT_EQ(stored().size(), 1u);
}

}  // namespace
