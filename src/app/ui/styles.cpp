/*
 * Picks one font family for the whole interface and builds the theme and table columns on it. The
 * family is looked up on first use and then cached, so everything that builds a font through
 * font() shares the answer. That lookup and the later calls go to Tk, which must already be
 * running.
 */
#include "app/ui/styles.h"

#include "app/platform/fonts.h"
#include "app/utils/text.h"

namespace app::ui::styles {

using tk::call;
using tk::list;

namespace {

// The wanted list drives the outer loop, so its order decides, not the order Tk lists fonts in.
// Matching ignores ASCII case but returns Tk's own spelling.
std::string resolve_font_family() {
  const std::vector<std::string> installed = tk::strings(call("font", "families"));
  for (const std::string& wanted : platform::ui_font_families()) {
    for (const std::string& name : installed) {
      if (text::to_lower_ascii(name) == text::to_lower_ascii(wanted)) return name;
    }
  }
  return FONT_FAMILY;
}

}  // namespace

const std::string& font_family() {
  static const std::string family = resolve_font_family();
  return family;
}

tk::Obj font(int size, bool bold) {
  return bold ? list(font_family(), size, "bold") : list(font_family(), size);
}

void apply_theme(const tk::Widget& root) {
  // Must come first: ttk::style configure and map write to the theme in use at that moment.
  call("ttk::style", "theme", "use", "clam");
  root.configure("-background", "white");
  for (const char* named : {"TkDefaultFont", "TkTextFont", "TkHeadingFont", "TkMenuFont", "TkCaptionFont",
                            "TkSmallCaptionFont", "TkIconFont", "TkTooltipFont"}) {
    call("font", "configure", named, "-family", font_family());
  }

  // "." is the root style, from which the others inherit whatever they don't set.
  call("ttk::style", "configure", ".", "-font", font(10), "-background", "white");
  call("ttk::style", "configure", "TFrame", "-background", "white");
  call("ttk::style", "configure", "Header.TFrame", "-background", SLATE_900);
  call("ttk::style", "configure", "Sidebar.TFrame", "-background", SLATE_50);
  call("ttk::style", "configure", "TLabel", "-background", "white", "-foreground", SLATE_900);
  call("ttk::style", "configure", "Muted.TLabel", "-background", "white", "-foreground", SLATE_600);
  call("ttk::style", "configure", "Header.TLabel", "-background", SLATE_900, "-foreground", "white",
       "-font", font(12, true));
  call("ttk::style", "configure", "Brand.TButton", "-font", font(10, true), "-padding", 8);
  // The first matching state wins, so "pressed" has to precede "!disabled", which a pressed button
  // also matches.
  call("ttk::style", "map", "Brand.TButton", "-background",
       list("pressed", BRAND_GREEN_DARK, "!disabled", BRAND_GREEN));
  call("ttk::style", "map", "Brand.TButton", "-foreground", list("!disabled", "white"));
  call("ttk::style", "configure", "TButton", "-padding", 6);
  call("ttk::style", "configure", "Treeview", "-rowheight", 28, "-font", font(10));
  call("ttk::style", "configure", "Treeview.Heading", "-font", font(10, true));
  call("ttk::style", "configure", "TNotebook.Tab", "-font", font(10, true), "-padding", list(16, 8));
}

int money_column_width() {
  constexpr int kCellPadding = 16;
  // The sample has a minus sign, so negative amounts fit too. A measured 130 px gives a 146 px
  // column.
  return static_cast<int>(call("font", "measure", font(10), "\u09F3-99,999,999,999.99").to_int()) + kCellPadding;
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
