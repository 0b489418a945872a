#pragma once
// Fake services for the main window: worker jobs are queued and run by the test on a real
// thread, so every step of a run can be observed.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/app_services.h"
#include "app/ui/app_window.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace window_testing {

inline std::filesystem::path source_assets() {
  return testing_support::source_dir() / "src" / "app" / "assets";
}

struct FakeBackend {
  std::vector<std::function<void()>> jobs;
  std::vector<std::string> reloads;
  int totals_reads = 0;
  bool refuse_threads = false;
  std::function<app::ui::SyncOutcome(const app::ui::ProgressFn&)> sync = [](const app::ui::ProgressFn& progress) {
    progress(0, 0);
    return app::ui::SyncOutcome{true, std::nullopt};
  };
  std::function<int()> passes[4] = {[] { return 0; }, [] { return 0; }, [] { return 0; }, [] { return 0; }};
  int interval_ms = 600 * 1000;

  app::ui::AppServices services() {
    app::ui::AppServices s;
    s.totals = [this] {
      ++totals_reads;
      return app::ui::DashboardTotals{};
    };
    s.sync_now = [this](const app::ui::ProgressFn& p) { return sync(p); };
    s.reconcile_customers = [this] { return passes[0](); };
    s.reconcile_invoices = [this] { return passes[1](); };
    s.reconcile_expenses = [this] { return passes[2](); };
    s.reconcile_payments = [this] { return passes[3](); };
    s.start_worker = [this](std::function<void()> job) {
      if (refuse_threads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      jobs.push_back(std::move(job));
    };
    s.auto_sync_interval_ms = interval_ms;
    const auto assets = source_assets();
    s.icon_path = assets / "icon.ico";
    for (const char* name : {"icon-256.png", "icon-48.png", "icon-32.png", "icon-16.png"}) {
      s.icon_png_paths.push_back(assets / name);
    }
    s.on_reload = [this](const std::string& page) { reloads.push_back(page); };
    return s;
  }

  // Runs the oldest queued job on its own thread and waits for it (its posts stay queued).
  void run_job() {
    ASSERT_FALSE(jobs.empty());
    auto job = jobs.front();
    jobs.erase(jobs.begin());
    std::thread(job).join();
  }
};

}  // namespace window_testing
