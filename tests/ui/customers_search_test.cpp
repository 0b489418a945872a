// The customer search with tens of thousands of customers: held keys never queue work, the
// window keeps answering, and the list ends up showing exactly what the search text finds.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "customers_fixture.h"

namespace {

using namespace customers_ui;
using Clock = std::chrono::steady_clock;

// Customers number `from` up to `to` (below 50,000) with distinct names in an order unlike
// their codes, written in one transaction; every third has a bill with a due.
void add_many_customers(app::database::Connection& conn, int from, int to) {
  conn.execute("BEGIN");
  for (int c = from; c < to; ++c) {
    char code[16];
    std::snprintf(code, sizeof code, "CUS-%05d", c + 1);
    conn.execute("INSERT INTO customers (id, customer_code, name, mobile, dirty) VALUES (?, ?, ?, ?, 0)",
                 {"c" + std::to_string(c), code, "গ্রাহক Customer " + std::to_string(c * 7919 % 50000),
                  "017" + std::to_string(10000000 + c)});
    if (c % 3 == 0) {
      conn.execute("INSERT INTO invoices (id, customer_id, invoice_no, date, amount, paid_amount, due_amount, dirty) "
                   "VALUES (?, ?, ?, '2025-01-01', 100, 40, 60, 0)",
                   {"i" + std::to_string(c), "c" + std::to_string(c), "INV-" + std::to_string(c)});
    }
  }
  conn.execute("COMMIT");
}

// The ids of the customers `search` finds, in name order, asked of SQLite directly.
std::vector<std::string> expected_ids(app::database::Connection& conn, const std::string& search) {
  std::vector<std::string> ids;
  const std::string pattern = "%" + search + "%";
  for (const auto& row : conn.query("SELECT id FROM customers WHERE name LIKE ?1 OR customer_code LIKE ?1 "
                                    "OR mobile LIKE ?1 ORDER BY name",
                                    {pattern})) {
    ids.push_back(*row.text("id"));
  }
  return ids;
}

class CustomerSearch : public CustomersUiTest {
 protected:
  // The customer ids of the table, top to bottom.
  std::vector<std::string> shown_ids() {
    std::vector<std::string> ids;
    for (const std::string& item : items(screen().tree())) ids.push_back(screen().row_ids().at(item));
    return ids;
  }

  // Runs the event loop until `until`, as the window would between two key events.
  static void run_loop_until(Clock::time_point until) {
    while (Clock::now() < until) {
      testing_support::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // A held key: `repeats` press-and-release pairs `every` apart, each handled as the window
  // handles it, while a probe measures how long the window takes to answer.
  std::chrono::milliseconds hold_key(const tk::Widget& entry, const char* keysym, int repeats,
                                     std::chrono::milliseconds every) {
    const testing_support::AnswerProbe probe;
    auto next = Clock::now();
    for (int i = 0; i < repeats; ++i) {
      tk::call("event", "generate", entry.path(), "<KeyPress>", "-keysym", keysym);
      tk::call("event", "generate", entry.path(), "<KeyRelease>", "-keysym", keysym);
      next += every;
      run_loop_until(next);
    }
    settle();
    testing_support::pump();
    return probe.report(std::string("held ") + keysym + " over " + std::to_string(items(screen().tree()).size()) +
                        " customers");
  }
};

// A long search text (it finds nobody) is deleted by a held BackSpace: every key changes the
// text until it is empty, and the keys after that change nothing. At 20,000 and 50,000
// customers the window answers throughout and the list ends with everybody, in name order.
TEST_F(CustomerSearch, HeldBackSpaceKeepsTheWindowAnsweringAndEndsOnTheLatestText) {
  int stored = 0;
  for (const int count : {20000, 50000}) {
    SCOPED_TRACE(count);
    add_many_customers(db(), stored, count);
    stored = count;
    auto& s = screen();
    const tk::Widget entry = search_entry();
    tk::call("focus", "-force", entry.path());
    s.search_var.set(std::string(250, 'z'));
    entry("icursor", "end");
    s._refresh_list();
    settle();
    ASSERT_TRUE(items(s.tree()).empty());

    const auto worst = hold_key(entry, "BackSpace", 500, std::chrono::milliseconds(12));
    EXPECT_LT(worst, std::chrono::milliseconds(200));
    EXPECT_EQ(s.search_var.get(), "");
    EXPECT_EQ(shown_ids(), expected_ids(db(), ""));
  }
}

// Keys that leave the text as it is start nothing: a customer added behind the list's back
// stays unseen until the text changes; a changed text shows what it finds, dues in red.
TEST_F(CustomerSearch, AKeyThatChangesNothingDoesNothing) {
  add_many_customers(db(), 0, 1000);
  auto& s = screen();
  settle();
  ASSERT_EQ(items(s.tree()).size(), 1000u);
  const std::string added = add_customer("NEW-1", "Nadia Customer");

  const tk::Widget entry = search_entry();
  tk::call("focus", "-force", entry.path());
  for (const char* keysym : {"Left", "Right", "End", "BackSpace", "Shift_L"}) {
    tk::call("event", "generate", entry.path(), "<KeyPress>", "-keysym", keysym);
    tk::call("event", "generate", entry.path(), "<KeyRelease>", "-keysym", keysym);
    EXPECT_FALSE(s.list_loading()) << keysym;
  }
  testing_support::pump();
  EXPECT_EQ(items(s.tree()).size(), 1000u);
  s.search_var.set("Nadia");  // typed without a key event: the next key sees the change
  tk::call("event", "generate", entry.path(), "<KeyRelease>", "-keysym", "a");
  settle();
  EXPECT_EQ(shown_ids(), std::vector<std::string>{added});

  testing_support::type_into(entry, "Customer 1");
  settle();
  const std::vector<std::string> ids = shown_ids();
  EXPECT_EQ(ids, expected_ids(db(), "Customer 1"));
  EXPECT_GT(ids.size(), app::ui::TableFiller::FIRST_ROWS);  // filled in slices too
  for (const std::string& item : items(s.tree())) {
    const std::string id = s.row_ids().at(item);
    const bool due = id != added && std::stoi(id.substr(1)) % 3 == 0;
    EXPECT_EQ(item_tags(s.tree(), item), due ? std::vector<std::string>{"has_due"} : std::vector<std::string>{})
        << id;
  }
}

}  // namespace
