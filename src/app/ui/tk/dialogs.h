#pragma once
// Tk's standard modal message boxes. Title and message travel as separate objects; a message
// is shown clipped (clip_message), so a long quoted record cannot make a box taller than the screen.

#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

void show_info(const Widget& parent, const std::string& title, const std::string& message);
void show_warning(const Widget& parent, const std::string& title, const std::string& message);
void show_error(const Widget& parent, const std::string& title, const std::string& message);
// A yes/no question; true for "yes".
bool ask_yes_no(const Widget& parent, const std::string& title, const std::string& message);

}  // namespace app::ui::tk
