#pragma once
// Where a dialog window opens: in the middle of the window it belongs to, whatever the window
// manager does with new windows (a plain one puts them at the screen's top-left corner).

#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui::tk {

// Gives `top` a position centred over `owner` (a toplevel path; the screen's middle while the
// owner is not mapped), kept on the screen. With a size, `top` gets that size too; without,
// its requested size is used (pending layout is done first).
void center_over(const Widget& top, const std::string& owner, int width = 0, int height = 0);

}  // namespace app::ui::tk
