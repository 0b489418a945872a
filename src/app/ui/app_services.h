#pragma once
// What the main window needs from outside the user interface: the dashboard totals, the sync
// run, the four reconciliation passes, worker threads, the timer period and the icon files.
// default_services() wires the real ones; tests pass fakes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/dashboard_screen.h"

namespace app::ui {

// The parts of a sync result the window reads.
struct SyncOutcome {
  bool ok = false;
  std::optional<std::string> error;
};

// Called on the worker thread with (rows pushed so far, rows to push).
using ProgressFn = std::function<void(int done, int total)>;

struct AppServices {
  TotalsSource totals;
  // A sync run: push, then pull. Web-service failures come back as a failed outcome; any
  // other failure may be thrown.
  std::function<SyncOutcome(const ProgressFn& on_progress)> sync_now;
  // Each removes the local records deleted on the web and returns how many; throws on
  // failure (the exception's text is shown).
  std::function<int()> reconcile_customers;
  std::function<int()> reconcile_invoices;
  std::function<int()> reconcile_expenses;
  std::function<int()> reconcile_payments;
  // Runs `job` on a new detached thread; throws when no thread can be started.
  std::function<void(std::function<void()> job)> start_worker;
  int auto_sync_interval_ms = 600 * 1000;
  std::filesystem::path icon_path;
  std::vector<std::filesystem::path> icon_png_paths;
  // Told the page name ("dashboard", "customers", "expenses", "settings") before the window
  // reloads that page; optional.
  std::function<void(const std::string& page)> on_reload;
};

// The real stores, sync passes, threads and icon files.
AppServices default_services();

// Starts `job` on a detached thread counted by workers_running(). The job must not throw
// (anything that escapes is caught and reported).
void start_detached_worker(std::function<void()> job);
// Number of worker threads started by start_detached_worker that have not ended: a worker
// counts until its job, what the job held and the thread's thread-local objects (its reading
// connection of the database) are gone.
int workers_running();

}  // namespace app::ui
