#pragma once
// The shared look of the interface: colours, the one font family, the themed styles and the
// column set-up of tables. Screens pick styles by name and build fonts with font().

#include <optional>
#include <string>
#include <vector>

#include "app/ui/tk/widget.h"

namespace app::ui::styles {

inline constexpr const char* BRAND_GREEN = "#059669";
inline constexpr const char* BRAND_GREEN_DARK = "#047857";
inline constexpr const char* SLATE_900 = "#0f172a";
inline constexpr const char* SLATE_600 = "#475569";
inline constexpr const char* SLATE_50 = "#f8fafc";
inline constexpr const char* RED_600 = "#dc2626";
inline constexpr const char* AMBER_600 = "#d97706";
inline constexpr const char* FONT_FAMILY = "Segoe UI";

// The family widgets are drawn with: the first of platform::ui_font_families() that Tk knows
// (a stand-in for FONT_FAMILY that exists here), else FONT_FAMILY itself. Asked of Tk once per
// process; GUI thread, live session.
const std::string& font_family();

// (font_family(), size) or (font_family(), size, "bold") as a real Tcl list.
tk::Obj font(int size, bool bold = false);

// Switches to the "clam" theme, makes the root white, sets the family of Tk's own interface
// fonts (entries, texts, menus, dialogs) to font_family() and installs the named styles
// (Header.TFrame, Sidebar.TFrame, Muted.TLabel, Header.TLabel, Brand.TButton, ...).
// Called once, before any widget is built.
void apply_theme(const tk::Widget& root);

struct ColumnSpec {
  std::string id;
  std::string heading;
  std::optional<int> width;  // nullopt keeps the column's current width
  std::string anchor;        // "w", "e", "center", ...
};

// Width of a table column of money: the widest amount a screen shows (a total of
// ৳99,999,999,999.99) in the table font, with the cell's padding. GUI thread, after apply_theme.
int money_column_width();

// Sets each column's heading text and anchor and the cells' anchor to the same value, and the
// width when given. Touches nothing else of the tree.
void setup_tree_columns(const tk::Widget& tree, const std::vector<ColumnSpec>& specs);

}  // namespace app::ui::styles
