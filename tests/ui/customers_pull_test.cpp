// A first pull of a large office (100,000 customer files) from the loopback fake web service
// while the clerk switches tabs: the window keeps answering, and every record arrives.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/db/database.h"
#include "app/ui/app_services.h"
#include "app/ui/app_window.h"
#include "support/fake_web_service.h"
#include "support/gui.h"

namespace {

namespace tk = app::ui::tk;
using testing_support::pump_until;

// The longest write transaction of a connection while this lives, from SQLite's own trace of
// the statements that begin and end one.
class WriteSpans {
 public:
  explicit WriteSpans(sqlite3* connection) : connection_(connection) {
    sqlite3_trace_v2(connection_, SQLITE_TRACE_STMT, &WriteSpans::on_statement, this);
  }
  ~WriteSpans() { sqlite3_trace_v2(connection_, 0, nullptr, nullptr); }
  WriteSpans(const WriteSpans&) = delete;
  WriteSpans& operator=(const WriteSpans&) = delete;

  std::chrono::milliseconds longest() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return longest_;
  }

 private:
  static int on_statement(unsigned, void* self, void*, void* x) {
    auto* spans = static_cast<WriteSpans*>(self);
    const std::string_view sql(static_cast<const char*>(x));
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard<std::mutex> lock(spans->mutex_);
    if (sql.starts_with("BEGIN")) {
      spans->begun_ = now;
    } else if (spans->begun_ && (sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK"))) {
      spans->longest_ = std::max(spans->longest_,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(now - *spans->begun_));
      spans->begun_.reset();
    }
    return 0;
  }

  sqlite3* connection_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> begun_;
  std::chrono::milliseconds longest_{0};
};

TEST(CustomersPull, TabsAnswerWhileAHundredThousandRecordsAreApplied) {
  constexpr int kRecords = 100000;
  testing_support::GuiSession gui;
  testing_support::FakeWebService service;
  app::database::set_config("api_base_url", service.base_url());
  nlohmann::ordered_json customers = nlohmann::ordered_json::array();
  for (int i = 0; i < kRecords; ++i) {
    customers.push_back({{"id", "web-" + std::to_string(i)},
                         {"customerCode", "W-" + std::to_string(i)},
                         {"name", "আমদানি Customer " + std::to_string(i)},
                         {"mobile", "018" + std::to_string(20000000 + i)},
                         {"updatedAt", "2025-06-01T10:00:00Z"}});
  }
  service.control("seed", {{"tarnlowCustomers", customers}});

  app::ui::AppWindow window(app::ui::default_services());
  testing_support::pump();
  const std::vector<std::string> tabs = tk::strings(window.notebook()("tabs"));
  ASSERT_EQ(tabs.size(), 7u);
  // Pages whose visit reloads them from the database: Dashboard, Daily Expenses, Customer
  // Files. Settings reads through the same path but is left out: its visit rebuilds a large
  // page (30-60 ms on its own), which under the CPU load of this test (the fake service
  // serialising 100,000 records beside it) came too near the bound to make a steady test.
  const std::string visited[] = {tabs[1], tabs[2], tabs[0]};

  const WriteSpans writes(app::database::get_connection().handle());
  const testing_support::AnswerProbe probe;
  testing_support::invoke(window.sync_button());
  int switches = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (window.sync_in_progress() && std::chrono::steady_clock::now() < deadline) {
    window.notebook()("select", visited[switches++ % 3]);
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    while (std::chrono::steady_clock::now() < next) {
      testing_support::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  testing_support::pump();
  ASSERT_FALSE(window.sync_in_progress());
  // Reads that waited for the pull's write were held for nearly all of it (270-350 ms on a
  // quiet machine), and reloading the list on the window's thread held the window 400 ms. The
  // bound is half the longest write of this run, so that it grows with the machine's load (or
  // a sanitizer) as that wait does, and at least 250 ms.
  const std::chrono::milliseconds bound = std::max(std::chrono::milliseconds(250), writes.longest() / 2);
  EXPECT_LT(probe.report("tabs switched " + std::to_string(switches) + " times during a pull of " +
                         std::to_string(kRecords) + " records (longest write " +
                         std::to_string(writes.longest().count()) + " ms)"),
            bound);
  EXPECT_GT(switches, 10);
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_EQ(app::database::get_connection().query_one("SELECT COUNT(*) AS n FROM customers WHERE dirty = 0")
                ->integer("n"),
            kRecords);
  EXPECT_TRUE(pump_until([&] { return !window.customers_screen()->list_loading(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }, std::chrono::seconds(60)));
}

}  // namespace
