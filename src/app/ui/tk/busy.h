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

// For work under the busy rule that waits on another thread (a print job to a slow print
// server): handles the window events (drawing, the window manager, `send`) and idle work that
// are pending, so the window answers meanwhile, and returns. Timers do not fire here. Does
// nothing off the GUI thread. Never throws.
void answer_window_events() noexcept;

// True while `button` is busy or waiting to come back (tests).
bool is_busy(const Widget& button);

}  // namespace app::ui::tk
