#include "app/ui/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/config.h"
#include "app/db/database.h"
#include "app/printing/warm_up.h"
#include "app/ui/busy_worker.h"
#include "app/ui/leftover_sweep.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/interp.h"

namespace app::ui {

namespace {

// Long enough for the window to be drawn (the warm-up's page faults would slow it), far
// shorter than the way to a first print.
constexpr int kWarmUpDelayMs = 500;

// Readies the first print on a worker; best effort. Not once the main window is gone (its
// timer and the closing can fire in the same pass of a late event loop): a worker started then
// would outlive the run.
void start_print_warm_up() {
  if (!tk::tk_alive()) return;
  try {
    start_detached_worker([] {
      lower_worker_priority();  // below the window's own thread: start-up and typing come first
      printing::warm_up_printing();
    });
  } catch (...) {  // no thread: the first print loads what it needs itself
  }
}

// Tells the clerk why the program does not start: the one line on stderr, and a box, as a
// program started from the menu has no terminal. The main window, empty or half built, is
// hidden behind it.
void report_start_failure(const char* title, const std::string& message, bool is_error = true) {
  tk::report_error("start-up", message);
  try {
    if (!tk::tk_alive()) return;
    tk::call("wm", "withdraw", ".");
    (is_error ? tk::show_error : tk::show_warning)(tk::root(), title, message);
  } catch (const std::exception& e) {
    tk::report_error("start-up", e.what());
  }
}

// The run once Tk has started and the data folder is ours; 0, or what std::_Exit ended with.
int run_window(const std::function<AppServices()>& make_services,
               const std::function<void(AppWindow&)>& on_started, tk::Session& session,
               const config::ClaimedDataDir& claim) {
  // A database that cannot be written (a read-only copy, a full disk) stops the start here,
  // before anything in the folder is tightened, swept or shown, not at the first save.
  database::get_connection();
  claim.tighten();
  // What a killed run left in the data folder goes next (most of it on a worker).
  const auto leftover_sweep = start_leftover_sweep();
  auto window = std::make_unique<AppWindow>(make_services());
  const tk::Command warm_up([](const std::vector<tk::Obj>&) { start_print_warm_up(); },
                            "print warm-up");
  tk::call("after", kWarmUpDelayMs, warm_up.name());
  if (on_started) on_started(*window);
  session.main_loop();
  if (workers_running() > 0) {
    backup::discard_running_exports();  // no worker outlives the process to clean up
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  return 0;
}

constexpr const char* kCannotStart = "Halvory Tarnlow cannot start";

}  // namespace

int run_application(const char* argv0, const std::function<AppServices()>& make_services,
                    const std::function<void(AppWindow&)>& on_started,
                    const std::function<void()>& on_tk_started) {
  std::unique_ptr<tk::Session> session;
  try {
    session = std::make_unique<tk::Session>(argv0);
    if (on_tk_started) on_tk_started();
  } catch (const std::exception& e) {  // no Tk, no box: the line on stderr is all there is
    tk::report_error("start-up", e.what());
    return 1;
  }
  std::optional<config::ClaimedDataDir> claim;
  // A refused start leaves the folder as it found it: no lock file of its own stays behind.
  const auto refuse = [&](const char* title, const std::string& message, bool is_error = true) {
    if (claim) claim->give_up();
    report_start_failure(title, message, is_error);
  };
  try {
    // Before anything else touches the data folder: a second program on the folder stops at
    // its lock, reading nothing; then what would refuse the start is looked at, changing nothing.
    claim.emplace(config::claim_data_dir(database::require_writable_database));
    return run_window(make_services, on_started, *session, *claim);
  } catch (const config::DataFolderInUse& e) {
    refuse("Already running", e.what(), false);
  } catch (const std::exception& e) {
    refuse(kCannotStart, e.what());
  } catch (...) {
    refuse(kCannotStart, "unknown exception");
  }
  return 1;
}

}  // namespace app::ui
