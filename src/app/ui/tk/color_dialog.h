#pragma once
// The colour chooser over Tk's tk_chooseColor.

#include <optional>
#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// tk_chooseColor with -initialcolor and -parent (and -title when given); nullopt when
// cancelled. The result as Tk gives it ("#1a2b3c"). An initial colour Tk cannot read is left
// out, so the chooser still opens.
std::optional<std::string> ask_color(const Widget& parent, const std::string& initial, const std::string& title = "");

}  // namespace app::ui::tk
