#pragma once
// The busy rule for a button whose work runs on a worker thread (printing, the demo bill,
// copying attachments, the letterhead upload).

#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// begin_busy() disables `button` and sets the cursor of its toplevel to "watch" (false,
// changing nothing, when the button is busy already: the click is dropped, so a double click
// does the work once). end_busy() gives state and cursor back once the events that arrived
// meanwhile are through (from idle), so a click the user made meanwhile finds the button still
// disabled. GUI thread only; end_busy() for a button that is not busy does nothing.
bool begin_busy(const Widget& button);
void end_busy(const std::string& button_path);

// True while `button` is busy or waiting to come back (tests).
bool is_busy(const Widget& button);

}  // namespace app::ui::tk
