#pragma once
// The modal text prompt (Tk has none of its own).

#include <optional>
#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// Modal text prompt: title, one line of prompt text, an entry (focused, preset to `initial`), OK
// and Cancel. Return = OK; Escape and the window's close control = Cancel. Parented to and grabbing
// over `parent`'s toplevel. Returns the typed text made safe (text::safe_field_text, one line) and
// not trimmed, or nullopt when cancelled. Runs through the Tcl command ::tarnlow::askstring so GUI
// tests can answer it.
std::optional<std::string> ask_string(const Widget& parent, const std::string& title,
                                      const std::string& prompt, const std::string& initial = "");

// The Tcl command behind ask_string, made by the Session:
//   ::tarnlow::askstring -parent <path> -title <text> -prompt <text> -initial <text>
// Its result is a list: empty when cancelled, one element (the text) for OK.
constexpr const char* kAskStringCommand = "::tarnlow::askstring";
Command make_askstring_command();

}  // namespace app::ui::tk
