#pragma once
// The program's run: Tk start-up, the main window, the event loop and a clean, prompt exit.

#include <functional>

#include "app/ui/app_services.h"
#include "app/ui/app_window.h"

namespace app::ui {

// Starts Tk (tk::Session), sweeps away what a killed run left in the data folder
// (start_leftover_sweep), builds the one AppWindow with `make_services()`, readies the first
// print on a worker half a second later (printing::warm_up_printing), calls `on_started` (tests) and runs the event
// loop until the window is closed. Returns the exit status: 0 after the window closed, 1 when
// start-up failed (one line on stderr). When a sync, refresh or warm-up worker is still
// running at close, the process ends here at once with status 0 (std::_Exit): the run is
// abandoned, and no static destructor (the database connection's among them) can race it; a
// backup export's temporary files are removed first.
int run_application(const char* argv0, const std::function<AppServices()>& make_services,
                    const std::function<void(AppWindow&)>& on_started = nullptr);

}  // namespace app::ui
