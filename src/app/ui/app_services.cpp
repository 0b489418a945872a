#include "app/ui/app_services.h"

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "app/api/sync.h"
#include "app/config.h"
#include "app/db/repositories/stats.h"
#include "app/ui/tk/interp.h"

namespace app::ui {

namespace {

std::atomic<int> g_workers{0};

// Counts the calling worker thread as ended when the thread has ended: made first on the
// thread, it is destroyed after every other thread-local object of it (the thread's reading
// connection of the database among them), so no worker is counted as ended while one of
// those still closes.
struct WorkerEnd {
  WorkerEnd() = default;
  WorkerEnd(const WorkerEnd&) = delete;
  WorkerEnd& operator=(const WorkerEnd&) = delete;
  ~WorkerEnd() { --g_workers; }
};

void count_end_at_thread_exit() { thread_local const WorkerEnd end; }

void run_job(const std::function<void()>& job) noexcept {
  try {
    job();
  } catch (const std::exception& e) {
    tk::report_error("worker", e.what());
  } catch (...) {
    tk::report_error("worker", "unknown exception");
  }
}

}  // namespace

void start_detached_worker(std::function<void()> job) {
  ++g_workers;
  try {
    std::thread([job = std::move(job)]() mutable {
      count_end_at_thread_exit();
      run_job(std::exchange(job, nullptr));  // what the job holds goes before the count, too
    }).detach();
  } catch (...) {
    --g_workers;
    throw;
  }
}

int workers_running() { return g_workers.load(); }

AppServices default_services() {
  AppServices services;
  services.totals = [] {
    const stats::OverviewStats s = stats::overview();
    return DashboardTotals{s.customers, s.invoices, s.paid, s.due, s.expenses, s.net};
  };
  services.sync_now = [](const ProgressFn& on_progress) {
    const sync::SyncResult result = sync::sync_now(on_progress);
    return SyncOutcome{result.ok, result.error};
  };
  services.reconcile_customers = sync::reconcile_customers;
  services.reconcile_invoices = sync::reconcile_invoices;
  services.reconcile_expenses = sync::reconcile_expenses;
  services.reconcile_payments = sync::reconcile_payments;
  services.start_worker = start_detached_worker;
  services.auto_sync_interval_ms = config::AUTO_SYNC_INTERVAL_SECONDS * 1000;
  services.icon_path = config::icon_path();
  services.icon_png_paths = config::icon_png_paths();
  return services;
}

}  // namespace app::ui
