#pragma once
// The program's run: Tk start-up, the main window, the event loop and a clean, prompt exit.

#include <functional>

#include "app/ui/app_services.h"
#include "app/ui/app_window.h"

namespace app::ui {

// Starts Tk (tk::Session) and calls `on_tk_started` (tests: stand-ins for the standard
// dialogs). Then, before anything else touches the data folder, claims it
// (config::claim_data_dir: not another user's, one program per folder, then a database it can
// write (database::require_writable_database)). Then opens the database
// (database::get_connection: refused when it cannot be written), makes the folder private
// (ClaimedDataDir::tighten), sweeps away what a killed run left in the data folder
// (start_leftover_sweep), builds the one AppWindow with `make_services()`, readies the first
// print on a worker half a second later unless the window is gone by then
// (printing::warm_up_printing), calls `on_started` (tests) and runs the event loop until the
// window is closed. A start refused at any step changes no mode in the folder and leaves no
// lock file of its own behind.
// Returns the exit status: 0 after the window closed, 1 when start-up failed: one line
// "tarnlow: start-up: <what>" on stderr and, once Tk runs, an error box saying the same
// (what is wrong and where) over the hidden main window; a second program on the data folder
// says that Halvory Tarnlow is already running with it, whatever else would refuse the start,
// and reads and changes nothing there. When a
// sync, refresh or warm-up worker is still running at close (workers_running(): a worker
// counts until its thread has ended, its reading connection closed), the process ends here at
// once with status 0 (std::_Exit): the run is abandoned, and no static destructor (the
// database connection's among them) can race it; a backup export's temporary files are
// removed first.
int run_application(const char* argv0, const std::function<AppServices()>& make_services,
                    const std::function<void(AppWindow&)>& on_started = nullptr,
                    const std::function<void()>& on_tk_started = nullptr);

}  // namespace app::ui
