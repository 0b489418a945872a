/*
 * Carries a function to the GUI thread inside a Tcl event. post() checks for a live session and
 * queues the event; run_posted() later unpacks, runs and deletes the function. One mutex guards
 * the thread id and the attached flag, which dispatcher_attach() must set before a post takes
 * effect.
 */
#include "app/ui/tk/dispatcher.h"

#include <tcl.h>

#include <exception>
#include <mutex>

#include "app/ui/tk/handler_errors.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/lifetime.h"

namespace app::ui::tk {

namespace {

struct PostedEvent {
  Tcl_Event header;  // first member: Tcl frees the whole block
  std::function<void()>* fn;
};

std::mutex g_mutex;
Tcl_ThreadId g_gui_thread = nullptr;  // guarded by g_mutex
bool g_attached = false;              // guarded by g_mutex

int run_posted(Tcl_Event* event, int) {
  auto* posted = reinterpret_cast<PostedEvent*>(event);
  std::function<void()>* fn = posted->fn;
  posted->fn = nullptr;
  bool attached = false;
  {
    // Released before the function runs: std::mutex is not recursive, and a posted function that
    // calls post() locks it again.
    std::lock_guard<std::mutex> lock(g_mutex);
    attached = g_attached;
  }
  try {
    const CallbackScope running;
    if (attached && fn != nullptr && *fn) (*fn)();
  } catch (const std::exception& e) {
    report_handler_error("posted callback", e.what());
  } catch (...) {
    report_handler_error("posted callback", "Unexpected error");
  }
  delete fn;
  // 1 tells Tcl the event is done, so it frees the block; 0 would leave it queued.
  return 1;
}

}  // namespace

void post(std::function<void()> fn) noexcept {
  try {
    // Declared before the lock, so on the early return the function and its captures are destroyed
    // after the mutex is released.
    auto owned = std::make_unique<std::function<void()>>(std::move(fn));
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_attached) return;
    auto* event = reinterpret_cast<PostedEvent*>(ckalloc(sizeof(PostedEvent)));
    event->header.proc = run_posted;
    event->header.nextPtr = nullptr;
    event->fn = owned.release();
    Tcl_ThreadQueueEvent(g_gui_thread, &event->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(g_gui_thread);
  } catch (const std::exception& e) {
    report_error("post", e.what());
  } catch (...) {
    report_error("post", "unknown exception");
  }
}

bool on_gui_thread() noexcept {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_attached && g_gui_thread == Tcl_GetCurrentThread();
}

void dispatcher_attach() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_gui_thread = Tcl_GetCurrentThread();
  g_attached = true;
}

void dispatcher_detach() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_attached = false;
}

}  // namespace app::ui::tk
