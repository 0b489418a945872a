// The customer search with tens of thousands of customers: held keys never queue work, the
// window keeps answering, and the list ends up showing exactly what the search text finds.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/app_services.h"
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

// Watches the customer list's query (the statement that groups customers with their bills) on
// every SQLite connection opened while it lives, as the list's workers each open their own:
// the search texts asked, in order, and how many of those queries ran at once. The query for
// `held` waits at its start until release(), as a slow query over a large office would.
class ListQueryWatch {
 public:
  explicit ListQueryWatch(std::string held) : held_(std::move(held)) {
    const std::lock_guard<std::mutex> lock(mutex());
    current() = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ListQueryWatch::on_open));
  }
  ~ListQueryWatch() {
    release();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ListQueryWatch::on_open));
    const std::lock_guard<std::mutex> lock(mutex());
    current() = nullptr;
  }
  ListQueryWatch(const ListQueryWatch&) = delete;
  ListQueryWatch& operator=(const ListQueryWatch&) = delete;

  // True once the query for `held` has started (and waits), within `limit`.
  bool wait_until_held(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex());
    return changed_.wait_for(lock, limit, [&] { return holding_; });
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex());
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> asked() const {
    const std::lock_guard<std::mutex> lock(mutex());
    return asked_;
  }
  std::size_t most_at_once() const {
    const std::lock_guard<std::mutex> lock(mutex());
    return most_at_once_;
  }

 private:
  // One lock for the watch and the connections' callbacks, which may outlive it.
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static ListQueryWatch*& current() {
    static ListQueryWatch* watch = nullptr;
    return watch;
  }

  static int on_open(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &ListQueryWatch::on_trace, nullptr);
    return SQLITE_OK;
  }

  // The search text of a list query ("" for the whole list), from its bound LIKE pattern.
  static std::string search_of(sqlite3_stmt* stmt) {
    char* sql = sqlite3_expanded_sql(stmt);
    std::string text = sql != nullptr ? sql : "";
    sqlite3_free(sql);
    const std::size_t from = text.find("LIKE '%");
    if (from == std::string::npos) return "";
    const std::size_t begin = from + 7;
    return text.substr(begin, text.find("%'", begin) - begin);
  }

  static int on_trace(unsigned type, void*, void* p, void* x) {
    auto* stmt = static_cast<sqlite3_stmt*>(p);
    if (type == SQLITE_TRACE_STMT) {
      const char* sql = static_cast<const char*>(x);
      if (std::strstr(sql, "FROM customers c") == nullptr || std::strstr(sql, "GROUP BY") == nullptr) return 0;
      const std::string search = search_of(stmt);
      std::unique_lock<std::mutex> lock(mutex());
      ListQueryWatch* watch = current();
      if (watch == nullptr || !watch->running_.insert(stmt).second) return 0;
      watch->asked_.push_back(search);
      watch->most_at_once_ = std::max(watch->most_at_once_, watch->running_.size());
      if (search == watch->held_ && !watch->released_) {
        watch->holding_ = true;
        watch->changed_.notify_all();
        // Bounded, so that a failing test ends.
        watch->changed_.wait_for(lock, std::chrono::seconds(60), [&] { return current() != watch || watch->released_; });
      }
    } else if (type == SQLITE_TRACE_PROFILE) {
      const std::lock_guard<std::mutex> lock(mutex());
      if (ListQueryWatch* watch = current()) watch->running_.erase(stmt);
    }
    return 0;
  }

  const std::string held_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::set<sqlite3_stmt*> running_;
  std::vector<std::string> asked_;
  std::size_t most_at_once_ = 0;
};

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

    // Reloading the list on the window's thread at each key, the text changed or not, held
    // the window 45 s at 20,000 customers here (15 s of its own at a load of 65 on 8 cores);
    // the probe leaves out a loaded machine's queue for a CPU, and the window answered within
    // 720 ms of its own at a load of 90 (waits for the X server and the disk still count).
    const auto worst = hold_key(entry, "BackSpace", 500, std::chrono::milliseconds(12));
    EXPECT_LT(worst, std::chrono::milliseconds(2500));
    EXPECT_EQ(s.search_var.get(), "");
    EXPECT_EQ(shown_ids(), expected_ids(db(), ""));
  }
}

// Keys typed while the list's query runs start no query of their own: once it ends, its rows
// are dropped unseen and one query runs, for the text of that moment. Queries started for every
// key ran side by side, and the one that ended last filled the list, whatever its text.
TEST_F(CustomerSearch, KeysTypedWhileAQueryRunsWaitForItAndTheLatestTextIsAskedOnce) {
  ListQueryWatch watch("Ra");
  add_customer("C-1", "Rahim Traders");
  const std::string steel = add_customer("C-2", "Rahim Steel");
  add_customer("C-3", "Karim Foods");
  auto& s = screen();
  const tk::Widget entry = search_entry();
  tk::call("focus", "-force", entry.path());
  const auto type = [&](const std::string& text) {
    s.search_var.set(text);
    tk::call("event", "generate", entry.path(), "<KeyRelease>", "-keysym", "a");
    testing_support::pump();
  };
  type("Ra");
  ASSERT_TRUE(watch.wait_until_held(std::chrono::seconds(30)));
  type("Rah");
  type("Rahim S");
  // Room for a query started by these keys to run while the first one waits.
  run_loop_until(Clock::now() + std::chrono::milliseconds(300));
  watch.release();
  settle();
  ASSERT_TRUE(testing_support::pump_until([] { return app::ui::workers_running() == 0; }, std::chrono::seconds(30)));
  testing_support::pump();

  EXPECT_EQ(watch.asked(), (std::vector<std::string>{"", "Ra", "Rahim S"}));
  EXPECT_EQ(watch.most_at_once(), 1u);
  EXPECT_EQ(shown_ids(), std::vector<std::string>{steel});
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
