#include "app/ui/tk/fitted_cells.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "app/ui/tk/command.h"
#include "app/ui/tk/interp.h"
#include "app/ui/tk/text_fit.h"
#include "app/utils/text.h"

namespace app::ui::tk {

namespace {

// Tk's treeview pads every cell by 4 px on both sides (DrawCells).
constexpr int kCellPadding = 8;
// Widths kept per tree before the cache starts afresh (some megabytes at most).
constexpr std::size_t kMaxCachedWidths = 50000;

struct Row {
  std::vector<std::string> full;
  std::vector<int> room;  // the rooms it was last fitted to; empty: not fitted
  unsigned long long font_generation = 0;
};

struct FittedTree {
  Widget tree;
  std::string tag;  // the tree's own bind tag for our bindings
  std::unordered_map<std::string, Row> rows;
  std::vector<std::string> order;  // top-level items in display order, when known
  bool order_known = false;
  Obj font;
  std::string font_key;
  unsigned long long font_generation = 0;
  std::unordered_map<std::string, int> widths;  // text -> pixels in `font`
  std::string pending;  // the id of the scheduled refit, if any
  Obj scroll_target;    // the -yscrollcommand prefix found at fit_cells()
  Command refit_later;
  Command run_refit;
  Command scrolled;
  Command destroyed;
};

std::map<std::string, std::unique_ptr<FittedTree>>& trees() {
  static auto* registered = new std::map<std::string, std::unique_ptr<FittedTree>>();
  return *registered;
}

FittedTree* find(const std::string& path) {
  const auto it = trees().find(path);
  return it == trees().end() ? nullptr : it->second.get();
}

int measure(FittedTree& t, const std::string& text) {
  const auto it = t.widths.find(text);
  if (it != t.widths.end()) return it->second;
  if (t.widths.size() >= kMaxCachedWidths) t.widths.clear();
  const int width = static_cast<int>(call("font", "measure", t.font, text).to_int());
  t.widths.emplace(text, width);
  return width;
}

// Renews the font and its generation when the table's font (or what a named font stands for)
// has changed since the last fit.
void follow_font(FittedTree& t) {
  std::string style = t.tree.cget("-style").str();
  if (style.empty()) style = "Treeview";
  Obj font = call("ttk::style", "lookup", style, "-font");
  if (font.str().empty()) font = Obj("TkDefaultFont");
  const std::string key = call("font", "actual", font).str();
  if (key == t.font_key) return;
  t.font = font;
  t.font_key = key;
  t.widths.clear();
  ++t.font_generation;
}

// Room for text in each column (in -columns order): the column's width, cut at the tree's right
// edge, less the cell padding.
std::vector<int> column_rooms(const FittedTree& t) {
  const std::vector<std::string> columns = strings(t.tree.cget("-columns"));
  std::vector<std::string> shown = strings(t.tree.cget("-displaycolumns"));
  if (shown.size() == 1 && shown[0] == "#all") shown = columns;
  std::vector<int> rooms(columns.size(), 0);
  const std::vector<std::string> parts = strings(t.tree.cget("-show"));
  long long x = std::find(parts.begin(), parts.end(), "tree") != parts.end() ? t.tree("column", "#0", "-width").to_int() : 0;
  const long long right = call("winfo", "width", t.tree.path()).to_int() - 2;  // inside the border
  for (const std::string& id : shown) {
    const long long width = t.tree("column", id, "-width").to_int();
    const long long room = std::min(width, std::max(0LL, right - x)) - kCellPadding;
    const auto at = std::find(columns.begin(), columns.end(), t.tree("column", id, "-id").str());
    if (at != columns.end()) rooms[static_cast<std::size_t>(at - columns.begin())] = static_cast<int>(std::max(0LL, room));
    x += width;
  }
  return rooms;
}

// Rows one screenful of the tree holds, from its height and the style's row height (the tree's
// own view fractions are not renewed before it is drawn).
std::size_t rows_per_page(const FittedTree& t) {
  std::string style = t.tree.cget("-style").str();
  if (style.empty()) style = "Treeview";
  long long row_height = 0;
  try {
    row_height = call("ttk::style", "lookup", style, "-rowheight").to_int();
  } catch (const TclError&) {
  }
  if (row_height <= 0) row_height = call("font", "metrics", t.font, "-linespace").to_int();
  const long long height = call("winfo", "height", t.tree.path()).to_int();
  return static_cast<std::size_t>(std::max(1LL, height / std::max(1LL, row_height) + 1));
}

// The items in view, with a page above and below.
std::pair<std::size_t, std::size_t> rows_in_view(FittedTree& t) {
  if (!t.order_known) {
    t.order = strings(t.tree("children", ""));
    t.order_known = true;
  }
  const std::size_t n = t.order.size();
  const std::vector<Obj> view = t.tree("yview").elements();
  if (n == 0 || view.empty()) return {0, 0};
  const double top = std::clamp(view[0].to_double(), 0.0, 1.0);
  const auto first = std::min(n, static_cast<std::size_t>(std::floor(top * static_cast<double>(n))));
  const std::size_t page = rows_per_page(t);
  return {first > page ? first - page : 0, std::min(n, first + 2 * page)};
}

Obj fitted_values(FittedTree& t, const Row& row, const std::vector<int>& rooms) {
  std::vector<Obj> cells;
  cells.reserve(row.full.size());
  for (std::size_t i = 0; i < row.full.size(); ++i) {
    const int room = i < rooms.size() ? rooms[i] : 0;
    cells.emplace_back(fit_width(row.full[i], room, [&t](const std::string& s) { return measure(t, s); }));
  }
  return make_list(cells);
}

void refit(FittedTree& t) {
  if (!t.tree.mapped()) return;
  follow_font(t);
  const std::vector<int> rooms = column_rooms(t);
  const auto [begin, end] = rows_in_view(t);
  for (std::size_t i = begin; i < end; ++i) {
    const auto it = t.rows.find(t.order[i]);
    if (it == t.rows.end()) continue;
    Row& row = it->second;
    if (row.room == rooms && row.font_generation == t.font_generation) continue;
    if (!t.tree("exists", t.order[i]).to_bool()) {  // deleted past us: learn the order afresh
      t.order_known = false;
      return;
    }
    t.tree("item", t.order[i], "-values", fitted_values(t, row, rooms));
    row.room = rooms;
    row.font_generation = t.font_generation;
  }
}

void schedule(FittedTree& t) {
  if (t.pending.empty()) t.pending = call("after", "idle", t.run_refit.name()).str();
}

}  // namespace

void fit_cells(const Widget& tree) {
  trees().erase(tree.path());
  auto owned = std::make_unique<FittedTree>();
  FittedTree& t = *owned;
  const std::string path = tree.path();
  t.tree = tree;
  t.tag = "TarnlowFit" + path;
  t.scroll_target = tree.cget("-yscrollcommand");
  t.run_refit = Command(
      [path](const std::vector<Obj>&) {
        FittedTree* fitted = find(path);
        if (fitted == nullptr) return;
        fitted->pending.clear();
        refit(*fitted);
      },
      "fit table cells");
  t.refit_later = Command(
      [path](const std::vector<Obj>&) {
        if (FittedTree* fitted = find(path)) schedule(*fitted);
      },
      "table resized");
  t.scrolled = Command(
      [path](const std::vector<Obj>& args) {
        FittedTree* fitted = find(path);
        if (fitted == nullptr) return;
        std::vector<Obj> words = fitted->scroll_target.elements();
        if (!words.empty()) {
          words.insert(words.end(), args.begin(), args.end());
          try {
            eval(words);
          } catch (const TclError&) {
            // The scrollbar went first while the window is torn down: nothing to show.
          }
        }
        schedule(*fitted);
      },
      "table scrolled");
  t.destroyed = Command(
      [path](const std::vector<Obj>&) {
        FittedTree* fitted = find(path);
        if (fitted == nullptr) return;
        if (!fitted->pending.empty()) call("after", "cancel", fitted->pending);
        trees().erase(path);  // this command stays alive until it returns
      },
      "table destroyed");
  tree.configure("-yscrollcommand", t.scrolled.name());
  for (const char* sequence : {"<Configure>", "<Map>", "<B1-Motion>", "<ButtonRelease-1>", "<<ThemeChanged>>"}) {
    bind_tag(t.tag, sequence, t.refit_later);
  }
  bind_tag(t.tag, "<Destroy>", t.destroyed);
  // After the class: a column drag has already resized the column when ours runs.
  std::vector<Obj> tags = call("bindtags", path).elements();
  const auto cls = std::find_if(tags.begin(), tags.end(), [](const Obj& tag) { return tag.str() == "Treeview"; });
  tags.insert(cls == tags.end() ? tags.begin() + std::min<std::size_t>(1, tags.size()) : cls + 1, Obj(t.tag));
  call("bindtags", path, make_list(tags));
  trees()[path] = std::move(owned);
}

std::string insert_fitted_row(const Widget& tree, const Obj& index, const std::vector<std::string>& values,
                              const std::vector<Obj>& options) {
  // A cell is one line: a synced text's line breaks show as blanks, its control characters as nothing.
  std::vector<std::string> shown;
  shown.reserve(values.size());
  for (const std::string& value : values) shown.push_back(app::text::one_line(value));
  std::vector<Obj> cells;
  cells.reserve(shown.size());
  for (const std::string& value : shown) cells.emplace_back(clip_cell(value));
  std::vector<Obj> words{tree.path(), "insert", "", index, "-values", make_list(cells)};
  words.insert(words.end(), options.begin(), options.end());
  // Scheduled before the change, so the fit runs before the tree's own redraw (both idle).
  FittedTree* t = find(tree.path());
  if (t != nullptr) schedule(*t);
  const std::string item = eval(words).str();
  if (t != nullptr) {
    t->rows[item] = Row{std::move(shown), {}, 0};
    t->order_known = false;
  }
  return item;
}

void delete_fitted_rows(const Widget& tree) {
  FittedTree* t = find(tree.path());
  if (t != nullptr) schedule(*t);
  tree("delete", tree("children", ""));
  if (t != nullptr) {
    t->rows.clear();
    t->order.clear();
    t->order_known = true;
  }
}

void delete_fitted_items(const Widget& tree, const std::vector<Obj>& items) {
  tree("delete", make_list(items));
  FittedTree* t = find(tree.path());
  if (t == nullptr) return;
  for (const Obj& item : items) t->rows.erase(item.str());
  t->order_known = false;
}

std::vector<std::string> full_values(const Widget& tree, const std::string& item) {
  const FittedTree* t = find(tree.path());
  if (t == nullptr) return {};
  const auto it = t->rows.find(item);
  return it == t->rows.end() ? std::vector<std::string>{} : it->second.full;
}

}  // namespace app::ui::tk
