#include "app/ui/record_table.h"

#include <algorithm>
#include <iterator>

#include "app/ui/tk/dialogs.h"
#include "app/ui/tk/fitted_cells.h"
#include "app/utils/currency.h"

namespace app::ui {

using tk::Widget;

Widget field_box(const Widget& row, const std::string& caption) {
  const Widget box = Widget::create("ttk::frame", row);
  box.pack("-side", "left", "-padx", tk::list(0, 10));
  Widget::create("ttk::label", box, "-text", caption).pack("-anchor", "w");
  return box;
}

Widget make_search_row(const Widget& parent, const tk::StringVar& search, const tk::Command& on_key) {
  const Widget row = Widget::create("ttk::frame", parent);
  row.pack("-fill", "x", "-pady", tk::list(0, 8));
  Widget::create("ttk::label", row, "-text", "Search").pack("-side", "left");
  const Widget entry = Widget::create("ttk::entry", row, "-textvariable", search.name(), "-width", 30);
  entry.pack("-side", "left", "-padx", tk::list(6, 0));
  entry.bind("<KeyRelease>", on_key);
  return row;
}

Table make_table(const Widget& parent, const std::vector<styles::ColumnSpec>& columns, int height) {
  Table table;
  table.frame = Widget::create("ttk::frame", parent);
  std::vector<tk::Obj> ids;
  for (const styles::ColumnSpec& column : columns) ids.emplace_back(column.id);
  table.tree = Widget::create("ttk::treeview", table.frame, "-columns", tk::make_list(ids), "-show",
                              "headings", "-height", height);
  const Widget scrollbar = Widget::create("ttk::scrollbar", table.frame, "-orient", "vertical", "-command",
                                          tk::list(table.tree.path(), "yview"));
  table.tree.configure("-yscrollcommand", tk::list(scrollbar.path(), "set"));
  scrollbar.pack("-side", "right", "-fill", "y");
  table.tree.pack("-side", "left", "-fill", "both", "-expand", 1);
  styles::setup_tree_columns(table.tree, columns);
  // Extra width goes to the columns without a width of their own (the note, the name), so
  // the sized ones keep their size; with none such, every column shares it.
  const bool has_free_column = std::any_of(columns.begin(), columns.end(),
                                           [](const styles::ColumnSpec& column) { return !column.width; });
  for (const styles::ColumnSpec& column : columns) {
    if (has_free_column && column.width) table.tree("column", column.id, "-stretch", 0);
  }
  tk::fit_cells(table.tree);
  return table;
}

void clear_table(const Widget& tree, RowIds& row_ids) {
  tk::delete_fitted_rows(tree);
  row_ids.clear();
}

std::string add_row(const Widget& tree, const std::vector<std::string>& values, const std::vector<tk::Obj>& options,
                    const tk::Obj& index) {
  return tk::insert_fitted_row(tree, index, values, options);
}

void insert_row(const Widget& tree, RowIds& row_ids, const std::vector<std::string>& values,
                const std::optional<std::string>& record_id) {
  const std::string item = add_row(tree, values);
  if (record_id) row_ids[item] = *record_id;
}

TableFiller::TableFiller(Widget tree)
    : tree_(std::move(tree)), slice_cmd_([this](const std::vector<tk::Obj>&) { slice(); }, "table fill") {}

TableFiller::~TableFiller() {
  if (!after_id_.empty()) tk::call("after", "cancel", after_id_);
}

void TableFiller::start(std::size_t count, InsertAt insert) {
  // Detaching every item is one quick call; deleting tens of thousands is not.
  tree_("children", "", tk::list());
  detached_.insert(detached_.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
  items_.clear();
  items_.reserve(count);
  insert_ = std::move(insert);
  first_ = std::min(count, FIRST_ROWS);
  next_ = count;
  try {
    // The first page from its last row up, each at the top: no walk at all.
    for (std::size_t row = first_; row-- > 0;) items_.push_back(insert_(row, 0));
  } catch (...) {
    next_ = first_;  // a row that cannot go in ends the fill (the error is reported)
    schedule();
    throw;
  }
  schedule();
}

void TableFiller::schedule() {
  // "after idle" from an idle callback runs at the next idle time, after pending events and
  // the redraw the last slice asked for.
  if (busy() && after_id_.empty()) after_id_ = tk::call("after", "idle", slice_cmd_.name()).str();
}

void TableFiller::slice() {
  after_id_.clear();
  const auto deadline = std::chrono::steady_clock::now() + SLICE_BUDGET;
  constexpr std::size_t kRowsBetweenClockReads = 32;
  try {
    while (next_ > first_ && std::chrono::steady_clock::now() < deadline) {
      for (std::size_t n = 0; n < kRowsBetweenClockReads && next_ > first_; ++n) {
        items_.push_back(insert_(next_ - 1, first_));
        --next_;
      }
    }
  } catch (...) {
    next_ = first_;
    schedule();
    throw;
  }
  delete_detached(deadline);
  schedule();
}

void TableFiller::delete_detached(std::chrono::steady_clock::time_point deadline) {
  constexpr std::size_t kItemsPerCall = 500;
  while (!detached_.empty() && std::chrono::steady_clock::now() < deadline) {
    const std::size_t n = std::min(kItemsPerCall, detached_.size());
    std::vector<tk::Obj> chunk(detached_.end() - static_cast<std::ptrdiff_t>(n), detached_.end());
    detached_.resize(detached_.size() - n);
    tk::delete_fitted_items(tree_, chunk);
  }
}

std::optional<double> stored_number(const database::Value& value) {
  const auto type = value.type();
  if (type != database::Value::Type::Real && type != database::Value::Type::Integer) return std::nullopt;
  return value.as_real();
}

std::string money_cell(const database::Value& value) {
  const std::optional<double> amount = stored_number(value);
  return amount ? currency::format_bdt_on_screen(*amount) : std::string();
}

std::optional<std::string> confirmed_selection(const Widget& tree, const RowIds& row_ids,
                                               const SelectionPrompt& prompt) {
  // The treeview lists its selection in the order of the list, so the first is the topmost.
  const std::vector<std::string> selected = tk::strings(tree("selection"));
  if (selected.empty()) {
    tk::show_info(tree, prompt.none_title, prompt.none_text);
    return std::nullopt;
  }
  const auto found = row_ids.find(selected.front());
  if (found == row_ids.end()) return std::nullopt;
  if (!tk::ask_yes_no(tree, "Confirm", prompt.question)) return std::nullopt;
  return found->second;
}

}  // namespace app::ui
