#pragma once
// Errors that escape a handler of ours (a Command run by a button, menu, binding or timer, or
// a posted function) are never silent: one line goes to stderr at once, and an error box
// titled "Error" with the message opens over the handler's window once the handler has
// returned (from the event loop, so the failing handler never runs under its own box and a
// burst of failures cannot stack boxes). Boxes open one at a time in the order of the
// failures; a message already waiting or showing is not queued again.
//
// Screens still catch the errors for which they have a message of their own and show that
// box themselves; this is the net for everything else.

#include <string>

namespace app::ui::tk {

// Reports a failure of the handler `where`. `window` is a widget of the handler (the box
// opens over its toplevel); "" means the toplevel that has the focus, else the main window.
void report_handler_error(const std::string& where, const std::string& what,
                          const std::string& window = "") noexcept;

// Drops waiting boxes (the session is ending).
void drop_error_boxes() noexcept;

}  // namespace app::ui::tk
