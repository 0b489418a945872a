// What the office feels with a large database (10,000 customers, 100,000 bills): a reload of
// the customer list, and a customer file with 300 bills opens. The figures are printed. The
// work per row is counted, not timed: SQL statements, the Tcl commands the window's thread
// runs and the items the table walks past to place its rows. An indexed query or a few Tcl
// calls per row cost too little to tell by time, and the window's CPU time is not steady on a
// loaded machine or under a sanitizer (a reload's, 70-90 ms here, came to 1.6 s under
// ThreadSanitizer on a busy machine).

#include <sqlite3.h>
#include <tcl.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ui/customer_detail_screen.h"
#include "app/ui/tk/interp.h"
#include "customers_fixture.h"

namespace {

using namespace customers_ui;
using Clock = std::chrono::steady_clock;

// Wall time and this thread's CPU time of one run of `work`, in milliseconds (the CPU time
// tells the work apart from waiting for a core on a loaded machine).
struct Timing {
  double wall = 0;
  double cpu = 0;
};

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The best of three runs.
template <typename F>
Timing best_of_three(F&& work) {
  Timing best{1e9, 1e9};
  for (int run = 0; run < 3; ++run) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    work();
    best.wall = std::min(best.wall, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    best.cpu = std::min(best.cpu, thread_cpu_ms() - cpu_start);
  }
  return best;
}

// The statements SQLite runs on this thread's connections (its reading connection and the
// writer) while this lives.
class Statements {
 public:
  Statements()
      : connections_{app::database::reading_connection().handle(), app::database::get_connection().handle()} {
    for (sqlite3* c : connections_) sqlite3_trace_v2(c, SQLITE_TRACE_STMT, &Statements::on_statement, this);
  }
  ~Statements() {
    for (sqlite3* c : connections_) sqlite3_trace_v2(c, 0, nullptr, nullptr);
  }
  Statements(const Statements&) = delete;
  Statements& operator=(const Statements&) = delete;

  int seen() const { return seen_; }

 private:
  static int on_statement(unsigned, void* self, void*, void*) {
    ++static_cast<Statements*>(self)->seen_;
    return 0;
  }

  sqlite3* connections_[2];
  std::atomic<int> seen_{0};
};

template <typename F>
int statements_of(F&& work) {
  const Statements statements;
  work();
  return statements.seen();
}

// The Tcl commands the window's thread runs while this lives (every command at every level,
// not inlined into bytecode), and how far the inserts into `tree` walk its list of top-level
// items: Tk finds an insert's position by walking from the first item, so an index of n walks
// n items and "end" all of them (counted as `listed`, the rows of the list).
class TclWork {
 public:
  TclWork(std::string tree, long long listed) : tree_(std::move(tree)), listed_(listed) {
    trace_ = Tcl_CreateObjTrace(tk::interp(), 0, 0, &TclWork::on_command, this, nullptr);
  }
  ~TclWork() { Tcl_DeleteTrace(tk::interp(), trace_); }
  TclWork(const TclWork&) = delete;
  TclWork& operator=(const TclWork&) = delete;

  long long commands() const { return commands_; }
  long long walked() const { return walked_; }

 private:
  static int on_command(ClientData self_data, Tcl_Interp*, int, const char*, Tcl_Command, int objc,
                        Tcl_Obj* const objv[]) {
    auto* self = static_cast<TclWork*>(self_data);
    ++self->commands_;
    // <tree> insert <parent> <index> ...
    if (objc >= 4 && self->tree_ == Tcl_GetString(objv[0]) && std::strcmp(Tcl_GetString(objv[1]), "insert") == 0) {
      int index = 0;
      self->walked_ += Tcl_GetIntFromObj(nullptr, objv[3], &index) == TCL_OK ? index : self->listed_;
    }
    return TCL_OK;
  }

