// A first pull of a large office (100,000 customer files) from the loopback fake web service
// while the clerk switches tabs: the window keeps answering, and every record arrives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/db/database.h"
#include "app/ui/app_services.h"
#include "app/ui/app_window.h"
#include "support/fake_web_service.h"
#include "support/gui.h"

namespace {

namespace tk = app::ui::tk;
using testing_support::pump_until;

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

  int switches = 0;
  // Selects the next visited tab every 30 ms, the event loop running between, while `going`.
  const auto switch_tabs_while = [&](const std::function<bool()>& going) {
    while (going()) {
      window.notebook()("select", visited[switches++ % 3]);
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
      while (std::chrono::steady_clock::now() < next) {
        testing_support::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    testing_support::pump();
  };
  // The same switching on the empty database first: how long this machine, as loaded as it is
  // now, takes to answer.
  std::chrono::milliseconds baseline{};
  {
    const testing_support::AnswerProbe probe;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    switch_tabs_while([&] { return std::chrono::steady_clock::now() < until; });
    baseline = probe.report("tabs switched on an empty database");
  }
  switches = 0;

  const testing_support::AnswerProbe probe;
  testing_support::invoke(window.sync_button());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  switch_tabs_while([&] { return window.sync_in_progress() && std::chrono::steady_clock::now() < deadline; });
  ASSERT_FALSE(window.sync_in_progress());
  // Reads that waited for the pull's write, or the list reloaded on the window's thread, held
  // it 350-400 ms here: the bound stays below that on a quiet machine and grows with the
  // baseline on a loaded one (or under a sanitizer), where the faults grow as well.
  EXPECT_LT(probe.report("tabs switched " + std::to_string(switches) + " times during a pull of " +
                         std::to_string(kRecords) + " records"),
            std::max(std::chrono::milliseconds(200), 5 * baseline));
  EXPECT_GT(switches, 10);
  EXPECT_EQ(window.sync_status_var().get(), "Last synced: just now");
  EXPECT_EQ(app::database::get_connection().query_one("SELECT COUNT(*) AS n FROM customers WHERE dirty = 0")
                ->integer("n"),
            kRecords);
  EXPECT_TRUE(pump_until([&] { return !window.customers_screen()->list_loading(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(pump_until([] { return app::ui::workers_running() == 0; }, std::chrono::seconds(60)));
}

}  // namespace
