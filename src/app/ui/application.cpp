#include "app/ui/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "app/backup.h"
#include "app/platform/print_spooler.h"
#include "app/printing/warm_up.h"
#include "app/ui/leftover_sweep.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"

namespace app::ui {

namespace {

// Below the window's own thread: start-up and typing come first.
constexpr int kWarmUpNice = 10;
// Long enough for the window to be drawn (the warm-up's page faults would slow it), far
// shorter than the way to a first print.
constexpr int kWarmUpDelayMs = 500;

// Readies the first print on a worker; best effort.
void start_print_warm_up() {
  try {
    start_detached_worker([] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWarmUpNice);
      printing::warm_up_printing();
    });
  } catch (...) {  // no thread: the first print loads what it needs itself
  }
}

}  // namespace

int run_application(const char* argv0, const std::function<AppServices()>& make_services,
                    const std::function<void(AppWindow&)>& on_started) {
  try {
    tk::Session session(argv0);
    const auto leftover_sweep = start_leftover_sweep();
    // A print job waiting for a slow print server keeps the window answering.
    platform::set_spooler_wait_hook(tk::answer_window_events);
    auto window = std::make_unique<AppWindow>(make_services());
    const tk::Command warm_up([](const std::vector<tk::Obj>&) { start_print_warm_up(); },
                              "print warm-up");
    tk::call("after", kWarmUpDelayMs, warm_up.name());
    if (on_started) on_started(*window);
    session.main_loop();
    platform::set_spooler_wait_hook(nullptr);
    if (workers_running() > 0) {
      backup::discard_running_exports();  // no worker outlives the process to clean up
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
    return 0;
  } catch (const std::exception& e) {
    tk::report_error("start-up", e.what());
  } catch (...) {
    tk::report_error("start-up", "unknown exception");
  }
  return 1;
}

}  // namespace app::ui
