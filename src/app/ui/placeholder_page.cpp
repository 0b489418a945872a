/*
 * Stacks a title, with 12 px below it, and a muted note at the left of `parent`; both are packed,
 * so a parent whose children are gridded cannot take them.
 */
#include "app/ui/placeholder_page.h"

#include "app/ui/styles.h"

namespace app::ui {

void build_placeholder_page(const tk::Widget& parent, const std::string& title, const std::string& note,
                            int wrap_length) {
  tk::Widget::create("ttk::label", parent, "-text", title, "-font", styles::font(14, true))
      .pack("-anchor", "w", "-pady", tk::list(0, 12));
  tk::Widget::create("ttk::label", parent, "-text", note, "-style", "Muted.TLabel", "-wraplength", wrap_length,
                     "-justify", "left")
      .pack("-anchor", "w");
}

}  // namespace app::ui
