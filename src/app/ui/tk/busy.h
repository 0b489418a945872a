#pragma once
// The busy rule for work that runs on the GUI thread.

#include <functional>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// The busy rule for work on the GUI thread (printing, test print, demo bill, copying attachments):
// `button` is disabled and the cursor of its toplevel is "watch" while `work` runs; clicks that
// arrive meanwhile are dropped, so a double click does it once. State and cursor are restored
// afterwards, also when `work` throws (the exception then propagates).
//
// The button comes back only once the events that arrived during the work have been handled
// (from idle), so a click the user made meanwhile finds it still disabled. A run_busy for a
// button already busy (a click let through by a nested loop) does nothing. Returns whether
// `work` ran, so that a dropped click reports nothing either.
bool run_busy(const Widget& button, const std::function<void()>& work);

// The same rule for work handed to a worker thread: begin_busy() makes `button` busy (false,
// changing nothing, when it already is: the click is dropped) and end_busy() gives it back
// once the events that arrived meanwhile are through. GUI thread only; end_busy() for a
// button that is not busy does nothing.
bool begin_busy(const Widget& button);
void end_busy(const std::string& button_path);

// For work under the busy rule that waits on another thread (a print job to a slow print
// server): handles the window events (drawing, the window manager, `send`) and idle work that
// are pending, so the window answers meanwhile, and returns. Keys, clicks and pointer motion
// that arrive meanwhile are dropped: no callback of the waiting screen runs under it. Timers do
// not fire here. Does nothing off the GUI thread. Never throws.
void answer_window_events() noexcept;

// True while `button` is busy or waiting to come back (tests).
bool is_busy(const Widget& button);

}  // namespace app::ui::tk
