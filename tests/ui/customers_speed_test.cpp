// What the office feels with a large database (10,000 customers, 100,000 bills): a reload of
// the customer list, and a customer file with 300 bills opens. The figures are printed. Per-row
// queries are caught by counting statements: an indexed query per row costs too little to tell
// by time on a loaded machine or under a sanitizer.

#include <sqlite3.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "app/ui/customer_detail_screen.h"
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
  const int fill_statements = statements_of([&] {
    s._refresh_list();
    settle();
  });
  const int open_statements = statements_of(open_big_file);

  std::printf("[ figures ] reload of all %d customers: %.1f ms (window's cpu %.1f; its query %.1f, cpu %.1f); "
              "narrowed: %.1f ms (cpu %.1f); open a file of %d bills and %d payments: %.1f ms (cpu %.1f); "
              "statements: list %d, reload %d, open %d\n",
              kCustomers, all.wall, all.cpu, query.wall, query.cpu, narrow.wall, narrow.cpu, kBigFileBills,
              kBigFileBills, open.wall, open.cpu, list_statements, fill_statements, open_statements);
  // One statement (in its read transaction) lists every customer with its totals: a totals
  // query per customer gave 10,005. The window's thread runs none to fill the rows (a query per
  // row gave 333), and opening the file reads its bills and payments in a few (19; looking up
  // each payment's bill gave 919).
  EXPECT_LE(list_statements, 5);
  EXPECT_LE(fill_statements, 5);
  EXPECT_LT(open_statements, 100);
  // The window's own work, in CPU time so that waiting for a core does not count: 80-100 ms
  // and 25-40 ms here, loaded or not, and 530 ms for the reload under ThreadSanitizer. The
  // bounds catch a cost per row many times today's.
  EXPECT_LT(all.cpu, 1500.0);
  EXPECT_LT(open.cpu, 1000.0);
}

}  // namespace
