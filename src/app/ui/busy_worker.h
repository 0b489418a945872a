#pragma once
// A button's long work on a worker thread under the busy rule (tk/busy.h): copying a big
// attachment, decoding and scaling a letterhead (prints: print_job.h). The window keeps
// answering meanwhile; the button is disabled and the cursor is "watch" until the work's
// outcome has been handed back to the GUI thread.
//
// The work runs on a detached worker (start_detached_worker) at a lower priority than the window
// (lower_worker_priority) and never touches Tcl: it returns a function that the GUI thread then
// runs (through tk::post), which shows the outcome. That function runs only while the BusyWorker
// lives and its button exists; its owner (a screen or dialog) holds the BusyWorker as a member, so
// a closed dialog drops the outcome instead of running into freed widgets, also in the moment
// between its window's destruction and its own (a dialog goes at the next idle time). Destroying
// the BusyWorker asks the work to stop (the flag it is given) and gives the button back. An
// exception escaping the work or the function is reported like a handler's (handler_errors.h). GUI
// thread only, apart from the work itself.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/ui/tk/lifetime.h"
#include "app/ui/tk/widget.h"

namespace app::ui {

// Lowers the calling worker thread's priority below the window's (threads it starts inherit
// it), so work on all cores still leaves the GUI thread its turn.
void lower_worker_priority();

// The niceness lower_worker_priority gives (10 unless set). Tests set 0: a test that waits for
// a long work then waits no longer for it on a busy machine than the work's own time.
void set_worker_nice_for_testing(int nice);

class BusyWorker {
 public:
  // Runs on the GUI thread once the work is done.
  using Done = std::function<void()>;
  // Runs on the worker; `cancelled` turns true when the owner goes away.
  using Work = std::function<Done(const std::atomic<bool>& cancelled)>;

  BusyWorker() = default;
  ~BusyWorker();
  BusyWorker(const BusyWorker&) = delete;
  BusyWorker& operator=(const BusyWorker&) = delete;

  // Makes `button` busy and starts `work`. False, with nothing started, while a work of this
  // BusyWorker runs or the button is busy otherwise (a dropped click). Throws when no thread
  // can be started (the button is given back first).
  bool start(const tk::Widget& button, Work work);

  bool running() const { return control_ != nullptr; }

 private:
  struct Control {
    std::atomic<bool> cancelled{false};
  };
  void finish();

  std::shared_ptr<Control> control_;
  std::string button_;
  tk::Alive alive_;
};

}  // namespace app::ui
