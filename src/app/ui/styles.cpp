#include "app/ui/styles.h"

namespace app::ui::styles {

using tk::call;
using tk::list;

tk::Obj font(int size, bool bold) {
  return bold ? list(FONT_FAMILY, size, "bold") : list(FONT_FAMILY, size);
}

void apply_theme(const tk::Widget& root) {
  call("ttk::style", "theme", "use", "clam");
  root.configure("-background", "white");

  call("ttk::style", "configure", ".", "-font", font(10), "-background", "white");
  call("ttk::style", "configure", "TFrame", "-background", "white");
  call("ttk::style", "configure", "Header.TFrame", "-background", SLATE_900);
  call("ttk::style", "configure", "Sidebar.TFrame", "-background", SLATE_50);
  call("ttk::style", "configure", "TLabel", "-background", "white", "-foreground", SLATE_900);
  call("ttk::style", "configure", "Muted.TLabel", "-background", "white", "-foreground", SLATE_600);
  call("ttk::style", "configure", "Header.TLabel", "-background", SLATE_900, "-foreground", "white",
       "-font", font(12, true));
  call("ttk::style", "configure", "Brand.TButton", "-font", font(10, true), "-padding", 8);
  call("ttk::style", "map", "Brand.TButton", "-background",
       list("pressed", BRAND_GREEN_DARK, "!disabled", BRAND_GREEN));
  call("ttk::style", "map", "Brand.TButton", "-foreground", list("!disabled", "white"));
  call("ttk::style", "configure", "TButton", "-padding", 6);
  call("ttk::style", "configure", "Treeview", "-rowheight", 28, "-font", font(10));
  call("ttk::style", "configure", "Treeview.Heading", "-font", font(10, true));
  call("ttk::style", "configure", "TNotebook.Tab", "-font", font(10, true), "-padding", list(16, 8));
}

void setup_tree_columns(const tk::Widget& tree, const std::vector<ColumnSpec>& specs) {
  for (const ColumnSpec& column : specs) {
    tree("heading", column.id, "-text", column.heading, "-anchor", column.anchor);
    if (column.width) {
      tree("column", column.id, "-anchor", column.anchor, "-width", *column.width);
    } else {
      tree("column", column.id, "-anchor", column.anchor);
    }
  }
}

}  // namespace app::ui::styles
