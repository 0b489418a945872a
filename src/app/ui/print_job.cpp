/*
 * Carries a print from the click to its outcome across two threads. start_print marks the button
 * busy and starts a worker, run_work turns an exception into a failed result, and tk::post brings
 * the result to hand_back on the GUI thread. The busy mark is taken off by hand_back after a run,
 * or by start_print when no worker starts.
 */
#include "app/ui/print_job.h"

#include <exception>
#include <string>
#include <utility>

#include "app/platform/shell_open.h"
#include "app/ui/app_services.h"
#include "app/ui/busy_worker.h"
#include "app/ui/tk/busy.h"
#include "app/ui/tk/dispatcher.h"

namespace app::ui {

namespace {

printing::PrintResult run_work(const PrintWork& work) {
  // Both handlers keep an outcome coming: without one, hand_back would not run and the button
  // would stay busy.
  try {
    return work();
  } catch (const std::exception& e) {
    return printing::PrintResult::failure(e.what());
  } catch (...) {
    return printing::PrintResult::failure("unknown error");
  }
}

// On the GUI thread: open, give the button back, show.
void hand_back(const printing::PrintResult& result, const std::string& button, const std::string& parent,
               const ShowPrintOutcome& show) {
  if (result.ok && result.saved_path) platform::shell_open().open(*result.saved_path);  // a failure is ignored
  tk::end_busy(button);
  const tk::Widget asking(parent);
  show(result, asking.exists() ? asking : tk::root());
}

}  // namespace

bool start_print(const tk::Widget& button, const tk::Widget& parent, PrintWork work, ShowPrintOutcome show) {
  if (!tk::begin_busy(button)) return false;
  auto job = [button = button.path(), parent = parent.path(), work = std::move(work), show = std::move(show)] {
    lower_worker_priority();
    const printing::PrintResult result = run_work(work);
    tk::post([result, button, parent, show] { hand_back(result, button, parent, show); });
  };
  try {
    start_detached_worker(std::move(job));
  } catch (...) {
    tk::end_busy(button.path());
    throw;
  }
  return true;
}

}  // namespace app::ui
