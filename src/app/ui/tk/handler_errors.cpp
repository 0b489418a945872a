/*
 * Turns a failure into a stderr line at once and an error box later. report_handler_error() queues
 * the message and schedules one idle call; show_waiting() then drains the queue, one box after
 * another. The two flags keep a single drain running, and g_showing together with the queue
 * filters out repeated messages.
 */
#include "app/ui/tk/handler_errors.h"

#include <tcl.h>

#include <deque>

#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/widget.h"

namespace app::ui::tk {

namespace {

struct Pending {
  std::string parent;
  std::string message;
};

// GUI thread only.
std::deque<Pending>& queue() {
  static auto* pending = new std::deque<Pending>();
  return *pending;
}
std::string g_showing;         // message of the box now open
bool g_box_open = false;
bool g_scheduled = false;
constexpr std::size_t kMaxWaiting = 8;

std::string toplevel_of(const std::string& window) {
  try {
    if (!window.empty() && call("winfo", "exists", window).to_bool()) {
      return call("winfo", "toplevel", window).str();
    }
    const std::string focus = call("focus").str();
    if (!focus.empty()) return call("winfo", "toplevel", focus).str();
  } catch (const std::exception&) {
    // Fall back to the main window.
  }
  return ".";
}

void show_waiting(ClientData) {
  g_scheduled = false;
  if (g_box_open) return;  // the open box's loop below shows the rest
  g_box_open = true;
  while (!queue().empty() && interp_alive()) {
    // Taken off the queue before the box opens, because the box's event loop can run handlers that
    // fail and append to it.
    Pending next = std::move(queue().front());
    queue().pop_front();
    g_showing = next.message;
    try {
      Widget parent(next.parent);
      // The window may have been destroyed between queueing and now.
      if (!parent.exists()) parent = root();
      if (parent.exists()) show_error(parent, "Error", next.message);
    } catch (const std::exception& e) {
      report_error("error box", e.what());
    }
    g_showing.clear();
  }
  g_box_open = false;
}

}  // namespace

void report_handler_error(const std::string& where, const std::string& what, const std::string& window) noexcept {
  report_error(where, what);
  try {
    if (!interp_alive()) return;
    const std::string message = what.empty() ? std::string("Unexpected error") : what;
    if (message == g_showing) return;
    for (const Pending& p : queue()) {
      if (p.message == message) return;
    }
    // The message on screen has already left the queue, so up to eight can wait behind it; beyond
    // that only the stderr line remains.
    if (queue().size() >= kMaxWaiting) return;
    queue().push_back({toplevel_of(window), message});
    if (!g_scheduled && !g_box_open) {
      g_scheduled = true;
      Tcl_DoWhenIdle(show_waiting, nullptr);
    }
  } catch (...) {
    report_error("error box", "cannot queue the error box");
  }
}

void drop_error_boxes() noexcept {
  if (g_scheduled) Tcl_CancelIdleCall(show_waiting, nullptr);
  g_scheduled = false;
  // If a box is open, the emptied queue also ends the loop in show_waiting() once that box closes,
  // unless new failures arrive.
  queue().clear();
}

}  // namespace app::ui::tk
