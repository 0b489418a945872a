#pragma once
// The content of a tab whose screen has not been built yet: its title and a short note.

#include <string>

#include "app/ui/tk/widget.h"

namespace app::ui {

// The note wraps at `wrap_length` pixels.
void build_placeholder_page(const tk::Widget& parent, const std::string& title, const std::string& note,
                            int wrap_length = 640);

}  // namespace app::ui