  std::string tree_;
  long long listed_;
  Tcl_Trace trace_ = nullptr;
  long long commands_ = 0;
  long long walked_ = 0;
};

struct Work {
  int statements = 0;
  long long commands = 0;
  long long walked = 0;
};

// The statements, Tcl commands and walk of one run of `work` (see TclWork for `tree`, `listed`).
template <typename F>
Work work_of(const std::string& tree, long long listed, F&& work) {
  const Statements statements;
  const TclWork tcl(tree, listed);
  work();
  return {statements.seen(), tcl.commands(), tcl.walked()};
}

using CustomersSpeed = CustomersUiTest;

TEST_F(CustomersSpeed, SearchKeystrokeAndOpeningABigFile) {
  constexpr int kCustomers = 10000;
  constexpr int kBills = 100000;
  constexpr int kBigFileBills = 300;
  auto& conn = db();
  conn.execute("BEGIN");
  for (int c = 0; c < kCustomers; ++c) {
    char code[16];
    std::snprintf(code, sizeof code, "CUS-%05d", c + 1);
    conn.execute("INSERT INTO customers (id, customer_code, name, mobile, dirty) VALUES (?, ?, ?, ?, 0)",
                 {"c" + std::to_string(c), code, "গ্রাহক Customer " + std::to_string(c * 7919 % kCustomers),
                  "017" + std::to_string(10000000 + c)});
  }
  for (int b = 0; b < kBills; ++b) {
    // Customer 0 gets the big file; the rest are spread over everyone else.
    const int customer = b < kBigFileBills ? 0 : 1 + b % (kCustomers - 1);
    const double amount = 1000 + b % 500;
    const double paid = b % 3 == 0 ? amount : 200;
    conn.execute(
        "INSERT INTO invoices (id, customer_id, invoice_no, date, service, amount, paid_amount, due_amount, dirty) "
        "VALUES (?, ?, ?, ?, 'Customs clearing', ?, ?, ?, 0)",
        {"i" + std::to_string(b), "c" + std::to_string(customer), "INV-" + std::to_string(b + 1),
         "2025-" + std::to_string(10 + b % 3) + "-" + std::to_string(10 + b % 19), amount, paid, amount - paid});
    if (b < kBigFileBills) {
      conn.execute("INSERT INTO payments (id, customer_id, invoice_id, date, amount, method, synced) "
                   "VALUES (?, 'c0', ?, '2025-12-01', 200, 'cash', 1)",
                   {"p" + std::to_string(b), "i" + std::to_string(b)});
    }
  }
  conn.execute("COMMIT");

  auto& s = screen();
  ASSERT_EQ(items(s.tree()).size(), static_cast<std::size_t>(kCustomers));

  // A reload listing every customer (the most work; the query runs on a worker, the window's
  // thread fills the table), then a narrowing search.
  const Timing all = best_of_three([&] {
    s._refresh_list();
    settle();
  });
  ASSERT_EQ(items(s.tree()).size(), static_cast<std::size_t>(kCustomers));
  const Timing query = best_of_three([&] { app::customers_repo::list_customers_with_totals(""); });
  s.search_var.set("Customer 12");
  const Timing narrow = best_of_three([&] {
    s._refresh_list();
    settle();
  });
  EXPECT_GT(items(s.tree()).size(), 0u);

  const auto open_big_file = [&] {
    s._open_customer("c0");
    testing_support::pump();
  };
  const Timing open = best_of_three(open_big_file);
  ASSERT_NE(s.current_detail_screen(), nullptr);
  EXPECT_EQ(items(s.current_detail_screen()->ledger_tree).size(), static_cast<std::size_t>(2 * kBigFileBills));

  const int list_statements = statements_of([] { app::customers_repo::list_customers_with_totals(""); });
  // Reloads of the whole list and of a few rows, then a file of 600 ledger rows and one of a
  // few: the difference is the work per row.
  const auto reload = [&](const std::string& search) {
    s.search_var.set(search);
    s._refresh_list();
    settle();
    testing_support::pump();  // the fitting of the rows in view
  };
  s._show_list();
  settle();
  testing_support::pump();
  // So its rows are fitted; a loaded X server may map it a while later.
  ASSERT_TRUE(testing_support::pump_until(
      [&] { return tk::call("winfo", "ismapped", s.tree().path()).to_int() == 1; }, std::chrono::seconds(60)));
  const Work reload_all = work_of(s.tree().path(), kCustomers, [&] { reload(""); });
  ASSERT_EQ(items(s.tree()).size(), static_cast<std::size_t>(kCustomers));
  const Work reload_few = work_of(s.tree().path(), kCustomers, [&] { reload("Customer 123"); });
  const long long few_rows = static_cast<long long>(items(s.tree()).size());
  ASSERT_GT(few_rows, 0);
  ASSERT_LT(few_rows, 100);
  const Work open_big = work_of("", 0, open_big_file);
  const long long ledger_rows = static_cast<long long>(items(s.current_detail_screen()->ledger_tree).size());
  const Work open_small = work_of("", 0, [&] {
    s._open_customer("c1");
    testing_support::pump();
  });
  const long long small_rows = static_cast<long long>(items(s.current_detail_screen()->ledger_tree).size());
  ASSERT_LT(small_rows, ledger_rows);
  const double commands_per_listed_row =
      static_cast<double>(reload_all.commands - reload_few.commands) / static_cast<double>(kCustomers - few_rows);
  const double commands_per_ledger_row =
      static_cast<double>(open_big.commands - open_small.commands) / static_cast<double>(ledger_rows - small_rows);

  std::printf("[ figures ] reload of all %d customers: %.1f ms (window's cpu %.1f; its query %.1f, cpu %.1f); "
              "narrowed: %.1f ms (cpu %.1f); open a file of %d bills and %d payments: %.1f ms (cpu %.1f); "
              "statements: list %d, reload %d, open %d; Tcl commands: reload %lld (of %lld rows: %lld), "
              "%.2f a row, walked %lld items; open %lld (of %lld rows: %lld), %.2f a row\n",
              kCustomers, all.wall, all.cpu, query.wall, query.cpu, narrow.wall, narrow.cpu, kBigFileBills,
              kBigFileBills, open.wall, open.cpu, list_statements, reload_all.statements, open_big.statements,
              reload_all.commands, few_rows, reload_few.commands, commands_per_listed_row, reload_all.walked,
              open_big.commands, small_rows, open_small.commands, commands_per_ledger_row);
  // One statement (in its read transaction) lists every customer with its totals: a totals
  // query per customer gave 10,005. The window's thread runs none to fill the rows (a query per
  // row gave 333), and opening the file reads its bills and payments in a few (19; looking up
  // each payment's bill gave 919).
  EXPECT_LE(list_statements, 5);
  EXPECT_LE(reload_all.statements, 5);
  EXPECT_LT(open_big.statements, 100);
  // The window's own work per row, in Tcl commands: one insert a listed row and about one a
  // ledger row, the rows in view fitted once (fitting every row made 3 a listed row and 4.3 a
  // ledger row). Each slice of the fill adds a few; a slower or busier machine runs more slices.
  EXPECT_LT(commands_per_listed_row, 2.0);
  EXPECT_LT(commands_per_ledger_row, 2.5);
  // Rows placed below the first page walk its 50 items each; rows added in order at the end
  // walked 5,000 a row on average, 50 million for the list.
  EXPECT_LT(reload_all.walked, 200LL * kCustomers);
}

}  // namespace
